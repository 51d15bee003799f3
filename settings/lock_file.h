// LockFile: a lock between processes kept in two files beside a chosen location, its path
// followed by ".write" and ".read". The holder has an exclusive record lock on ".write" and
// took it only once no other process held any lock on ".read". The lock belongs to the
// process: closing the ".write" descriptor, also by a crash, drops it; the files stay.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "platform/files/file_error.h"
#include "platform/files/file_location.h"
#include "platform/files/stored_inventory.h"

// What opened at a lock file's path is no regular file (a FIFO or device swapped in).
struct LockFileNotRegular : FileIOError {
  using FileIOError::FileIOError;
};

// The inventory rows of a lock's ".write" and ".read" files, which the door opens them by; a lock
// of no row (a test's own) is opened by its path.
struct LockRows {
  std::optional<StoredRow> write;
  std::optional<StoredRow> read;
};
// The agent's single-instance lock in the storage folder.
inline const LockRows kSingleInstanceLockRows{StoredRow::LockWrite, StoredRow::LockRead};
// The locks the products of one computer take before they change a shared record.
inline const LockRows kSharedRecordLockRows{StoredRow::CommonLockWrite, StoredRow::CommonLockRead};

class LockFile {
 public:
  // Microseconds; the largest value waits without limit.
  static constexpr std::int64_t kNoLimit = std::numeric_limits<std::int64_t>::max();

  // Not held, no location (the process-wide single-instance lock starts so).
  LockFile() = default;
  explicit LockFile(const LockRows& rows) : rows_(rows) {}
  // Acquires with the limit; when the limit passes the object simply holds no lock.
  LockFile(const FileLocation& location, std::int64_t waitLimit, const LockRows& rows = {});
  ~LockFile();
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;

  // True when held already, or taken; false when the wait limit passed. Open and lock
  // failures write "OpenError" or "LockError" to standard error and raise a file error.
  bool Acquire(std::int64_t waitLimit);
  void Release();
  // Moves to another location first (releasing the old lock) when it differs.
  bool LockLocation(const FileLocation& location, std::int64_t waitLimit);
  // Owner-only modes (0600) on both lock files while the lock is held.
  void RestrictModes();

  // What the file at the ".write" path is to the lock held, as HoldAtPath finds it.
  enum class PathState { NotHeld, AtPath, Retaken, HeldByOther, Busy, Failed };
  struct PathCheck {
    PathState state = PathState::NotHeld;
    long holder = 0;  // HeldByOther: the process holding the file now at the path (-1: unnamed)
    int error = 0;    // Failed: the system error
    FileLocation aside;      // Retaken: where what stood at the ".write" path (no regular file) was moved
    FileLocation readAside;  // Retaken: the same for the ".read" path
  };
  // Whether the lock held is on the file at the ".write" path. When that file was removed or
  // replaced, the file at the path (made anew when missing) is locked instead, within a second,
  // and the old lock dropped; what stands at either path and is no regular file (a symbolic
  // link, which the lock never follows, a FIFO, socket, device or folder) is moved aside first
  // by the stored-things rule and a new file made. While another process holds the file, or it
  // cannot be opened or locked, the old lock stays held.
  PathCheck HoldAtPath();

  bool IsHeld() const { return descriptor_ != -1; }
  const FileLocation& Location() const { return location_; }

  // Whether another process holds the write lock of `location`. Never ask it about a lock
  // this process holds: closing the probe's descriptor would drop that lock.
  static bool IsWriteLockHeld(const FileLocation& location, const LockRows& rows = {});
  // The process that holds the write lock of `location`, 0 when none does; raises as the
  // probe above.
  static long WriteLockHolder(const FileLocation& location, const LockRows& rows = {});
  // The storage folder, where the single-instance lock ".TVKClientRunning" lives.
  static FileLocation StorageFolderLocation();

 private:
  int descriptor_ = -1;
  FileLocation location_;
  LockRows rows_;
};
