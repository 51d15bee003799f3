// Opening, sizing, synchronising and closing paths.
#include "platform/files/file_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "platform/files/file_error.h"
#include "platform/files/raise_file_error.h"
#include "platform/files/retry.h"
#include "platform/system_paths.h"

namespace UnixPlatform {
namespace {

// The kernel log may never be opened by location: reading it takes messages from others.
// Both the real one and the one under the root in use are refused.
// A link or another name that leads to it is refused by the opened file's identity, before
// anything is read.
struct KernelLog {
  KernelLog() {
    struct stat64 status;
    if (::stat64("/proc/kmsg", &status) == 0) {
      known = true;
      device = status.st_dev;
      inode = status.st_ino;
    }
  }
  FileLocation real{"/proc/kmsg"};
  FileLocation mapped{SystemPaths::Map("/proc/kmsg")};
  bool known = false;
  dev_t device = 0;
  ino64_t inode = 0;
  bool Is(const FileLocation& location) const {
    return location.Compare(real) == 0 || location.Compare(mapped) == 0;
  }
  bool Is(const struct stat64& status) const {
    return known && status.st_dev == device && status.st_ino == inode;
  }
};

const KernelLog& TheKernelLog() {
  static const KernelLog kernelLog;
  return kernelLog;
}

const KernelLog& kernelLogAtStartUp = TheKernelLog();

// Closes `fd` and refuses it when it is the kernel log under another name.
void RefuseKernelLogDescriptor(int fd, const FileLocation& location) {
  struct stat64 status;
  if (::fstat64(fd, &status) != 0 || !TheKernelLog().Is(status)) return;
  CloseRetryingEintr(fd);
  throw FileIOError(location, 0);
}

}  // namespace

FileReadingPath::~FileReadingPath() {
  if (descriptor != -1) {
    try {
      Close();
    } catch (...) {
    }
  }
}

void FileReadingPath::Open(const FileLocation& where) {
  location = where;
  if (kernelLogAtStartUp.Is(location)) throw FileIOError(location, 0);
  if (descriptor != -1) Close();
  std::string native = location.NativePath();
  // Never waiting: a FIFO put where a file was would hold the reader until someone writes.
  int fd = ::open64(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd == -1) RaiseReadingError(location, errno);
  RefuseKernelLogDescriptor(fd, location);
  struct stat64 status;
  if (::fstat64(fd, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))) {
    CloseRetryingEintr(fd);
    throw FileIOError(location, EINVAL);
  }
  // Reads of what was opened wait as usual.
  ::fcntl(fd, F_SETFL, 0);
  descriptor = fd;
}

void FileReadingPath::OpenRegularFile(const FileLocation& where, const struct stat64* expected) {
  OpenRegularWith(where, 0, expected);
}

void FileReadingPath::OpenSelectedFile(const FileLocation& where, const struct stat64& selected) {
  OpenRegularWith(where, O_NOFOLLOW, &selected);
}

void FileReadingPath::OpenRegularWith(const FileLocation& where, int extraFlags, const struct stat64* expected) {
  location = where;
  if (kernelLogAtStartUp.Is(location)) throw FileIOError(location, 0);
  if (descriptor != -1) Close();
  std::string native = location.NativePath();
  int fd = ::open64(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | extraFlags);
  if (fd == -1) {
    if (errno == ELOOP && (extraFlags & O_NOFOLLOW)) throw FileIOError(location, ELOOP);
    RaiseReadingError(location, errno);
  }
  struct stat64 status;
  if (::fstat64(fd, &status) != 0) {
    const int error = errno;
    CloseRetryingEintr(fd);
    RaiseReadingError(location, error);
  }
  if (!S_ISREG(status.st_mode)) {
    CloseRetryingEintr(fd);
    if (S_ISDIR(status.st_mode)) throw DirectoryFoundError(location, EISDIR);
    throw FileIOError(location, EINVAL);
  }
  if (TheKernelLog().Is(status)) {
    CloseRetryingEintr(fd);
    throw FileIOError(location, 0);
  }
  if (expected && (status.st_dev != expected->st_dev || status.st_ino != expected->st_ino)) {
    CloseRetryingEintr(fd);
    throw FileIOError(location, ESTALE);
  }
  descriptor = fd;
}

void FileReadingPath::Close() {
  if (descriptor == -1) return;
  int result = ::close(descriptor);
  int error = errno;
  descriptor = -1;
  if (result != 0) RaiseReadingError(location, error);
}

uint64_t FileReadingPath::Size() {
  constexpr uint64_t kUnknown = std::numeric_limits<uint64_t>::max();
  if (sizeUnavailable) return kUnknown;
  if (descriptor == -1) throw FileNotOpenError(location, 0);
  off64_t here = ::lseek64(descriptor, 0, SEEK_CUR);
  if (here == -1) {
    if (errno == EINVAL) {
      sizeUnavailable = true;
      return kUnknown;
    }
    RaiseReadingError(location, errno);
  }
  off64_t end = ::lseek64(descriptor, 0, SEEK_END);
  if (end == -1) {
    if (errno == EINVAL) {
      sizeUnavailable = true;
      return kUnknown;
    }
    RaiseReadingError(location, errno);
  }
  if (::lseek64(descriptor, here, SEEK_SET) == -1) RaiseReadingError(location, errno);
  return static_cast<uint64_t>(end);
}

void FileReadingPath::Sync() {
  if (::fsync(descriptor) != 0) RaiseWritingError(location, errno);
}

void FileReadingPath::SyncWithRetries(const FileLocation& logged, FileRetryLog& log) {
  RunWithRetries(RetrySchedule::Short, UText("FlushOnBrokenFilesystems"), logged, nullptr, log, [&] { Sync(); });
}

void FileReadingPath::SetSize(uint64_t size) {
  uint64_t current = Size();
  if (current < size) {
    if (::lseek64(descriptor, static_cast<off64_t>(size - 1), SEEK_SET) == -1) RaiseWritingError(location, errno);
    const char zero = 0;
    for (;;) {
      ssize_t written = ::write(descriptor, &zero, 1);
      if (written == 1) break;
      if (written < 0 && errno != EINTR) RaiseWritingError(location, errno);
    }
    return;
  }
  if (::ftruncate64(descriptor, static_cast<off64_t>(size)) != 0) RaiseWritingError(location, errno);
}

FileWritingPath::FileWritingPath(const FileLocation& where, Mode mode) {
  switch (mode) {
    case Mode::OpenExisting:
      OpenExisting(where);
      break;
    case Mode::CreateNew:
      CreateNew(where);
      break;
    case Mode::OpenOrCreate:
      OpenOrCreate(where);
      break;
    case Mode::CreateOrTruncate:
      CreateOrTruncate(where);
      break;
  }
}

FileWritingPath::~FileWritingPath() = default;

void FileWritingPath::OpenWith(const FileLocation& where, int flags) {
  if (descriptor != -1) Close();
  std::string native = where.NativePath();
  // Never waits in the open (a FIFO with no reader fails at once); what opens that is no regular
  // file is written as before, waiting as its kind does.
  int fd = ::open64(native.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
  // The path names what it opened, so later failures of writers name the file too.
  location = where;
  if (fd == -1) RaiseWritingError(location, errno);
  struct stat64 status {};
  if (::fstat64(fd, &status) == 0 && !S_ISREG(status.st_mode)) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  descriptor = fd;
}

void FileWritingPath::OpenExisting(const FileLocation& where) { OpenWith(where, O_RDWR); }
void FileWritingPath::CreateNew(const FileLocation& where) { OpenWith(where, O_RDWR | O_CREAT | O_EXCL); }
void FileWritingPath::OpenOrCreate(const FileLocation& where) { OpenWith(where, O_RDWR | O_CREAT); }
void FileWritingPath::CreateOrTruncate(const FileLocation& where) { OpenWith(where, O_RDWR | O_CREAT | O_TRUNC); }

void FileWritingPath::Adopt(const FileLocation& where, int fd) {
  if (descriptor != -1) Close();
  location = where;
  descriptor = fd;
}

}  // namespace UnixPlatform

int Open64RetryingEintr(const char* path, int flags, unsigned mode) {
  int result;
  do {
    result = ::open64(path, flags | O_CLOEXEC, mode);
  } while (result == -1 && errno == EINTR);
  return result;
}

bool WriteAllRetryingEintr(int descriptor, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(descriptor, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

void CloseRetryingEintr(int descriptor) {
  // Linux releases the descriptor even when close reports EINTR; closing it again could close
  // a descriptor another thread has just been given.
#if defined(__linux__)
  ::close(descriptor);
#else
  while (::close(descriptor) != 0 && errno == EINTR) {
  }
#endif
}

int FcntlRetryingEintr(int descriptor, int command, long argument) {
  int result;
  do {
    result = ::fcntl(descriptor, command, argument);
  } while (result == -1 && errno == EINTR);
  return result;
}
