#include "sites/gather/site_downloads.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "agent/core/control_manager.h"
#include "agent/core/event_message_log.h"
#include "crypto/compression_remover.h"
#include "crypto/symmetric_cipher.h"
#include "http/client/fetch_with_stop.h"
#include "relevance/engine/deferred_action.h"
#include "settings/debug_messages.h"
#include "platform/files/file_error.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_status.h"
#include "platform/files/file_streams.h"
#include "platform/files/stored_door.h"
#include "platform/files/stored_inventory.h"
#include "relevance/datetime/time_parser.h"
#include "sites/client_cpu_budget.h"
#include "sites/content/site_status_lines.h"
#include "sites/gather/site_archives.h"
#include "sites/gather/site_staging.h"
#include "sites/gather/site_sync_state.h"
#include "sites/site.h"
#include "sites/std_file_list.h"
#include "xml/mime/file_digests.h"

namespace {

constexpr std::int32_t kFatalCommunicationError = 31;
constexpr std::int32_t kContentChecksumError = 17;
constexpr std::int32_t kFileOperationFailed = 15;

std::uint8_t StopCheck(int) { return StopRequestedCallback() ? 1 : 0; }

// What an archive may hold past its files' bytes: each record's header (type, name and date
// of up to 255 bytes each, an 8-byte size) and the compression's own overhead.
constexpr std::uint64_t kArchiveRecordOverhead = 530;
constexpr std::uint64_t kArchiveOverhead = 64 * 1024;

// The bound on a site archive: the signed list's files with every overhead an archive of them
// can carry. Neither a full-site nor a difference archive of the list is larger.
std::uint64_t MostArchiveBytes(const STDFileList& list) {
  std::uint64_t total = kArchiveOverhead;
  for (std::size_t i = 0; i < list.Count(); ++i) total += list.At(i).size + kArchiveRecordOverhead;
  return total + total / 1024;
}

// One download into `target` with a plain handler and the stop check, its body bounded by
// `limit` (exactly that long with `exact`); a hung socket asks the agent to stop.
TransferStatus Fetch(UText url, const FileLocation& target, UText appName, HttpConnectionSettings& settings,
                     std::uint64_t limit, bool exact, bool& refused) {
  HeaderHandler handler(appName);
  handler.bodyLimit = limit;
  handler.bodyLengthExact = exact;
  HttpClientSession session(url);
  FetchArguments arguments;
  arguments.responseFile = &target;
  arguments.handler = &handler;
  arguments.settings = &settings;
  TransferStatus result = HttpFetchWithStop(session, arguments, StopCheck);
  if (result.code == TransferStatus::SocketHung) ControlManager::Instance().RequestStop(kFatalCommunicationError);
  refused = handler.bodyRefused;
  return result;
}

// Whether the staged file is a regular file (never a link) of `size` bytes whose digest is
// `expected`, checked through one descriptor; the CPU budget is kept before the digest. What
// cannot be opened or read that way goes to the ordinary reader, which tells why.
bool StagedFileMatches(const FileLocation& staged, std::uint64_t size, const OpenSSLHashValue* expected) {
  const EVP_MD* md = expected ? EVP_get_digestbynid(expected->algorithm) : nullptr;
  auto byPath = [&] {
    FileStatus status;
    FileStatus::LStat(status, staged);
    if (!status.ShowsRegularFile() || static_cast<std::uint64_t>(status.target.st_size) != size) return false;
    ClientCpuBudget::Check();
    return md && HashData(staged, md, 0) == *expected;
  };
  // A staged file of the site's Get folder: never a FIFO or a device, never through a link.
  const int descriptor = StoredDoor::OpenDescriptor(StoredRow::SiteStagedFile, staged, O_RDONLY);
  if (descriptor < 0)
    return errno == ENOENT || errno == ELOOP || errno == ENOTDIR || errno == EINVAL ? false : byPath();
  struct Closer {
    int descriptor;
    ~Closer() { ::close(descriptor); }
  } closer{descriptor};
  struct stat status;
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<std::uint64_t>(status.st_size) != size)
    return false;
  ClientCpuBudget::Check();
  if (!md) return false;
  OpenSSLHashReceiver digest(md);
  digest.Begin();
  char block[32768];
  for (;;) {
    const ssize_t got = ::read(descriptor, block, sizeof block);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return byPath();
    }
    digest.Receive(UText(block, static_cast<std::size_t>(got)));
  }
  digest.End();
  return digest.GetHashValue() == *expected;
}

bool IsSecure(const std::string& url) { return url.compare(0, 6, "https:") == 0; }

TransferStatus Checksum(const char* text = "") { return TransferStatus(kContentChecksumError, UText(text)); }

// What the reversed transform produces: counted, digested and written to the temporary file.
class ReversedContent : public DataReceiver {
 public:
  ReversedContent(const FileLocation& location, const EVP_MD* md) : digest_(md) {
    StoredDoor::OpenWriting(StoredRow::SiteStagedTransform, location, file_, StoredOpen::Truncate);
    writer_.Open(file_, 0);
  }
  void Begin() override { digest_.Begin(); }
  void Receive(UText bytes) override {
    count += bytes.Length();
    digest_.Receive(bytes);
    writer_.WriteBytes(bytes);
  }
  void End() override {
    digest_.End();
    file_.Close();
  }
  const OpenSSLHashValue& Digest() { return digest_.GetHashValue(); }

  std::uint64_t count = 0;

 private:
  OpenSSLHashReceiver digest_;
  UnixPlatform::FileWritingPath file_;
  FileWriter writer_;
};

TransferStatus TurnBack(SiteSyncState& state, const FileListEntry& entry, const FileLocation& staged) {
  const OpenSSLHashValue* chosen = FindPreferredHashValue(state.hashSettings, entry.agentHashes);
  if (!chosen) return Checksum("No valid hash algorithm configured");
  const EVP_MD* md = EVP_get_digestbynid(chosen->algorithm);
  if (!md) return Checksum("Not a valid hash algorithm");
  const FileLocation temporary(state.stagingFolder, UText("___" + staged.Name().text));
  UText transformBytes(entry.transform);
  const SymmetricCipherSpec spec = ParseAgentTransform(transformBytes);
  bool matches = false;
  std::uint64_t count = 0;
  try {
    ReversedContent output(temporary, md);
    CompressionRemover remover(output, entry.agentSize);
    SymmetricCipher cipher;
    DataReceiver& input = SymmetricCipher::Configure({remover, cipher}, output, spec);
    UnixPlatform::FileReadingPath path;
    StoredDoor::OpenExisting(StoredRow::SiteStagedFile, staged, path);
    FileReader reader(path, 0);
    std::vector<char> block(32768);
    input.Begin();
    while (reader.HasMore()) {
      MutableUText room(block.data(), block.size());
      reader.ReadSome(room);
      input.Receive(UText(block.data(), static_cast<std::size_t>(room.begin - block.data())));
    }
    input.End();
    count = output.count;
    matches = output.Digest() == *chosen;
  } catch (...) {
    StoredDoor::Delete(StoredRow::SiteStagedTransform, temporary);
    throw;
  }
  if (count != entry.agentSize) {
    StoredDoor::Delete(StoredRow::SiteStagedTransform, temporary);
    return Checksum("Length of transformed file doesn't match mailbox directory listing");
  }
  if (!matches) {
    StoredDoor::Delete(StoredRow::SiteStagedTransform, temporary);
    return Checksum("Hash of transformed file doesn't match mailbox directory listing");
  }
  StoredDoor::Move(StoredRow::SiteStagedTransform, temporary, StoredRow::SiteStagedFile, staged);
  return TransferStatus(TransferStatus::Success, UText());
}

}  // namespace

std::string SiteDownloads::LastPathComponent(const std::string& url) {
  const std::string path = url.substr(0, url.find_first_of("?#"));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

TransferStatus SiteDownloads::DownloadSiteFile(SiteSyncState& state, const FileListEntry& entry,
                                               const FileLocation& staged, UText appName,
                                               HttpConnectionSettings& settings, bool useHighAvailabilityNames,
                                               std::string& url) {
  try {
    StoredDoor::Delete(StoredRow::SiteStagedFile, staged);
  } catch (const std::exception&) {
    return TransferStatus(kFileOperationFailed, staged);
  }
  // The place takes the file before the relay is asked for it: a folder that refuses it is told
  // once, naming the path, and the gather ends as one this computer failed.
  try {
    UnixPlatform::FileWritingPath place;
    StoredDoor::OpenWriting(StoredRow::SiteStagedFile, staged, place, StoredOpen::Truncate);
  } catch (const FileIOError&) {
    return TransferStatus(TransferStatus::LocalFileError, staged);
  }
  if (state.localAddressURL.empty())
    url = entry.url;
  else
    url = state.localAddressURL + (useHighAvailabilityNames && !entry.haUrlName.empty() ? entry.haUrlName
                                                                                         : SiteDownloads::LastPathComponent(entry.url));
  // A body of another length than the signed listing states is refused before it is written.
  bool refused = false;
  TransferStatus result = Fetch(UText(url), staged, appName, settings, entry.size, true, refused);
  if (refused) return Checksum();
  if (!result.IsSuccess()) return result;
  if (!StagedFileMatches(staged, entry.size, FindPreferredHashValue(state.hashSettings, entry.hashes))) return Checksum();
  if (entry.metadataDecrypted) return TurnBack(state, entry, staged);
  return result;
}

TransferStatus SiteDownloads::GetFilesNotInStaging(SiteSyncState& state, std::vector<FileListEntry>& files,
                                                   UText appName, HttpConnectionSettings& settings,
                                                   bool useHighAvailabilityNames) {
  TransferStatus status(TransferStatus::Success, UText());
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i % 16 == 0) ClientCpuBudget::Check();
    const FileListEntry& entry = files[i];
    const FileLocation staged(state.stagingFolder, UText(entry.LocalPath()));
    // Only a regular file at the staging name is a fetched file. What else stands there (a
    // folder, a link, a FIFO) goes aside by the rule, with its line, and the file is fetched;
    // what cannot go aside ends the gather as one this computer failed.
    if (!StoredInventory::Prepare(StoredRow::SiteStagedFile, staged))
      return TransferStatus(TransferStatus::LocalFileError, staged);
    if (ExistsWithoutFollowing(staged)) continue;
    EmitSiteSynchronizationMessage(UText("GetFilesNotInStaging: Attempt to download:"), UText(entry.name));
    std::string url;
    status = DownloadSiteFile(state, entry, staged, appName, settings, useHighAvailabilityNames, url);
    bool stopped = !status.IsSuccess();
    if (!stopped && !staged.Exists()) {
      stopped = true;
      status = TransferStatus(TransferStatus::Success, UText());
    }
    if (!stopped) {
      FileEntry onDisk(staged);
      StoredDoor::SetModificationTime(StoredRow::SiteStagedFile, onDisk,
                                      ParseTimeWithZone(UText(entry.modified)).ToMicroseconds());
      SiteStatusLines::ReportDownloadSuccess(state.site, UText(url), IsSecure(url), staged);
      continue;
    }
    StoredDoor::Delete(StoredRow::SiteStagedFile, staged);
    if (status.code != TransferStatus::UserInterrupted) SiteStatusLines::ReportDownloadFailure(state.site, UText(url), IsSecure(url), staged);
    return status;
  }
  return status;
}

TransferStatus SiteDownloads::DownloadSiteArchive(SiteSyncState& state, const STDFileList& list, UText appName,
                                                  UText url, HttpConnectionSettings& settings, ArchiveKind kind) {
  const FileLocation target(state.stagingFolder, UText("__TempUpdateFilename"));
  // What stands at the archive's name of another kind goes aside by the rule before the fetch.
  StoredInventory::Prepare(StoredRow::SiteStagedArchive, target);
  bool refused = false;
  const TransferStatus result = Fetch(url, target, appName, settings, MostArchiveBytes(list), false, refused);
  const std::string text = url.ToStdString();
  if (refused) {
    // An archive larger than its list can be is no archive of it: the files come one by one.
    StoredDoor::Delete(StoredRow::SiteStagedArchive, target);
    SiteStatusLines::ReportDownloadFailure(state.site, url, IsSecure(text), target);
    return Checksum("Site archive is larger than its file list allows");
  }
  if (!result.IsSuccess()) {
    if (result.code != TransferStatus::UserInterrupted)
      SiteStatusLines::ReportDownloadFailure(state.site, url, IsSecure(text), target);
    return result;
  }
  SiteStatusLines::ReportDownloadSuccess(state.site, url, IsSecure(text), target);
  if (kind == ArchiveKind::FullSite) {
    try {
      ExtractFiles(state, target, list);
      StoredDoor::Delete(StoredRow::SiteStagedArchive, target);
    } catch (const DeferredAction&) {
      throw;
    } catch (...) {
      // The archive stays for the staging clean-up; the files are fetched one by one.
    }
    return result;
  }
  try {
    ApplyDiffFile(state, target, state.site.SiteFolder(), list);
  } catch (const DeferredAction&) {
    throw;
  } catch (...) {
    EmitDebugMessage(UText("Error extracting files from diff."));
  }
  try {
    StoredDoor::Delete(StoredRow::SiteStagedArchive, target);
  } catch (...) {
    // Removed with the staging folder at the end of a successful gather.
  }
  return result;
}
