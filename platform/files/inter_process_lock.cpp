// Whole-file record locks with the large-file form of F_SETLK.
#include "platform/files/inter_process_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/file_paths.h"
#include "platform/files/stored_door.h"

void InterProcessLock::Open(const FileLocation& path) {
  Close();
  held_ = false;
  const int fd = Open64RetryingEintr(path.NativePath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) throw InterProcessLockCreateError();
  fd_ = fd;
}

void InterProcessLock::Open(StoredRow row, const FileLocation& path) {
  Close();
  held_ = false;
  const int fd = StoredDoor::OpenDescriptor(row, path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) throw InterProcessLockCreateError();
  fd_ = fd;
}

bool InterProcessLock::SetWholeFileLock(short type) {
  struct flock64 request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  request.l_start = 0;
  request.l_len = 0;  // to the end, whatever the size
  int rc;
  do {
    rc = ::fcntl(fd_, F_SETLK64, &request);
  } while (rc == -1 && errno == EINTR);
  return rc == 0;
}

bool InterProcessLock::TryLock() {
  held_ = fd_ != -1 && SetWholeFileLock(F_WRLCK);
  return held_;
}

void InterProcessLock::Unlock() {
  if (!held_) return;
  held_ = !SetWholeFileLock(F_UNLCK);
}

void InterProcessLock::Close() noexcept {
  Unlock();
  if (fd_ != -1) CloseRetryingEintr(fd_);
  fd_ = -1;
  held_ = false;
}
