// Reading and writing paths: an open descriptor bound to the location it was opened from.
// Descriptors are opened close-on-exec; files are created with mode 0666 before the umask.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "platform/files/file_layer_openers.h"
#include "platform/files/file_location.h"

class FileRetryLog;

namespace UnixPlatform {

class FileReadingPath {
 public:
  FileReadingPath() = default;
  FileReadingPath(const FileReadingPath&) = delete;
  FileReadingPath& operator=(const FileReadingPath&) = delete;
  virtual ~FileReadingPath();

  TVK_FILE_LAYER_OPENERS
  // Opens the location read-only; the location is kept even when opening fails. The open never
  // waits: a FIFO or a socket is refused (FileIOError, EINVAL) rather than read.
  virtual void Open(const FileLocation& location);
  // The same for readers of a file's contents: the open never waits (a FIFO or a device put in
  // the file's place would hang the reader), and anything but a regular file is refused after
  // the open, on the descriptor itself: DirectoryFoundError for a folder, FileIOError else.
  // With `expected` (a status read before), a file that is no longer the same device and
  // inode is refused too (FileIOError, ESTALE): it was swapped after it was looked at.
  void OpenRegularFile(const FileLocation& location, const struct stat64* expected = nullptr);
  // The same for a file that a selection looked at without following links: a link now at the
  // final name is refused (FileIOError, ELOOP) rather than followed, and so is any file that is
  // not the device and inode of `selected`.
  void OpenSelectedFile(const FileLocation& location, const struct stat64& selected);

 public:
  bool IsOpen() const { return descriptor != -1; }
  void Close();
  // The file's length, leaving the offset in place; all ones for a file that cannot seek
  // to its end (and from then on).
  uint64_t Size();
  void Sync();
  void SyncWithRetries(const FileLocation& logged, FileRetryLog& log);
  // Makes the file exactly `size` bytes long (new bytes are zero).
  void SetSize(uint64_t size);

  FileLocation location;
  int descriptor = -1;
  bool sizeUnavailable = false;

 private:
  void OpenRegularWith(const FileLocation& where, int extraFlags, const struct stat64* expected);
};

class FileWritingPath : public FileReadingPath {
 public:
  enum class Mode { OpenExisting, CreateNew, OpenOrCreate, CreateOrTruncate };

  FileWritingPath() = default;
  ~FileWritingPath() override;

  TVK_FILE_LAYER_OPENERS
  FileWritingPath(const FileLocation& location, Mode mode);
  void OpenExisting(const FileLocation& where);
  // Exclusive creation; FileExistsError when something is there (a symbolic link included).
  void CreateNew(const FileLocation& where);
  void OpenOrCreate(const FileLocation& where);
  void CreateOrTruncate(const FileLocation& where);
  // Takes a descriptor opened elsewhere (openat) for `where`; the path closes it.
  void Adopt(const FileLocation& where, int fd);

 private:
  void OpenWith(const FileLocation& where, int flags);
};

}  // namespace UnixPlatform

// System calls repeated while a signal interrupts them.
int Open64RetryingEintr(const char* path, int flags, unsigned mode);
void CloseRetryingEintr(int descriptor);
// Writes every byte, going on after interruptions; false (errno set) when a write fails.
bool WriteAllRetryingEintr(int descriptor, const char* bytes, std::size_t length);
int FcntlRetryingEintr(int descriptor, int command, long argument);
