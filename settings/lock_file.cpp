// Taking a lock file: both files are opened (owner-only, never through a symbolic link),
// the ".write" record lock is requested without blocking, then ".read" is probed until no
// other process holds a lock on it. Waiting is by repeated attempts within the limit, with a
// short pause, growing, between them so that a wait does not keep a processor busy.
#include "settings/lock_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <utility>

#include "platform/files/file_error.h"
#include "platform/files/file_paths.h"
#include "platform/files/raise_file_error.h"
#include "platform/files/storage_locations.h"
#include "platform/files/stored_door.h"
#include "platform/files/stored_inventory.h"
#include "platform/threads/sleep.h"
#include "settings/location_suffix.h"

namespace {

// Never waits on a FIFO or a device swapped in at the path: what opens is checked after.
constexpr int kLockFileFlags = O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
constexpr unsigned kLockFileMode = 0600;

[[noreturn]] void RaiseOpenFailure(const FileLocation& location, int error) {
  errno = error;
  std::perror("OpenError");
  switch (error) {
    case EPERM:
    case EACCES:
      throw FilePermissionError(location, error);
    case ENOENT:
      throw FileNotFoundError(location, error);
    case EAGAIN:
      throw FileLockError(location, error);
    case ENOMEM:
    case ENFILE:
    case EMFILE:
      throw FileResourceError(location, error);
    case ENOTDIR:
    case ENAMETOOLONG:
      throw DirectoryNotFoundError(location, error);
    default:
      throw FileIOError(location, error);
  }
}

[[noreturn]] void RaiseLockFailure(const FileLocation& location, int error) {
  errno = error;
  std::perror("LockError");
  throw FileIOError(location, error);
}

// A lock is only ever held on a regular file: the rule sets anything else aside before, and
// one swapped in since is refused here. The door opens it by its row (the single-instance lock,
// the shared records' locks), never through a link and never waiting.
int OpenLockFile(const std::optional<StoredRow>& row, const FileLocation& location) {
  const int descriptor = row ? StoredDoor::OpenDescriptor(*row, location, kLockFileFlags, kLockFileMode)
                             : StoredDoor::OpenDescriptor(location, kLockFileFlags, kLockFileMode);
  if (descriptor == -1) {
    const int error = errno;
    if (error == EINVAL) throw LockFileNotRegular(location, error);
    RaiseOpenFailure(location, error);
  }
  return descriptor;
}

struct flock64 WholeFile(short type) {
  struct flock64 lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  return lock;
}

bool IsBusy(int error) { return error == EAGAIN || error == EACCES; }

// The pause before the next attempt: 1 ms at first, doubling to at most 16 ms.
class RetryPause {
 public:
  void Wait() {
    SleepMilliseconds(milliseconds_);
    if (milliseconds_ < 16) milliseconds_ *= 2;
  }

 private:
  unsigned milliseconds_ = 1;
};

// Whole seconds, as the wall clock gives them.
std::int64_t NowMicroseconds() { return static_cast<std::int64_t>(std::time(nullptr)) * 1000000; }

// The wait window, both ends included; no limit never closes it.
class WaitWindow {
 public:
  explicit WaitWindow(std::int64_t limit) : limit_(limit), start_(limit == LockFile::kNoLimit ? 0 : NowMicroseconds()) {}
  bool Open() const {
    if (limit_ == LockFile::kNoLimit) return true;
    const std::int64_t now = NowMicroseconds();
    return now >= start_ && (now - start_) <= limit_;
  }

 private:
  std::int64_t limit_;
  std::int64_t start_;
};

LockFile::PathCheck Check(LockFile::PathState state, long holder = 0, int error = 0, FileLocation aside = {}) {
  LockFile::PathCheck check;
  check.state = state;
  check.holder = holder;
  check.error = error;
  check.aside = std::move(aside);
  return check;
}

}  // namespace

LockFile::LockFile(const FileLocation& location, std::int64_t waitLimit, const LockRows& rows)
    : location_(location), rows_(rows) {
  Acquire(waitLimit);
}

LockFile::~LockFile() {
  try {
    Release();
  } catch (...) {
  }
  if (descriptor_ != -1) CloseRetryingEintr(descriptor_);
}

bool LockFile::Acquire(std::int64_t waitLimit) {
  if (descriptor_ != -1) return true;
  const FileLocation writeLocation = LocationWithSuffix(location_, ".write");
  const FileLocation readLocation = LocationWithSuffix(location_, ".read");
  const int writeDescriptor = OpenLockFile(rows_.write, writeLocation);
  int readDescriptor = -1;
  try {
    readDescriptor = OpenLockFile(rows_.read, readLocation);
  } catch (...) {
    CloseRetryingEintr(writeDescriptor);
    throw;
  }
  auto giveUp = [&] {
    CloseRetryingEintr(readDescriptor);
    CloseRetryingEintr(writeDescriptor);
  };
  const WaitWindow window(waitLimit);
  const bool unlimited = waitLimit == kNoLimit;
  RetryPause pause;

  struct flock64 writeLock = WholeFile(F_WRLCK);
  while (FcntlRetryingEintr(writeDescriptor, F_SETLK64, reinterpret_cast<long>(&writeLock)) == -1) {
    const int error = errno;
    if (!unlimited && !window.Open()) {
      giveUp();
      return false;
    }
    if (!IsBusy(error)) {
      giveUp();
      RaiseLockFailure(writeLocation, error);
    }
    pause.Wait();
    writeLock = WholeFile(F_WRLCK);
  }

  for (;;) {
    struct flock64 probe = WholeFile(F_WRLCK);
    if (FcntlRetryingEintr(readDescriptor, F_GETLK64, reinterpret_cast<long>(&probe)) == -1) {
      const int error = errno;
      if (error == EAGAIN || (error == EACCES && window.Open())) {
        pause.Wait();
        continue;
      }
      giveUp();
      if (error == EACCES) return false;
      RaiseLockFailure(readLocation, error);
    }
    if (probe.l_type == F_UNLCK) break;
    if (!window.Open()) {
      giveUp();
      return false;
    }
    pause.Wait();
  }

  if (FcntlRetryingEintr(writeDescriptor, F_SETFD, FD_CLOEXEC) == -1) {
    const int error = errno;
    giveUp();
    RaiseLockFailure(writeLocation, error);
  }
  CloseRetryingEintr(readDescriptor);
  descriptor_ = writeDescriptor;
  return true;
}

void LockFile::Release() {
  if (descriptor_ == -1) return;
  const int descriptor = descriptor_;
  descriptor_ = -1;
  struct flock64 unlock = WholeFile(F_UNLCK);
  while (FcntlRetryingEintr(descriptor, F_SETLK64, reinterpret_cast<long>(&unlock)) == -1) {
    const int error = errno;
    if (IsBusy(error)) {
      unlock = WholeFile(F_UNLCK);
      continue;
    }
    CloseRetryingEintr(descriptor);
    RaiseLockFailure(LocationWithSuffix(location_, ".write"), error);
  }
  CloseRetryingEintr(descriptor);
}

bool LockFile::LockLocation(const FileLocation& location, std::int64_t waitLimit) {
  if (location_.Compare(location) != 0) {
    Release();
    location_ = location;
  }
  return Acquire(waitLimit);
}

// By descriptor, never by path: ".write" is the file the lock is held on, and ".read" is
// opened without following a link, so a link swapped in under either name changes nothing
// else.
void LockFile::RestrictModes() {
  if (descriptor_ == -1) return;
  if (::fchmod(descriptor_, kLockFileMode) != 0) RaiseFileError(LocationWithSuffix(location_, ".write"), errno);
  const FileLocation readLocation = LocationWithSuffix(location_, ".read");
  const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK;
  const int readDescriptor = rows_.read ? StoredDoor::OpenDescriptor(*rows_.read, readLocation, flags)
                                        : StoredDoor::OpenDescriptor(readLocation, flags);
  if (readDescriptor == -1) RaiseFileError(readLocation, errno);
  const int error = ::fchmod(readDescriptor, kLockFileMode) != 0 ? errno : 0;
  CloseRetryingEintr(readDescriptor);
  RaiseFileError(readLocation, error);
}

LockFile::PathCheck LockFile::HoldAtPath() {
  if (descriptor_ == -1) return {};
  struct stat64 held{}, atPath{};
  if (::fstat64(descriptor_, &held) != 0) return Check(PathState::Failed, 0, errno);
  const FileLocation writeLocation = LocationWithSuffix(location_, ".write");
  if (::lstat64(writeLocation.NativePath().c_str(), &atPath) == 0) {
    if (atPath.st_dev == held.st_dev && atPath.st_ino == held.st_ino) return Check(PathState::AtPath);
  } else if (errno != ENOENT) {
    return Check(PathState::Failed, 0, errno);
  }
  // The rule of the start: a link, FIFO, socket, device or folder at either path is no file
  // anyone may lock there. It is kept aside for whoever made it, and a file of the lock's own
  // made in its place.
  FileLocation aside, readAside;
  try {
    aside = StoredInventory::SetAsideUnusable(writeLocation, StoredKind::LockFile);
    readAside = StoredInventory::SetAsideUnusable(LocationWithSuffix(location_, ".read"), StoredKind::LockFile);
  } catch (const FileIOError& error) {
    return Check(PathState::Failed, 0, error.Code());
  }
  const int old = descriptor_;
  descriptor_ = -1;
  bool taken = false;
  try {
    taken = Acquire(0);
  } catch (const FileIOError& error) {
    descriptor_ = old;
    return Check(PathState::Failed, 0, error.Code());
  }
  if (!taken) {
    descriptor_ = old;
    // The probe's descriptor is of another file than the one held: closing it drops nothing.
    long holder = 0;
    try {
      holder = WriteLockHolder(location_, rows_);
    } catch (const FileIOError& error) {
      return Check(PathState::Failed, 0, error.Code());
    }
    return Check(holder != 0 ? PathState::HeldByOther : PathState::Busy, holder);
  }
  CloseRetryingEintr(old);
  LockFile::PathCheck retaken = Check(PathState::Retaken, 0, 0, aside);
  retaken.readAside = readAside;
  return retaken;
}

bool LockFile::IsWriteLockHeld(const FileLocation& location, const LockRows& rows) {
  return WriteLockHolder(location, rows) != 0;
}

long LockFile::WriteLockHolder(const FileLocation& location, const LockRows& rows) {
  const FileLocation writeLocation = LocationWithSuffix(location, ".write");
  const int descriptor = OpenLockFile(rows.write, writeLocation);
  struct flock64 probe = WholeFile(F_RDLCK);
  const int result = FcntlRetryingEintr(descriptor, F_GETLK64, reinterpret_cast<long>(&probe));
  const int error = errno;
  CloseRetryingEintr(descriptor);
  if (result == -1) RaiseLockFailure(writeLocation, error);
  if (probe.l_type == F_UNLCK) return 0;
  // A holder the probe cannot name (another namespace) still holds the lock.
  return probe.l_pid > 0 ? static_cast<long>(probe.l_pid) : -1;
}

FileLocation LockFile::StorageFolderLocation() { return StorageLocations::RequireStorageLocation(); }
