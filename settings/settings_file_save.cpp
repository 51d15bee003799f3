// Saving a settings dictionary: a new "<file>.tmp" made exclusively (never through a link),
// given the replaced file's mode and owner on its descriptor, written, synchronised and
// renamed over the file, so that readers see the old file or the new one, never a part.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files/process_umask.h"
#include "settings/settings_file.h"
#include "settings/settings_notices.h"

bool SettingsFileChain::SaveFile(const IniDictionary* dictionary, const FileLocation& path) {
  return SaveDictionaryReplacing(dictionary, path, 0444);
}

bool SaveDictionaryReplacing(const IniDictionary* dictionary, const FileLocation& path, unsigned addedMode,
                             const std::function<bool()>& unchanged) {
  if (!dictionary) return false;
  const std::string native = path.NativePath();
  const std::string temporary = native + ".tmp";
  // Only a regular file hands on its mode and owner: what a link names, or whatever else stands
  // in the file's place, is replaced, never copied from.
  struct stat replaced {};
  const bool exists = ::lstat(native.c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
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
  ok = ::close(descriptor) == 0 && ok;
  ok = ok && (!unchanged || unchanged());
  ok = ok && ::rename(temporary.c_str(), native.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  if (ok && !leftOut.empty())
    SettingsNotices::Say("The settings file " + path.DisplayText() + " cannot hold " + std::to_string(leftOut.size()) +
                         (leftOut.size() == 1 ? " setting" : " settings") + " on a line of " +
                         std::to_string(kIniLineLimit) + " bytes at most (" + leftOut.front() +
                         "): left out of the file.");
  return ok;
}
