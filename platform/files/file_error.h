// The failure classes of file-system operations. A file error carries the system error
// number and the display texts of the one or two locations concerned, and builds its message
// from them on demand; the subclass names the situation callers may want to handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/exceptions/debuggable_exception.h"

class FileLocation;

class FileIOError : public DebuggableException {
 public:
  explicit FileIOError(int code = 0);
  FileIOError(const FileLocation& location, int code);
  FileIOError(const FileLocation& location, const FileLocation& second, int code);
  FileIOError(const FileIOError& other);
  FileIOError& operator=(const FileIOError& other);
  ~FileIOError() override;

  int Code() const;
  // Whether the failure's line was said where it arose (the stored-things rule set the thing
  // aside and named it): whoever meets the failure need not tell it again.
  bool Told() const;
  void MarkTold();

  // The message in the local 8-bit encoding; valid until the next call on this object.
  // Never throws: falls back to the encoded class name.
  const char* what() const noexcept override;
  UText GetMessage() const override;

 private:
  struct Record;
  void BuildMessage() const;
  std::unique_ptr<Record> record_;
};

// The class name of a file error as log lines print it: "FileNotFoundError" and the other
// named kinds of failure, "FileIOError" for any other.
std::string DescribeFileError(const FileIOError& error);
// Inside a catch block: the same name of the exception being handled, "Unspecified" when it
// is no file error (or none is being handled).
std::string DescribeCurrentFileError();

#define TVK_FILE_ERROR(Name)              \
  struct Name : FileIOError {             \
    using FileIOError::FileIOError;       \
    ~Name() override;                     \
  }

TVK_FILE_ERROR(FileNotFoundError);
TVK_FILE_ERROR(FilePermissionError);
TVK_FILE_ERROR(DirectoryNotFoundError);
TVK_FILE_ERROR(FileResourceError);
TVK_FILE_ERROR(FileLockError);
TVK_FILE_ERROR(FileExistsError);
TVK_FILE_ERROR(FileDiskFullError);
TVK_FILE_ERROR(FileSeekError);
TVK_FILE_ERROR(EmptyFileLocationError);
TVK_FILE_ERROR(FileFoundError);
TVK_FILE_ERROR(DirectoryFoundError);
TVK_FILE_ERROR(FileCreateFailed);
TVK_FILE_ERROR(DirectoryCreateFailed);
TVK_FILE_ERROR(FileMoveError);
TVK_FILE_ERROR(InvalidStats);
TVK_FILE_ERROR(InvalidFileLocation);
TVK_FILE_ERROR(RootHasNoParent);
TVK_FILE_ERROR(CreateUniqueFileLocationFailed);
TVK_FILE_ERROR(FileItemError);
TVK_FILE_ERROR(FileNotOpenError);
TVK_FILE_ERROR(EndOfFileError);
TVK_FILE_ERROR(DiskFullError);
TVK_FILE_ERROR(FileBusyError);
TVK_FILE_ERROR(FileCopyError);
TVK_FILE_ERROR(MoveAcrossVolumes);

#undef TVK_FILE_ERROR

// A file name the file layer cannot use; it carries nothing.
struct BadFileNameError : DebuggableException {};

// "Error 0x{code in hex}%: {C library text}", or "Unknown" for the text when there is none.
std::string FormatSystemError(int code);
// The same text in the C locale's words, into `buffer` (cut to fit, NUL-terminated); answers
// its length. Allocates nothing and takes no lock, so a forked child may call it.
std::size_t FormatSystemErrorInto(int code, char* buffer, std::size_t size) noexcept;

// Hears about retried file operations: a success after the first attempt, and the failure
// that ends the retries. A base object reports nothing.
class FileRetryLog {
 public:
  virtual void RetryWarning(UText operation, const FileLocation& location, const FileLocation* second,
                            int attempt);
  virtual void RetryError(UText operation, const FileLocation& location, const FileLocation* second,
                          int attempt);
};
