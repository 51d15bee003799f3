// Turning a failed system call's error number into the file error class to throw. Each
// use has its own column: general and reading, writing, positioned writing, file reader.
#pragma once

#include "platform/files/file_error.h"

// The system's own end-of-file code, raised by the file reader as EndOfFileError. It must not
// be a real error number: 97 is free on Solaris but is EAFNOSUPPORT on Linux.
#if defined(__sun)
inline constexpr int kEndOfFileCode = 97;
#else
inline constexpr int kEndOfFileCode = 4097;
#endif

enum class FileErrorUse { General, Writing, PositionedWriting, Reader };

// Throws the class for `code` under `use`, naming `location`; returns for code 0.
void RaiseFileError(const FileLocation& location, int code, FileErrorUse use = FileErrorUse::General);

inline void RaiseReadingError(const FileLocation& location, int code) {
  RaiseFileError(location, code, FileErrorUse::General);
}
inline void RaiseWritingError(const FileLocation& location, int code) {
  RaiseFileError(location, code, FileErrorUse::Writing);
}
inline void RaisePositionedWritingError(const FileLocation& location, int code) {
  RaiseFileError(location, code, FileErrorUse::PositionedWriting);
}
inline void RaiseReaderError(const FileLocation& location, int code) {
  RaiseFileError(location, code, FileErrorUse::Reader);
}
