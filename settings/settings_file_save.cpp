// Saving a settings dictionary: a new "<file>.tmp" made exclusively (never through a link),
// given the replaced file's mode and owner on its descriptor, written, synchronised and
// renamed over the file, so that readers see the old file or the new one, never a part.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/process_umask.h"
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

// Whether the file at `path`, taken out of place, is as `looked` saw it; an empty one is looked
// at for a moment longer, so that a writer that truncated it and writes now is not lost. `now`
// is the last look.
bool TakenOutUnchanged(const std::string& path, const struct stat& looked, struct stat& now) {
  if (::lstat(path.c_str(), &now) != 0 || !SameFile(now, looked)) return false;
  for (int look = 0; looked.st_size == 0 && look < kEmptyLooks; ++look) {
    std::this_thread::sleep_for(kEmptyLookPause);
    if (::lstat(path.c_str(), &now) != 0 || !SameFile(now, looked)) return false;
  }
  return true;
}

#if defined(RENAME_EXCHANGE)
// The file a swap took out of place is kept at "<file>.replaced" until the next save of the
// file rather than removed at once: a writer that found the file at its name just before the
// swap (`cat new > file` between its lookup and its truncation) writes into it after the
// swap's last look, and the next save, finding it changed, puts it back in place.
struct ReplacedFile {
  struct stat looked;  // at the swap's last look
  struct stat placed;  // the file the swap put in its place
};

std::mutex replacedMutex;
std::map<std::string, ReplacedFile> replacedFiles;  // by the native path of the file

std::string ReplacedPath(const std::string& native) { return native + ".replaced"; }

// Keeps `takenOut` (the file at `temporary`, as last looked at) as the file replaced by
// `placed`; a name that cannot be taken leaves it to be removed.
void KeepReplaced(const std::string& native, const std::string& temporary, const struct stat& takenOut,
                  const struct stat& placed) {
  if (::rename(temporary.c_str(), ReplacedPath(native).c_str()) != 0) return;
  const std::lock_guard<std::mutex> lock(replacedMutex);
  replacedFiles[native] = ReplacedFile{takenOut, placed};
}

// Before a save: the file the last save took out goes back in place when it was written into
// since, as long as the file that save put there still stands; true then, and the save is
// made anew over it. Otherwise it is removed, as is whatever else stands at its name (left by
// an earlier life).
bool PutBackReplacedIfWritten(const std::string& native) {
  std::optional<ReplacedFile> kept;
  {
    const std::lock_guard<std::mutex> lock(replacedMutex);
    const auto found = replacedFiles.find(native);
    if (found != replacedFiles.end()) {
      kept = found->second;
      replacedFiles.erase(found);
    }
  }
  const std::string replaced = ReplacedPath(native);
  struct stat now {};
  if (::lstat(replaced.c_str(), &now) != 0) return false;
  struct stat inPlace {};
  if (kept && SameInode(now, kept->looked) && !SameFile(now, kept->looked) && ::lstat(native.c_str(), &inPlace) == 0 &&
      SameInode(inPlace, kept->placed) &&
      ::renameat2(AT_FDCWD, replaced.c_str(), AT_FDCWD, native.c_str(), RENAME_EXCHANGE) == 0) {
    // The agent's file, taken out in its turn, is kept the same way.
    struct stat ours {};
    struct stat theirs {};
    if (::lstat(replaced.c_str(), &ours) == 0 && ::lstat(native.c_str(), &theirs) == 0) {
      const std::lock_guard<std::mutex> lock(replacedMutex);
      replacedFiles[native] = ReplacedFile{ours, theirs};
    }
    return true;
  }
  if (!S_ISDIR(now.st_mode)) ::unlink(replaced.c_str());
  return false;
}
#endif

}  // namespace

void SettleReplacedFiles() {
#if defined(RENAME_EXCHANGE)
  std::vector<std::string> natives;
  {
    const std::lock_guard<std::mutex> lock(replacedMutex);
    for (const auto& [native, kept] : replacedFiles) natives.push_back(native);
  }
  for (const std::string& native : natives) {
    if (!PutBackReplacedIfWritten(native)) continue;
    // The agent's own file, taken out by the put-back, is not kept past the stop.
    const std::lock_guard<std::mutex> lock(replacedMutex);
    replacedFiles.erase(native);
    ::unlink(ReplacedPath(native).c_str());
  }
#endif
}

namespace {

// Renames `temporary` (the file `written`) over `native` when what stands there is what
// `unchanged` knows. A look before a plain rename leaves a moment in which another writer's
// change would be replaced unseen: where the system can swap the two names in one step, the
// file the swap took out of place is looked at afterwards and, when another writer changed it,
// swapped back.
bool ReplaceIfUnchanged(const std::string& temporary, const std::string& native, const struct stat& written,
                        const std::function<bool(const struct stat*)>& unchanged) {
  struct stat looked {};
  const bool present = ::lstat(native.c_str(), &looked) == 0;
  if (!unchanged(present ? &looked : nullptr)) return false;
#if defined(RENAME_EXCHANGE)
  if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, native.c_str(), RENAME_EXCHANGE) == 0) {
    struct stat takenOut {};
    if (present && TakenOutUnchanged(temporary, looked, takenOut)) {
      KeepReplaced(native, temporary, takenOut, written);
      ::unlink(temporary.c_str());
      return true;
    }
    // The other writer's file goes back in place, unless a newer one was put there meanwhile;
    // the caller reads it and makes its change anew.
    struct stat inPlace {};
    const bool standing = ::lstat(native.c_str(), &inPlace) == 0;
    if (!standing || SameInode(inPlace, written)) {
      if (standing && ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, native.c_str(), RENAME_EXCHANGE) == 0) {
        struct stat ours {};
        struct stat theirs {};
        if (::lstat(temporary.c_str(), &ours) == 0 && ::lstat(native.c_str(), &theirs) == 0)
          KeepReplaced(native, temporary, ours, theirs);
      } else {
        ::rename(temporary.c_str(), native.c_str());
      }
    }
    return false;
  }
  // Nothing to swap with: no file is replaced that another writer made meanwhile.
  if (errno == ENOENT &&
      ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, native.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
#endif
  return ::rename(temporary.c_str(), native.c_str()) == 0;
}

}  // namespace

bool SettingsFileChain::SaveFile(const IniDictionary* dictionary, const FileLocation& path) {
  return SaveDictionaryReplacing(dictionary, path, 0444);
}

bool SaveDictionaryReplacing(const IniDictionary* dictionary, const FileLocation& path, unsigned addedMode,
                             const std::function<bool(const struct stat*)>& unchanged) {
  if (!dictionary) return false;
  const std::string native = path.NativePath();
  const std::string temporary = native + ".tmp";
  // Only a regular file hands on its mode and owner: what a link names, or whatever else stands
  // in the file's place, is replaced, never copied from.
  struct stat replaced {};
  const bool exists = ::lstat(native.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
#if defined(RENAME_EXCHANGE)
  if (unchanged && PutBackReplacedIfWritten(native)) return false;
#endif
  // A ".tmp" left by an earlier failure (or planted) is removed, never written through.
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return false;
  const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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
  ok = ok && (unchanged ? ReplaceIfUnchanged(temporary, native, written, unchanged)
                        : ::rename(temporary.c_str(), native.c_str()) == 0);
  if (!ok) ::unlink(temporary.c_str());
  if (ok && !leftOut.empty())
    SettingsNotices::Say("The settings file " + path.DisplayText() + " cannot hold " + std::to_string(leftOut.size()) +
                         (leftOut.size() == 1 ? " setting" : " settings") + " on a line of " +
                         std::to_string(kIniLineLimit) + " bytes at most (" + leftOut.front() +
                         "): left out of the file.");
  return ok;
}
