// Building one archive in the Next folder: the file sets chosen by the settings, the names of
// their copies, the index document ("multipart/x-directory2", signed when the server side
// takes it) and the archive file: "##SC001" entries, encrypted for transit when the policy
// asks for it.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <limits>
#include <optional>
#include <set>

#include <openssl/evp.h>

#include "agent/archives/archive_manager.h"
#include "agent/core/client_log.h"
#include "agent/core/control_manager.h"
#include "agent/core/option_groups.h"
#include "agent/core/server_version_gates.h"
#include "agent/formats/archive_writer.h"
#include "agent/formats/file_data_sink.h"
#include "crypto/client/client_authentication.h"
#include "crypto/compressed_file.h"
#include "crypto/digest_registration.h"
#include "crypto/encrypted_file_writer.h"
#include "crypto/openssl/openssl_error.h"
#include "crypto/signing_digest_settings.h"
#include "crypto/smime_writer.h"
#include "data/url/url_character_sets.h"
#include "data/url/url_encoding.h"
#include "data/url/url_info.h"
#include "data/url/url_operations.h"
#include "platform/ascii.h"
#include "platform/exceptions/describe_exception.h"
#include "platform/exceptions/exception_pl.h"
#include "platform/files/computer_files.h"
#include "platform/files/file_error.h"
#include "platform/files/file_loop.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_status.h"
#include "platform/files/stored_door.h"
#include "relevance/datetime/time_parser.h"
#include "settings/client_folders.h"
#include "settings/debug_messages.h"
#include "settings/settings_roots.h"
#include "sites/client_cpu_budget.h"
#include "sites/file_list_reading.h"
#include "sites/legacy_site_data.h"
#include "sites/masthead_encryption_certificate.h"
#include "text/charset/client_transcode.h"
#include "xml/content/file_list_records.h"
#include "xml/mime/file_digests.h"

namespace {

constexpr std::size_t kLongestSetName = 100;
const char* const kFileSetPrefix = "_TVKClient_ArchiveManager_FileSet-";
const char* const kKeepSetPrefix = "_TVKClient_ArchiveManager_KeepFileSet-";

FileLocation In(const FileLocation& folder, const std::string& name) { return FileLocation(folder, UText(name)); }

void Debug(const std::string& text) { EmitDebugMessage(UText(text)); }

void Put(DataReceiver& receiver, const std::string& text) { receiver.Receive(UText(text)); }

bool IsStopping() { return ControlManager::Instance().IsStopping(); }

bool ToQvf(const std::string& utf8, std::string& out) {
  LabelledString converted;
  if (!ClientTranscode::Instance().UTF8ToQvf(UText(utf8), converted).IsSuccess()) return false;
  out.assign(converted.begin(), converted.end());
  return true;
}

// Every byte of the path but ASCII letters, digits, "_", "-" and "." is dropped; the test is
// the ASCII one whatever the locale, which in an eight-bit character set counts letters beyond.
std::string StrippedPath(const std::string& path) {
  std::string kept;
  for (char c : path)
    if (AlphanumericSet().Contains(c) || c == '_' || c == '-' || c == '.') kept += c;
  return kept;
}

bool NameTaken(const std::string& name, const ArchiveList& list, const STDFileList& lastIndex) {
  for (const ArchiveListItem& item : list)
    if (item.entry.name == name) return true;
  for (std::size_t i = 0; i < lastIndex.Count(); ++i)
    if (lastIndex.At(i).name == name) return true;
  return false;
}

// The name the last index gave the file when it has the form "<set>_<digits>_...".
std::optional<std::string> KeptName(const FileListEntry* old, const std::string& setName) {
  if (!old) return std::nullopt;
  const std::string& name = old->name;
  const std::string head = setName + "_";
  if (name.compare(0, head.size(), head) != 0) return std::nullopt;
  std::size_t i = head.size();
  if (i >= name.size() || !std::isdigit(static_cast<unsigned char>(name[i]))) throw IllegalFileName();
  while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]))) ++i;
  if (i >= name.size() || name[i] != '_' || ArchiveManager::IsReservedName(UText(name))) return std::nullopt;
  return name;
}

// Sizes of files that claim to be near 2^64 bytes must not wrap the total below the limit.
std::uint64_t SaturatingSum(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

const FileListEntry* FindByUrl(const STDFileList& list, const std::string& url) {
  for (std::size_t i = 0; i < list.Count(); ++i)
    if (list.At(i).url == url) return &list.At(i);
  return nullptr;
}

// The list keeps times as their text; the archive entries take them back from it.
std::int64_t ModifiedMicroseconds(const FileListEntry& entry) {
  try {
    return ParseTimeWithZone(UText(entry.modified)).ToMicroseconds();
  } catch (const std::exception&) {
    return ArchiveManager::Now();
  }
}

// The transit-encryption decision: the certificate to encrypt for, or none.
struct TransitPolicy {
  bool optional = false;
  OwnedX509 certificate;
};

TransitPolicy DecideTransitEncryption() {
  static bool encryptedLogged = false;
  static bool clearLogged = false;
  TransitPolicy policy;
  const std::uint32_t mode = ClientSettings::GetReportEncryptionMode();
  if (mode > 1) return policy;
  policy.optional = mode == 1;
  if (!RelaySupportsVersionGate7110()) {
    if (policy.optional) return policy;
    LogMessage(UText("Encryption: encryption required and server is not compatible; archive not sent"));
    throw ExceptionPL(std::string("Not sending archive; encryption required and server is not compatible"));
  }
  try {
    policy.certificate = ReadActionMastheadEncryptionCertificate(GetActionMastheadLocation());
  } catch (const std::exception&) {
    policy.certificate.reset();
  }
  if (!policy.certificate) {
    if (!policy.optional) {
      LogMessage(UText("Encryption: encryption required and no certificate; archive not sent"));
      throw ExceptionPL(
          std::string("Not sending archive; encryption required and encryption certificate could not be loaded"));
    }
    if (!clearLogged) LogMessage(UText("Encryption: optional encryption with no certificate; archive transit in the clear"));
    clearLogged = true;
    return policy;
  }
  if (!encryptedLogged) LogMessage(UText("Encryption: archive transit is encrypted"));
  encryptedLogged = true;
  return policy;
}

// The file sets name the computer's files and, perhaps, the agent's own (its logs): those are
// listed and read through their rows, the others as relevance reads them.
void StartSetListing(const FileLocation& folder, UText pattern, UnixPlatform::FileLoop& loop) {
  if (const StoredEntry* row = StoredDoor::RowNaming(folder))
    StoredDoor::StartListing(row->row, folder, loop, pattern);
  else
    ComputerFiles::StartListing(folder, loop, pattern, UnixPlatform::FileLoop::Undecodable::PassOver);
}

// The file the selection looked at, never a link or another file put in its place since.
void OpenSelectedSetFile(const ArchiveListItem& item, UnixPlatform::FileReadingPath& path) {
  if (!StoredDoor::RowNaming(item.source)) {
    ComputerFiles::OpenSelected(item.source, item.selected, path);
    return;
  }
  StoredDoor::OpenByPath(item.source, path);
  struct stat64 opened {};
  if (::fstat64(path.descriptor, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != item.selected.st_dev ||
      opened.st_ino != item.selected.st_ino)
    throw FileIOError(item.source, ESTALE);
}

void WriteArchiveFile(const FileLocation& file, X509* recipient, bool sendAll, const ArchiveList& list) {
  UnixPlatform::FileWritingPath out;
  StoredDoor::OpenWriting(StoredRow::ArchiveNextFile, file, out, StoredOpen::Truncate);
  FileDataSink sink;
  sink.Init(out, 0);
  EncryptedFileWriter encryptor;
  CompressedFileWriter compressor;
  if (recipient) {
    encryptor.SetRecipient(sink, recipient, EVP_aes_256_cbc());
    compressor.SetTarget(encryptor);
  } else {
    compressor.SetTarget(sink);
  }
  ArchiveWriter writer(compressor, true,
                       ServerAtLeastVersion7_5_0_486() ? ArchiveWriter::SizeLimit::Unlimited
                                                       : ArchiveWriter::SizeLimit::Below4GiB);
  ArchiveManager::WriteArchiveBody(writer, sendAll, list);
  out.Close();
}

}  // namespace

bool ArchiveManager::IsValidSetName(UText name) {
  const std::size_t length = name.Length();
  if (length < 1 || length > kLongestSetName || name.begin[0] == '_') return false;
  for (const char* c = name.begin; c != name.end; ++c)
    if (std::strchr("/\\:*?\"<>", *c) && *c != '\0') return false;
  return !UText::ContainsText(name, UText(".."));
}

void ArchiveManager::WriteFileSetHeaders(const std::vector<ArchiveFileSet>& sets, UText prefix, DataReceiver& receiver) {
  for (const ArchiveFileSet& set : sets) {
    if (!IsValidSetName(UText(set.name))) continue;
    std::string name, value;
    if (!ToQvf(set.name, name) || !ToQvf(set.value, value)) continue;
    // A value that could break the header into two lines is not written.
    if (value.find_first_of("\r\n") != std::string::npos) continue;
    Put(receiver, prefix.ToStdString() + name + ": " + value + "\r\n");
  }
}

void ArchiveManager::WritePartHeaders(DataReceiver& receiver, const FileListEntry& entry) {
  std::string qvfName;
  if (!ToQvf(entry.name, qvfName)) qvfName.clear();
  // "URL:" is for readers in the agent's own character set, "UTF8URL:" for the others.
  const std::string localURL(URLPathInEncoding(UText(entry.url), LocalTextEncoding()).AsUText().View());
  std::string part = "\r\n\r\nURL: " + localURL + "\r\nUTF8URL: " + entry.url + "\r\nNAME: " + qvfName +
                     "\r\nUTF8NAME: " + UrlEncodeToString(UText(entry.name), URLCharacterClasses()) +
                     "\r\nSIZE: " + std::to_string(entry.size) + "\r\nTYPE: FILE\r\n";
  for (const OpenSSLHashValue& hash : entry.hashes) {
    if (!hash.IsSet()) continue;
    if (hash.Algorithm() == NID_sha1)
      part += "HASH: " + hash.ToHexString() + "\r\n";
    else
      part += "HASHINFO: " + std::string(hash.AlgorithmName().AsUText().ToStdString()) + "," + hash.ToHexString() + "\r\n";
  }
  part += "MODIFIED: " + entry.modified + "\r\n\r\n--===";
  Put(receiver, part);
}

void ArchiveManager::AddFileToList(const STDFileList& lastIndex, ArchiveList& list,
                                   const ArchiveFileSet& set, const FileLocation& file) {
  try {
    FileStatus status;
    const int error = FileStatus::LStat(status, file);
    if (status.kind == FileStatus::Absent) throw FileItemError(file, error ? error : ENOENT);
    FileListEntry entry = FileListEntry::FromLocalFile(file, "x", status.ModificationTime(),
                                                       static_cast<std::uint64_t>(status.target.st_size), {}, {});
    if (std::optional<std::string> kept = KeptName(FindByUrl(lastIndex, entry.url), set.name)) {
      entry.name = *kept;
    } else {
      const std::string base = StrippedPath(file.NativePath());
      for (std::uint64_t counter = 0;; ++counter) {
        std::string name = set.name + "_" + std::to_string(counter) + "_" + base;
        if (!IsReservedName(UText(name)) && !NameTaken(name, list, lastIndex)) {
          entry.name = std::move(name);
          break;
        }
      }
    }
    list.push_back({std::move(entry), file, status.link});
  } catch (const IllegalFileName&) {
    Debug("ArchiveManager: BuildArchive: skipping illegal filename");
  } catch (const FileItemError&) {
    Debug("ArchiveManager: BuildArchive: skipping file");
  }
}

void ArchiveManager::WriteArchiveBody(ArchiveWriter& writer, bool sendAll, const ArchiveList& list) {
  writer.AddFile(In(NextFolder(), "Index.tmp"), UText("Index.txt"), Now());
  for (const ArchiveListItem& item : list) {
    const FileListEntry& entry = item.entry;
    ClientCpuBudget::Check();
    const FileLocation copy = In(NextFolder(), entry.name);
    const FileLocation kept = In(LastFolder(), entry.name);
    FileStatus status;
    if (FileStatus::LStat(status, copy) == 0) {
      writer.AddFile(copy, UText(entry.name), ModifiedMicroseconds(entry));
    } else if (sendAll && FileStatus::LStat(status, kept) == 0) {
      writer.AddFile(kept, UText(entry.name), ModifiedMicroseconds(entry));
    }
    if (IsStopping()) throw ArchiveManagerAbort();
  }
  writer.Finish();
}

void ArchiveManager::BuildArchive(std::uint64_t computerId, const DigestNames& digests) {
  try {
    ClearFolder(NextFolder());
    EnsureFolders();
    const std::uint32_t sendAll = GetSettingUInt(ClientSettingsSection(), UText("_TVKClient_ArchiveManager_SendAll"), 0);

    STDFileList lastIndex(true);
    try {
      ReadMultipartFileList(In(LastFolder(), "Index.txt"), lastIndex);
    } catch (const std::exception&) {
      lastIndex.Clear();
      ClearArchive();
    }

    std::vector<ArchiveFileSet> fileSets, keepSets;
    CollectClientSettingEntries(UText(kFileSetPrefix), fileSets);
    CollectClientSettingEntries(UText(kKeepSetPrefix), keepSets);
    ArchiveList list;
    for (const ArchiveFileSet& set : fileSets) {
      if (set.value.empty()) continue;
      // A last component with "*" or "?" is a pattern over the folder before it; a pattern
      // with no folder before it names nothing.
      FileLocation location;
      const std::string pattern = FileLocation(set.value).SplitPattern(location);
      if (location.IsEmpty()) continue;
      if (!IsValidSetName(UText(set.name))) continue;
      FileStatus status;
      if (FileStatus::LStat(status, location) != 0 && status.kind == FileStatus::Absent) continue;
      FileStatus again;
      const int error = FileStatus::LStat(again, location);
      if (again.kind == FileStatus::Absent) throw InvalidStats(location, error);
      if (again.kind == FileStatus::Plain && S_ISREG(again.link.st_mode)) {
        AddFileToList(lastIndex, list, set, location);
      } else if (again.ShowsFolder()) {
        UnixPlatform::FileLoop loop;
        StartSetListing(location, UText(pattern.empty() ? "*" : pattern), loop);
        for (; loop.HasCurrent(); loop.Advance()) {
          const FileEntry& entry = loop.Current();
          if (entry.status.kind == FileStatus::Absent) throw FileItemError(entry.location, ENOENT);
          if (entry.status.kind != FileStatus::Plain || !S_ISREG(entry.status.link.st_mode)) continue;
          AddFileToList(lastIndex, list, set, entry.location);
        }
      }
      if (IsStopping()) throw ArchiveManagerAbort();
    }
    SetState(ArchiveState::Building);

    std::set<int> algorithms;
    for (const std::string& name : digests)
      if (const EVP_MD* digest = LookupDigestFor(UText(name))) algorithms.insert(EVP_MD_get_type(digest));
    const std::uint64_t maximum = GetSettingUInt64(ClientSettingsSection(), UText("_TVKClient_ArchiveManager_MaxArchiveSize"),
                                                   1000000, kAcceptUnsigned64);
    std::uint64_t total = 0;
    for (ArchiveListItem& item : list) {
      FileListEntry& entry = item.entry;
      const FileListEntry* old = FindByUrl(lastIndex, entry.url);
      FileStatus kept;
      if (old && old->modified == entry.modified && old->size == entry.size &&
          FileStatus::LStat(kept, In(LastFolder(), old->name)) == 0 && kept.IsReadable() &&
          static_cast<std::uint64_t>(kept.target.st_size) == entry.size) {
        entry.hashes = old->hashes;
        total = SaturatingSum(total, entry.size);
        continue;
      }
      // Over the limit the copies are deleted again and only the index goes: nothing more is
      // copied, and the total goes on from the sizes the selection saw.
      if (SaturatingSum(total, entry.size) > maximum) {
        total = SaturatingSum(total, entry.size);
        continue;
      }
      const FileLocation copy = In(NextFolder(), entry.name);
      try {
        UnixPlatform::FileReadingPath source;
        OpenSelectedSetFile(item, source);
        StoredDoor::CopyOpened(source, entry.size, StoredRow::ArchiveNextFile, copy);
        source.Close();
        entry.hashes.clear();
        for (OpenSSLHashValue& hash : HashFileInto(copy, algorithms))
          if (hash.Algorithm() == NID_sha1 || hash.Algorithm() == NID_sha256) entry.hashes.push_back(hash);
        FileStatus copied;
        const int error = FileStatus::LStat(copied, copy);
        if (copied.kind == FileStatus::Absent) throw FileItemError(copy, error ? error : ENOENT);
        entry.size = static_cast<std::uint64_t>(copied.target.st_size);
        total = SaturatingSum(total, entry.size);
      } catch (const std::exception&) {
        Debug("ArchiveManager: BuildArchive: error checking or copying file. " + copy.DisplayText());
        try {
          StoredDoor::Delete(StoredRow::ArchiveNextFile, copy);
        } catch (const std::exception&) {
          // A copy that cannot be removed is cleared with the folder at the next build.
        }
      }
    }
    ClientCpuBudget::Check();

    CertificateBundle signer;
    if (RelaySupportsVersionGate() && HasClientAuthenticationMaterial()) signer = GetClientAuthenticationMaterial();
    {
      UnixPlatform::FileWritingPath out;
      StoredDoor::OpenWriting(StoredRow::ArchiveNextFile, In(NextFolder(), "Index.tmp"), out, StoredOpen::Truncate);
      FileDataSink sink;
      sink.Init(out, 0);
      SignedDataWriter signedWriter;
      DataReceiver* toFile = &sink;
      if (signer.clientCertificate && signer.clientKey) {
        // The digest the agent's reports are signed with: the first configured one it has.
        const std::string digest = TheSigningDigestSettings().PreferredSignatureDigest();
        signedWriter.Begin(sink, signer.clientCertificate, signer.clientKey, UText(digest), nullptr);
        toFile = &signedWriter;
      }
      DataBufferer<512> document(*toFile);
      document.Begin();
      std::string head = "MIME-Version: 1.0\r\nContent-Type: multipart/x-directory2; boundary=\"===\"\r\nUnique-ID: " +
                         std::to_string(computerId) + "\r\nArchive-Size: " + std::to_string(total) + "\r\n";
      if (total > maximum) head += "MaxArchiveSize: Exceeded\r\n";
      head += "SendAll: " + std::to_string(sendAll) + "\r\nDate: " + FileListTimeText(Now()) + "\r\n";
      Put(document, head);
      WriteFileSetHeaders(fileSets, UText("FileSet-"), document);
      WriteFileSetHeaders(keepSets, UText("KeepFileSet-"), document);
      Put(document, "\r\n--===");
      for (const ArchiveListItem& item : list) WritePartHeaders(document, item.entry);
      if (IsStopping()) throw ArchiveManagerAbort();
      Put(document, "--\r\n");
      document.End();
      out.Close();
    }
    if (total > maximum) {
      UnixPlatform::FileLoop loop;
      StoredDoor::StartListing(StoredRow::ArchiveNextFolder, NextFolder(), loop);
      for (; loop.HasCurrent(); loop.Advance()) {
        const FileEntry& entry = loop.Current();
        if (entry.status.kind != FileStatus::Plain || !S_ISREG(entry.status.link.st_mode)) continue;
        if (!IsReservedName(entry.location.Name().Key()))
          StoredDoor::Delete(StoredRow::ArchiveNextFile, entry.location);
      }
    }
    SetState(ArchiveState::Built);

    TransitPolicy policy = DecideTransitEncryption();
    const bool carryAll = sendAll != 0 && total <= maximum;
    const FileLocation archive = In(NextFolder(), "Archive.dat");
    try {
      WriteArchiveFile(archive, policy.certificate.get(), carryAll, list);
    } catch (const OpenSSLError&) {
      if (!policy.certificate || !policy.optional) throw;
      WriteArchiveFile(archive, nullptr, carryAll, list);
    }
    StoredDoor::Move(StoredRow::ArchiveNextFile, In(NextFolder(), "Index.tmp"), StoredRow::ArchiveNextFile,
                     In(NextFolder(), "Index.txt"));
  } catch (const std::exception&) {
    Debug("ArchiveManager: BuildArchive: " + DescribeCurrentException());
    try {
      ClearArchive();
    } catch (const std::exception&) {
      // The next build clears both folders again.
    }
    SetState(ArchiveState::Idle);
    throw ArchiveManagerBuildArchiveError();
  }
}
