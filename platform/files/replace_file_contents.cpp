// Write, sync, rename.
#include "platform/files/replace_file_contents.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/file_paths.h"
#include "platform/files/file_streams.h"
#include "platform/files/process_umask.h"
#include "platform/files/raise_file_error.h"
#include "platform/files/temp_names.h"

// Writes the bytes to a scratch file in the target's own folder, with its mode and owner set
// before any content goes in, then renames it over the target. The sync comes before the rename,
// so that the name does not reach the new file ahead of its bytes.
void ReplaceFileContents(const FileLocation& file, UText bytes, mode_t mode, bool keepReplaced) {
  struct stat64 replaced {};
  // lstat64 does not follow links, so a link at the target leaves nothing to keep and `mode`
  // applies.
  const bool keep = keepReplaced && ::lstat64(file.NativePath().c_str(), &replaced) == 0 && S_ISREG(replaced.st_mode);
  UnixPlatform::FileWritingPath scratch;
  const FileLocation scratchName = UniqueFileIn(file.Parent(), UText(".new"), scratch);
  try {
    // fchmod ignores the umask, so it is taken off here: 0666 with umask 022 gives 0644.
    const mode_t bits = keep ? (replaced.st_mode & 07777) : (mode & ~ProcessUmask::Get());
    if (::fchmod(scratch.descriptor, bits) != 0) RaiseWritingError(scratchName, errno);
    if (keep && (replaced.st_uid != ::geteuid() || replaced.st_gid != ::getegid()) &&
        ::fchown(scratch.descriptor, replaced.st_uid, replaced.st_gid) != 0)
      RaiseWritingError(scratchName, errno);
    FileWriter writer(scratch, 0);
    writer.WriteBytes(bytes);
    scratch.Sync();
    scratch.Close();
    if (::rename(scratchName.NativePath().c_str(), file.NativePath().c_str()) != 0) RaiseWritingError(file, errno);
  } catch (...) {
    scratch.Close();
    ::unlink(scratchName.NativePath().c_str());
    throw;
  }
}
