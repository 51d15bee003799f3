// The error-number tables of the file layer.
#include "platform/files/raise_file_error.h"

#include <cerrno>

#include "platform/files/disk_full_notices.h"
#include "platform/files/file_location.h"

void RaiseFileError(const FileLocation& location, int code, FileErrorUse use) {
  const bool reader = use == FileErrorUse::Reader;
  const bool writing = use == FileErrorUse::Writing || use == FileErrorUse::PositionedWriting;
  if (DiskFullNotices::IsDiskFullCode(code)) DiskFullNotices::Note(location.NativePath());
  switch (code) {
    case 0:
      return;
    case EPERM:
    case EACCES:
      throw FilePermissionError(location, code);
    case ENOENT:
      if (!reader) throw FileNotFoundError(location, code);
      break;
    case EAGAIN:
      if (!reader) throw FileLockError(location, code);
      break;
    case ENOMEM:
    case ENFILE:
    case EMFILE:
      if (!reader) throw FileResourceError(location, code);
      break;
    case ENOTDIR:
    case ENAMETOOLONG:
      if (!reader) throw DirectoryNotFoundError(location, code);
      break;
    case EEXIST:
      if (writing) throw FileExistsError(location, code);
      break;
    case ENOSPC:
      if (writing) throw FileDiskFullError(location, code);
      break;
    case EINVAL:
      if (use == FileErrorUse::PositionedWriting || reader) throw FileSeekError(location, code);
      break;
    case kEndOfFileCode:
      if (reader) throw EndOfFileError(location, code);
      break;
    default:
      break;
  }
  throw FileIOError(location, code);
}
