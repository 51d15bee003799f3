// Cache names, the pruning passes over a listed cache folder, and hashing a file in chunks
// within the CPU budget.
#include "actions/downloads/download_cache.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>

#include "agent/core/event_message_log.h"
#include "agent/peers/ombrel.h"
#include "crypto/digest_registration.h"
#include "crypto/signed_hash.h"
#include "platform/ascii.h"
#include "platform/files/file_error.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_streams.h"
#include "platform/files/storage_locations.h"
#include "platform/files/stored_door.h"
#include "relevance/datetime/date_time.h"
#include "settings/client_option_table.h"
#include "settings/debug_messages.h"
#include "settings/stopwatch.h"
#include "sites/client_cpu_budget.h"
#include "text/format/format_message.h"
#include "text/strings/binary_strings.h"

namespace {

// Also sets how often hashing yields to the CPU budget and notices a stop request: once per chunk.
constexpr std::size_t kChunkBytes = 65536;

// Rows of the client option table.
constexpr std::uint32_t kUtilitiesCacheLimitMB = 50;     // _TVKClient_Download_UtilitiesCacheLimitMB
constexpr std::uint32_t kDownloadsCacheLimitMB = 51;     // _TVKClient_Download_DownloadsCacheLimitMB
constexpr std::uint32_t kPeerCacheLimitMB = 96;          // _TVKClient_Ombrel_DownloadsCacheLimitMB
constexpr std::uint32_t kPeerMinimumDiskFreeMB = 97;     // _TVKClient_Ombrel_MinimumDiskFreeMB
constexpr std::uint32_t kPeerMinimumCacheDays = 98;      // _TVKClient_Ombrel_MinimumCacheDays
constexpr std::uint32_t kPeerMaximumCacheDays = 99;      // _TVKClient_Ombrel_MaximumCacheDays

std::string Folded(UText text) {
  std::string folded(text.begin, text.Length());
  for (char& c : folded) c = static_cast<char>(Ascii::ToLower(static_cast<unsigned char>(c)));
  return folded;
}

// Deletes what the item names when it is still there; true when it was.
bool DeleteItem(const FileItem& item, bool notifyPeers, DownloadManagerServices& services) {
  // An item listed as absent is an error, whereas one that vanished after the listing is met below
  // with a quiet false.
  if (item.status.kind == FileStatus::Absent) throw FileItemError(item.location, 0);
  FileStatus now;
  // The listed status may be stale by now, so the file is looked up again. On false the caller
  // leaves its running total alone.
  FileStatus::LStat(now, item.location);
  if (now.kind == FileStatus::Absent) return false;
  // A folder with what it holds, a link as a link.
  StoredDoor::Delete(DownloadRowOf(item.location), item.location);
  // Files in the peer cache are named by their bare hash, so the file name is the hash that peers
  // are told about.
  if (notifyPeers) services.ReportPeerFileGone(item.location.Name().Key());
  return true;
}

}  // namespace

StoredRow DownloadRowOf(const FileLocation& location) {
  const StoredEntry* entry = StoredDoor::RowNaming(location);
  if (!entry) throw StoredRowMismatch(StoredRow::DownloadArea, location);
  return entry->row;
}

void OpenDownloadForReading(const FileLocation& file, UnixPlatform::FileReadingPath& path) {
  if (const StoredEntry* entry = StoredDoor::RowNaming(file)) {
    StoredDoor::OpenExisting(entry->row, file, path);
    return;
  }
  // Any outcome but Opened becomes FileNotFoundError, so callers such as VerifyFileHash have one
  // exception to catch for a missing file.
  if (StoredDoor::OpenStoredForReading(file, path) != StoredFound::Opened) throw FileNotFoundError(file, ENOENT);
}

// With this default, ServiceJobs takes every action as still present and drops no status entries.
bool DownloadManagerServices::IsActionPresent(std::uint64_t) { return true; }
void DownloadManagerServices::RequestAgentStop(std::uint32_t) {}
// Peer sharing is the process's own; while it is off these change nothing.
bool DownloadManagerServices::IsPeerSharingActive() { return TheOmbrel().IsActive(); }
void DownloadManagerServices::RegisterPeerDownload(UText hash) { TheOmbrel().AnnounceFileAvailable(hash); }
void DownloadManagerServices::ReportPeerFileGone(UText hash) { TheOmbrel().ReportFileNotAvailable(hash); }
// File times are UTC, so ages are measured on the UTC clock.
std::int64_t DownloadManagerServices::Now() { return CurrentTimeValue(); }
std::uint32_t DownloadManagerServices::UtilitiesCacheLimitMB() { return GetUIntClientOption(kUtilitiesCacheLimitMB); }
std::uint32_t DownloadManagerServices::DownloadsCacheLimitMB() { return GetUIntClientOption(kDownloadsCacheLimitMB); }
std::uint32_t DownloadManagerServices::PeerCacheLimitMB() { return GetUIntClientOption(kPeerCacheLimitMB); }
std::uint32_t DownloadManagerServices::PeerMinimumDiskFreeMB() { return GetUIntClientOption(kPeerMinimumDiskFreeMB); }
std::uint32_t DownloadManagerServices::PeerMinimumCacheDays() { return GetUIntClientOption(kPeerMinimumCacheDays); }
std::uint32_t DownloadManagerServices::PeerMaximumCacheDays() { return GetUIntClientOption(kPeerMaximumCacheDays); }
std::uint64_t DownloadManagerServices::FreeBytes(const FileLocation& location) { return FreeDiskBytes(location); }

// For hash "ABCD", type "SHA1" gives "abcd" and "sha256" gives "sha256_abcd". Apart from sha1 the
// type keeps its case, so storing and looking up must spell it the same way or the cached file is
// not found.
std::string CacheFileName(UText hash, UText hashType) {
  if (UTextEqualsIgnoringCase(hashType, UText("sha1"))) return Folded(hash);
  return hashType.ToStdString() + "_" + Folded(hash);
}

int CompareModificationTimes(const FileItem& a, const FileItem& b) {
  for (const FileItem* item : {&a, &b})
    if (item->status.kind == FileStatus::Absent) throw FileItemError(item->location, 0);
  // Compared rather than subtracted, since a difference of two 64-bit times need not fit the int
  // result.
  const std::int64_t first = a.status.ModificationTime();
  const std::int64_t second = b.status.ModificationTime();
  return first < second ? -1 : first > second ? 1 : 0;
}

bool PruneFileItems(ListPL<FileItem>& list, std::uint64_t limit, std::uint64_t total, std::uint64_t minimumCount,
                    std::int64_t minimumAge, std::int64_t maximumAge, bool notifyPeers,
                    DownloadManagerServices& services) {
  // Oldest first: both passes below rely on this order to stop at the first file that is too
  // young, as those after it are no older.
  list.Sort(CompareModificationTimes);
  list.Rewind();
  if (list.Count() == 0) return total <= limit;
  const auto subtract = [&](const FileItem& item) {
    const auto size = static_cast<std::uint64_t>(item.status.target.st_size);
    // Clamped at zero because the total is unsigned; a wrapped value would look far over the limit
    // and let the second pass delete on.
    total = total > size ? total - size : 0;
  };
  // Ages are taken against a clock read for each file; a limit past the clock's range never
  // makes a file old enough.
  const auto olderThan = [&](const FileItem& item, std::int64_t age) {
    const std::int64_t now = services.Now();
    // Keeps `now - age` from overflowing. For kNoAgeLimit the sum is -1, so a present-day clock
    // passes the test, and the subtraction then gives a time so far in the past that no ordinary
    // file is that old.
    if (age > 0 && now < std::numeric_limits<std::int64_t>::min() + age) return false;
    // A file exactly `age` old counts as older, so an age of 0 admits any file not dated in the
    // future.
    return item.status.ModificationTime() <= now - age;
  };

  while (list.HasNext()) {
    const FileItem& item = list.Next();
    if (item.status.kind == FileStatus::Absent) throw FileItemError(item.location, 0);
    if (!olderThan(item, maximumAge)) break;
    // This pass ignores both the limit and `minimumCount`: age alone decides.
    if (DeleteItem(item, notifyPeers, services)) subtract(item);
  }

  list.Rewind();
  // Counts the whole list, including what the first pass deleted. Those entries come round again,
  // are found gone, are not subtracted twice and only lower `left`, which is then the number of
  // files remaining.
  std::uint64_t left = static_cast<std::uint64_t>(list.Count());
  // With sizes 40, 30 and 30, a limit of 50 and a minimum count of 1, the total goes from 100 to
  // 60 to 30 and the newest file stays.
  while (total > limit && left > minimumCount && list.HasNext()) {
    const FileItem& item = list.Next();
    if (item.status.kind == FileStatus::Absent) throw FileItemError(item.location, 0);
    if (!olderThan(item, minimumAge)) break;
    if (DeleteItem(item, notifyPeers, services)) subtract(item);
    --left;
  }
  // False means the age or count floor stopped the pass early; what was deleted until then stays
  // deleted. PlaceInCache refuses the new file on false.
  return total <= limit;
}

HashCheck VerifyFileHash(const FileLocation& file, UText expected, UText hashType, std::string& computed,
                         Interruptor& interruptor, HashVerifyAcceleration* guard) {
  FileStatus status;
  FileStatus::LStat(status, file);
  // `computed` is left untouched on this and the other early returns, so callers should not read a
  // digest from it after Missing.
  if (status.kind == FileStatus::Absent || status.kind == FileStatus::DanglingLink) return HashCheck::Missing;
  const EVP_MD* digest = LookupDigestFor(hashType);
  if (!digest) return HashCheck::Differs;
  const bool debug = GetDebugMessageLevel() > 9999;
  Stopwatch watch;
  if (debug) {
    watch.Start();
    EmitDebugMessage(FormatText("Starting evaluation of hash for file='{file}'", UText(file.DisplayText())).AsUText());
  }

  // Begun only after the early returns above, so a missing file or an unknown type never raises
  // the speed.
  if (guard) guard->Begin();
  OwnedEVPMDContext context = NewEVPMDContext();
  if (EVP_DigestInit_ex(context.get(), digest, nullptr) != 1) throw AutoEVP_MD_CTX_new_Failed();
  UnixPlatform::FileReadingPath path;
  // What is of the wrong kind at a download's name goes aside by the rule, with its line: the
  // file is missing then.
  try {
    OpenDownloadForReading(file, path);
  } catch (const FileNotFoundError&) {
    return HashCheck::Missing;
  }
  FileReader reader(path, 0);
  std::array<char, kChunkBytes> buffer;
  try {
    while (reader.HasMore()) {
      MutableUText rest(buffer.data(), buffer.size());
      reader.ReadSome(rest);  // fills the front, moves `rest` past it
      const std::size_t got = static_cast<std::size_t>(rest.begin - buffer.data());
      // Ends the loop when a read brings nothing although more was expected, for instance if the
      // file shrank meanwhile; otherwise it could spin.
      if (got == 0) break;
      EVP_DigestUpdate(context.get(), buffer.data(), got);
      // The chunk is already in the digest when either call gets its turn, so a stop request
      // raised here loses none of what was read.
      ClientCpuBudget::Check();
      interruptor.CheckInterrupt();
    }
  } catch (const StopRequest&) {
    // Asked to stop: the digest of what was read, which normally differs.
  }
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  // Reached after a stop as well. The digest then covers only the part read and usually gives
  // Differs, so the result alone does not tell a stop from a damaged file.
  EVP_DigestFinal_ex(context.get(), value, &length);
  computed = BytesToHexText(UText(reinterpret_cast<const char*>(value), length)).AsUText().ToStdString();

  HashCheck result;
  // An empty `expected` gives Differs once a digest exists. A caller that only wants the digest,
  // as the hash bench does, passes an empty text and reads `computed`.
  if (!expected.IsEmpty() && !computed.empty())
    result = UTextEqualsIgnoringCase(expected, UText(computed)) ? HashCheck::Matches : HashCheck::Differs;
  else
    result = expected.IsEmpty() && computed.empty() ? HashCheck::Matches : HashCheck::Differs;
  if (debug) {
    watch.Stop();
    EmitDebugMessage(FormatText("Evaluation of hash ended in {time} secs, the hash is {matching}.",
                                UText(std::to_string(watch.Elapsed() / 1000000)),
                                UText(result == HashCheck::Matches ? "correct" : "wrong"))
                         .AsUText());
  }
  return result;
}
