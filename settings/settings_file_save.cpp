// Saving a settings dictionary: a new "<file>.tmp" made exclusively (never through a link),
// given the replaced file's mode and owner on its descriptor, written, synchronised and
// renamed over the file, so that readers see the old file or the new one, never a part. Every
// step is taken in the folder the door reached the file in (StoredPlace), never by its path.
#include <fcntl.h>
#include <openssl/evp.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/file_paths.h"
#include "platform/files/process_umask.h"
#include "platform/files/stored_door.h"
#include "settings/settings_file.h"
#include "settings/settings_notices.h"

namespace {

// A file taken out of place that was empty is looked at this often, this far apart, before it
// is removed: an in-place writer truncates before it writes.
constexpr int kEmptyLooks = 6;
constexpr std::chrono::milliseconds kEmptyLookPause{10};

// Whether `now` is still the file `looked` saw: its bytes by size and time, its owner and mode.
// Its status change time is not compared: a rename sets it.
bool SameFile(const struct stat& now, const struct stat& looked) {
  return now.st_ino == looked.st_ino && now.st_dev == looked.st_dev && now.st_size == looked.st_size &&
         now.st_mtim.tv_sec == looked.st_mtim.tv_sec && now.st_mtim.tv_nsec == looked.st_mtim.tv_nsec &&
         now.st_mode == looked.st_mode && now.st_uid == looked.st_uid && now.st_gid == looked.st_gid;
}

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_ino == b.st_ino && a.st_dev == b.st_dev; }

// The names beside the file: its save's new file, the file a save took out and keeps, and the
// record of what that save took out and put in place.
constexpr const char* kTemporary = kSaveScratch;
constexpr char kReplaced[] = ".replaced";
constexpr char kRecord[] = ".replaced.record";
constexpr char kRecordTemporary[] = ".replaced.record.tmp";

// Whether the file at `suffix`, taken out of place, is as `looked` saw it; an empty one is looked
// at for a moment longer, so that a writer that truncated it and writes now is not lost. `now`
// is the last look.
bool TakenOutUnchanged(const StoredPlace& place, const std::string& suffix, const struct stat& looked,
                       struct stat& now) {
  if (place.Status(suffix, now) != 0 || !SameFile(now, looked)) return false;
  for (int look = 0; looked.st_size == 0 && look < kEmptyLooks; ++look) {
    std::this_thread::sleep_for(kEmptyLookPause);
    if (place.Status(suffix, now) != 0 || !SameFile(now, looked)) return false;
  }
  return true;
}

#if defined(RENAME_EXCHANGE)
// The bytes of a file, by their count and SHA-256: what a chmod, a chgrp or a touch leaves as it
// was.
struct FileBytes {
  std::uint64_t size = 0;
  std::array<unsigned char, 32> digest{};
  bool operator==(const FileBytes&) const = default;
};

// The bytes of the regular file at `suffix`, never followed through a link nor waited on;
// `status` is its status as read. Nothing when it cannot be read whole.
std::optional<FileBytes> BytesOf(const StoredPlace& place, const std::string& suffix, struct stat& status) {
  const int descriptor = place.OpenForReading(suffix);
  if (descriptor < 0) return std::nullopt;
  std::optional<FileBytes> result;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && context &&
      EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1) {
    FileBytes bytes;
    char buffer[65536];
    bool ok = true;
    for (;;) {
      const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        ok = got == 0;
        break;
      }
      bytes.size += static_cast<std::uint64_t>(got);
      if (EVP_DigestUpdate(context, buffer, static_cast<std::size_t>(got)) != 1) {
        ok = false;
        break;
      }
    }
    unsigned int length = 0;
    if (ok && EVP_DigestFinal_ex(context, bytes.digest.data(), &length) == 1 && length == bytes.digest.size())
      result = bytes;
  }
  EVP_MD_CTX_free(context);
  ::close(descriptor);
  return result;
}

std::optional<FileBytes> BytesOf(const StoredPlace& place, const std::string& suffix) {
  struct stat status {};
  return BytesOf(place, suffix, status);
}

// The file a swap took out of place is kept at "<file>.replaced" until the next save of the
// file rather than removed at once: a writer that found the file at its name just before the
// swap (`cat new > file` between its lookup and its truncation) writes into it after the
// swap's last look. Whether it did is told by its bytes, against those the swap took out; it
// goes back in place only while the file the swap put there still holds what the agent wrote.
// The same facts stand in "<file>.replaced.record", so that a life ended by a kill finds them.
struct ReplacedFile {
  struct stat looked {};  // the kept file, as last looked at
  FileBytes taken;        // what the swap took out
  dev_t placedDevice = 0;
  ino_t placedInode = 0;
  FileBytes placed;  // what it put in place
  StoredPlace place;  // the folder it is kept in
};

std::mutex replacedMutex;
std::map<std::string, ReplacedFile> replacedFiles;  // by the path of the file where it is

std::string KeyOf(const StoredPlace& place) { return place.Real().NativePath(); }

std::string Hex(const FileBytes& bytes) {
  std::string text;
  for (const unsigned char b : bytes.digest) {
    text += HexDigitCharacter(b >> 4);
    text += HexDigitCharacter(b & 15);
  }
  return text;
}

bool FromHex(const char* text, FileBytes& bytes) {
  if (std::strlen(text) != 2 * bytes.digest.size()) return false;
  for (std::size_t i = 0; i < bytes.digest.size(); ++i) {
    const int high = CheckedHexDigitValue(text[2 * i]);
    const int low = CheckedHexDigitValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.digest[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return true;
}

// Written whole through a new file renamed over it; not synchronised: it serves a life ended by
// a kill, which the page cache outlives.
bool WriteRecord(const StoredPlace& place, const ReplacedFile& kept) {
  const std::string text =
      "kept " + std::to_string(kept.looked.st_dev) + " " + std::to_string(kept.looked.st_ino) + "\ntaken " +
      std::to_string(kept.taken.size) + " " + Hex(kept.taken) + "\nplaced " + std::to_string(kept.placedDevice) + " " +
      std::to_string(kept.placedInode) + " " + std::to_string(kept.placed.size) + " " + Hex(kept.placed) + "\n";
  if (!place.Remove(kRecordTemporary) && errno != ENOENT) return false;
  const int descriptor = place.CreateNew(kRecordTemporary, 0600);
  if (descriptor < 0) return false;
  bool ok = WriteAllRetryingEintr(descriptor, text.data(), text.size());
  ok = ::close(descriptor) == 0 && ok;
  ok = ok && place.Rename(kRecordTemporary, kRecord);
  if (!ok) place.Remove(kRecordTemporary);
  return ok;
}

std::optional<ReplacedFile> ReadRecord(const StoredPlace& place) {
  char text[512] = {};
  const int descriptor = place.OpenForReading(kRecord);
  if (descriptor < 0) return std::nullopt;
  struct stat status {};
  ssize_t got = -1;
  if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) got = ::read(descriptor, text, sizeof text - 1);
  ::close(descriptor);
  if (got <= 0) return std::nullopt;
  unsigned long long keptDevice = 0, keptInode = 0, takenSize = 0, placedDevice = 0, placedInode = 0, placedSize = 0;
  char taken[65] = {}, placed[65] = {};
  ReplacedFile kept;
  if (std::sscanf(text, "kept %llu %llu\ntaken %llu %64s\nplaced %llu %llu %llu %64s", &keptDevice, &keptInode,
                  &takenSize, taken, &placedDevice, &placedInode, &placedSize, placed) != 8 ||
      !FromHex(taken, kept.taken) || !FromHex(placed, kept.placed))
    return std::nullopt;
  kept.looked.st_dev = static_cast<dev_t>(keptDevice);
  kept.looked.st_ino = static_cast<ino_t>(keptInode);
  kept.taken.size = takenSize;
  kept.placedDevice = static_cast<dev_t>(placedDevice);
  kept.placedInode = static_cast<ino_t>(placedInode);
  kept.placed.size = placedSize;
  kept.place = place;
  return kept;
}

void Forget(const StoredPlace& place) {
  {
    const std::lock_guard<std::mutex> lock(replacedMutex);
    replacedFiles.erase(KeyOf(place));
  }
  place.Remove(kRecord);
}

// Keeps `from`, whose bytes `taken` a swap took out of place for the file `placed` (holding
// `placedBytes`), as the file's kept file: its record first, so that a kept file never stands
// without one. A name that cannot be taken leaves it to the caller to remove.
bool KeepReplaced(const StoredPlace& place, const std::string& from, const FileBytes& taken,
                  const struct stat& placed, const FileBytes& placedBytes, bool recorded = false) {
  ReplacedFile kept;
  kept.taken = taken;
  kept.placedDevice = placed.st_dev;
  kept.placedInode = placed.st_ino;
  kept.placed = placedBytes;
  kept.place = place;
  if (place.Status(from, kept.looked) != 0 || (!recorded && !WriteRecord(place, kept))) {
    if (recorded) place.Remove(kRecord);
    return false;
  }
  // Whatever the last look left at the name (a kept file that could not be set aside) is never
  // replaced.
  if (from != kReplaced && !place.Rename(from, kReplaced, StoredPlace::Renaming::NotReplacing)) {
    place.Remove(kRecord);
    return false;
  }
  place.Status(kReplaced, kept.looked);
  const std::lock_guard<std::mutex> lock(replacedMutex);
  replacedFiles[KeyOf(place)] = kept;
  return true;
}

// A name beside the file for a kept file moved aside: "<file>.replaced-<UTC time>", with a
// count added when taken.
bool SetAside(const StoredPlace& place, std::string& aside) {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  char stamp[32] = {};
  if (!::gmtime_r(&now, &parts) || std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts) == 0) return false;
  for (int count = 1; count <= 100; ++count) {
    const std::string suffix = std::string(kReplaced) + "-" + stamp + (count > 1 ? "-" + std::to_string(count) : "");
    if (place.Rename(kReplaced, suffix, StoredPlace::Renaming::NotReplacing)) {
      aside = place.Real(suffix).NativePath();
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool SameLook(const struct stat& a, const struct stat& b) {
  return SameInode(a, b) && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
         a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
         a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

enum class KeptFile { Standing, Removed, PutBack, SetAside };

// Settles the kept file beside the place's file by `kept`, what is known of it (null: nothing, as
// for a file an earlier life left with no record). Holding the bytes the swap took out, it is removed with
// `removeUnchanged` and left standing otherwise. Written into since, it goes back in place while
// the file there holds what the swap put there, and the file taken out in its turn is kept the
// same way; when that file was edited too, it stands, and the kept file is set aside under a
// name of its own and said in one line. A kept file with no record goes back in place only where
// the file is gone, and is set aside when it holds another text than the file.
KeptFile SettleKept(const StoredPlace& place, const ReplacedFile* kept, bool removeUnchanged) {
  const std::string native = place.Real().NativePath();
  const std::string replaced = place.Real(kReplaced).NativePath();
  struct stat now {};
  if (place.Status(kReplaced, now) != 0) {
    Forget(place);
    return KeptFile::Removed;
  }
  if (S_ISDIR(now.st_mode)) return KeptFile::Standing;
  if (!S_ISREG(now.st_mode)) {
    place.Remove(kReplaced);
    Forget(place);
    return KeptFile::Removed;
  }
  const bool ours = kept && SameInode(now, kept->looked);
  // A status as last looked at is bytes as last read.
  if (ours && !removeUnchanged && SameLook(now, kept->looked)) return KeptFile::Standing;
  struct stat read {};
  const std::optional<FileBytes> bytes = BytesOf(place, kReplaced, read);
  if (!bytes) return KeptFile::Standing;
  if (ours && *bytes == kept->taken) {
    if (removeUnchanged) {
      place.Remove(kReplaced);
      Forget(place);
      return KeptFile::Removed;
    }
    const std::lock_guard<std::mutex> lock(replacedMutex);
    const auto found = replacedFiles.find(KeyOf(place));
    if (found != replacedFiles.end()) found->second.looked = read;
    return KeptFile::Standing;
  }
  struct stat inPlace {};
  const std::optional<FileBytes> standing = BytesOf(place, "", inPlace);
  if (!standing && place.Status("", inPlace) == ENOENT) {
    // No file at its name: the kept one takes it, unless another writer's comes first.
    if (!place.Rename(kReplaced, "", StoredPlace::Renaming::NotReplacing)) return KeptFile::Standing;
    Forget(place);
    return KeptFile::PutBack;
  }
  if (!ours && standing && *standing == *bytes) {
    place.Remove(kReplaced);
    Forget(place);
    return KeptFile::Removed;
  }
  if (ours && standing && inPlace.st_dev == kept->placedDevice && inPlace.st_ino == kept->placedInode &&
      *standing == kept->placed) {
    if (!place.Rename(kReplaced, "", StoredPlace::Renaming::Exchanging)) return KeptFile::Standing;
    // The agent's file, taken out in its turn, is kept the same way.
    struct stat theirs {};
    if (place.Status("", theirs) != 0) theirs = read;
    const FileBytes placed = kept->placed;
    Forget(place);
    if (!KeepReplaced(place, kReplaced, placed, theirs, *bytes)) place.Remove(kReplaced);
    return KeptFile::PutBack;
  }
  std::string aside;
  if (!SetAside(place, aside)) return KeptFile::Standing;
  Forget(place);
  SettingsNotices::Say(
      ours ? "The kept file " + replaced + " holds another edit of the settings file than " + native +
                 ", which was edited since as well: " + native + " stands, and the other edit is set aside as " +
                 aside + "."
           : "The kept file " + replaced + ", left beside " + native +
                 " with no record of what a save took out, holds another text than it: set aside as " + aside + ".");
  return KeptFile::SetAside;
}

// Before a save: the file the last save took out goes back in place when it was written into
// since, as long as the file that save put there stands as it was; true then, and the save is
// made anew over it. Otherwise it is removed, or set aside when it holds another edit.
bool PutBackReplacedIfWritten(const StoredPlace& place) {
  std::optional<ReplacedFile> kept;
  {
    const std::lock_guard<std::mutex> lock(replacedMutex);
    const auto found = replacedFiles.find(KeyOf(place));
    if (found != replacedFiles.end()) kept = found->second;
  }
  return SettleKept(place, kept ? &*kept : nullptr, true) == KeptFile::PutBack;
}
#endif

}  // namespace

void SettleReplacedFiles() {
#if defined(RENAME_EXCHANGE)
  std::vector<StoredPlace> places;
  {
    const std::lock_guard<std::mutex> lock(replacedMutex);
    for (const auto& [native, kept] : replacedFiles) places.push_back(kept.place);
  }
  for (const StoredPlace& place : places) {
    if (!PutBackReplacedIfWritten(place)) continue;
    // The agent's own file, taken out by the put-back, is not kept past the stop.
    place.Remove(kReplaced);
    Forget(place);
  }
#endif
}

bool LookAtReplacedFile(const StoredPlace& place) {
#if defined(RENAME_EXCHANGE)
  std::optional<ReplacedFile> kept;
  {
    const std::lock_guard<std::mutex> lock(replacedMutex);
    const auto found = replacedFiles.find(KeyOf(place));
    if (found == replacedFiles.end()) return false;
    kept = found->second;
  }
  return SettleKept(kept->place, &*kept, false) == KeptFile::PutBack;
#else
  (void)place;
  return false;
#endif
}

bool TakeUpLeftoverReplacedFile(const StoredPlace& place) {
#if defined(RENAME_EXCHANGE)
  if (place.How() == StoredPlace::Reached::Unreached || place.How() == StoredPlace::Reached::NotFollowed) return false;
  {
    const std::lock_guard<std::mutex> lock(replacedMutex);
    if (replacedFiles.count(KeyOf(place)) != 0) return false;
  }
  const std::optional<ReplacedFile> kept = ReadRecord(place);
  place.Remove(kRecordTemporary);
  // A life killed between a swap and the keeping of the file it took out left that file at the
  // temporary name; the agent's own file there (the kill came before the swap) is no kept file.
  struct stat temporary {}, replaced {};
  if (kept && place.Status(kTemporary, temporary) == 0 && S_ISREG(temporary.st_mode) &&
      SameInode(temporary, kept->looked) && place.Status(kReplaced, replaced) == ENOENT)
    place.Rename(kTemporary, kReplaced, StoredPlace::Renaming::NotReplacing);
  return SettleKept(place, kept ? &*kept : nullptr, true) == KeptFile::PutBack;
#else
  (void)place;
  return false;
#endif
}

namespace {

// Renames the new file (the file `written`) over the file when what stands there is what
// `unchanged` knows. A look before a plain rename leaves a moment in which another writer's
// change would be replaced unseen: where the system can swap the two names in one step, the
// file the swap took out of place is looked at afterwards and, when another writer changed it,
// swapped back.
bool ReplaceIfUnchanged(const StoredPlace& place, const struct stat& written,
                        const std::function<bool(const struct stat*)>& unchanged) {
  struct stat looked {};
  const bool present = place.Status("", looked) == 0;
  if (!unchanged(present ? &looked : nullptr)) return false;
#if defined(RENAME_EXCHANGE)
  // What the agent wrote, for telling later whether the file still holds it.
  const std::optional<FileBytes> ours = BytesOf(place, kTemporary);
  // What the swap takes out, read while it is still in place and as the agent last saw it; a
  // write meanwhile makes the save start over. Its record stands before the swap: a kill between
  // the swap and the keeping of the file taken out leaves that file at the temporary name, which
  // the next life takes up by the record instead of removing it as a failed save's.
  std::optional<FileBytes> taken;
  bool recorded = false;
  if (present && ours) {
    struct stat read {}, after {};
    taken = BytesOf(place, "", read);
    if (taken && (!SameFile(read, looked) || place.Status("", after) != 0 || !SameFile(after, looked))) return false;
    struct stat standing {};
    if (taken && place.Status(kReplaced, standing) == ENOENT) {
      ReplacedFile kept;
      kept.looked = looked;
      kept.taken = *taken;
      kept.placedDevice = written.st_dev;
      kept.placedInode = written.st_ino;
      kept.placed = *ours;
      recorded = WriteRecord(place, kept);
    }
  }
  if (place.Rename(kTemporary, "", StoredPlace::Renaming::Exchanging)) {
    struct stat takenOut {};
    // A chmod or a chgrp that found the file at its name just before the swap lands on it
    // meanwhile, and the last look sees it; one made later on the kept file is no edit of the
    // settings file.
    if (present && TakenOutUnchanged(place, kTemporary, looked, takenOut)) {
      // Without the bytes of both, the file taken out cannot be judged later: it is not kept.
      if (!ours || !taken || !KeepReplaced(place, kTemporary, *taken, written, *ours, recorded))
        place.Remove(kTemporary);
      return true;
    }
    // The other writer's file goes back in place, unless a newer one was put there meanwhile;
    // the caller reads it and makes its change anew.
    struct stat inPlace {};
    const bool standing = place.Status("", inPlace) == 0;
    if (!standing || SameInode(inPlace, written)) {
      if (standing && place.Rename(kTemporary, "", StoredPlace::Renaming::Exchanging)) {
        struct stat theirs {};
        const std::optional<FileBytes> theirBytes = BytesOf(place, "", theirs);
        if (!ours || !theirBytes || !KeepReplaced(place, kTemporary, *ours, theirs, *theirBytes))
          place.Remove(kTemporary);
      } else {
        place.Rename(kTemporary, "");
      }
    }
    return false;
  }
  // Nothing to swap with: no file is replaced that another writer made meanwhile.
  if (errno == ENOENT && place.Rename(kTemporary, "", StoredPlace::Renaming::NotReplacing)) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  return place.Rename(kTemporary, "");
}

}  // namespace

bool SettingsFileChain::SaveFile(const IniDictionary* dictionary, const FileLocation& path) {
  return SaveDictionaryReplacing(dictionary, path, 0444);
}

bool SaveDictionaryReplacing(const IniDictionary* dictionary, const FileLocation& path, unsigned addedMode,
                             const std::function<bool(const struct stat*)>& unchanged) {
  return SaveDictionaryReplacing(dictionary, StoredDoor::Reach(path), addedMode, unchanged);
}

bool SaveDictionaryReplacing(const IniDictionary* dictionary, const StoredPlace& place, unsigned addedMode,
                             const std::function<bool(const struct stat*)>& unchanged) {
  if (!dictionary) return false;
  // A link that is not followed where the agent's identity is kept stays as it is.
  if (!StoredDoor::MayWriteIn(place)) return false;
  // Only a regular file hands on its mode and owner: what a link names, or whatever else stands
  // in the file's place, is replaced, never copied from.
  struct stat replaced {};
  const bool exists = place.Status("", replaced) == 0 && S_ISREG(replaced.st_mode);
#if defined(RENAME_EXCHANGE)
  if (unchanged && PutBackReplacedIfWritten(place)) return false;
#endif
  // A ".tmp" left by an earlier failure (or planted) is removed, never written through; a folder
  // there goes aside by the rule with its line. What stays is told once for the name.
  if (!StoredDoor::ClearBeside(StoredRow::SettingsScratch, place, kTemporary)) return false;
  const int descriptor = place.CreateNew(kTemporary, 0600);
  if (descriptor < 0) return false;
  const mode_t mode = (exists ? (replaced.st_mode & 07777) : (0666 & ~ProcessUmask::Get())) | addedMode;
  bool ok = ::fchmod(descriptor, mode) == 0;
  if (ok && exists && (replaced.st_uid != ::geteuid() || replaced.st_gid != ::getegid()))
    ok = ::fchown(descriptor, replaced.st_uid, replaced.st_gid) == 0;
  std::vector<std::string> leftOut;
  ok = ok && IniDictionary::WriteToDescriptor(dictionary, descriptor, &leftOut) == 0;
  ok = ok && ::fsync(descriptor) == 0;
  struct stat written {};
  ok = ok && ::fstat(descriptor, &written) == 0;
  ok = ::close(descriptor) == 0 && ok;
  ok = ok && (unchanged ? ReplaceIfUnchanged(place, written, unchanged) : place.Rename(kTemporary, ""));
  if (!ok) {
    // The caller tells the failure by its cause, not by the cleanup's.
    const int error = errno;
    place.Remove(kTemporary);
    errno = error;
  }
  // The scratch name took a write again: what stands there next is told anew.
  if (ok) StoredDoor::Written(place.Real(kTemporary));
  if (ok && !leftOut.empty())
    SettingsNotices::Say("The settings file " + place.Named().DisplayText() + " cannot hold " +
                         std::to_string(leftOut.size()) + (leftOut.size() == 1 ? " setting" : " settings") +
                         " on a line of " + std::to_string(kIniLineLimit) + " bytes at most (" + leftOut.front() +
                         "): left out of the file.");
  return ok;
}
