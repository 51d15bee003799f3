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

void ReplaceFileContents(const FileLocation& file, UText bytes, mode_t mode) {
  UnixPlatform::FileWritingPath scratch;
  const FileLocation scratchName = UniqueFileIn(file.Parent(), UText(".new"), scratch);
  try {
    if (::fchmod(scratch.descriptor, mode & ~ProcessUmask::Get()) != 0) RaiseWritingError(scratchName, errno);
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
