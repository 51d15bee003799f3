// InterProcessLock: an advisory write lock on a whole file, so that processes honouring the
// same lock (the compliance request directory and its outside requesters) never work in one
// place at once. A record lock of the system: it also ends when the descriptor closes or the
// process ends.
#pragma once

#include "platform/files/file_location.h"
#include "platform/files/stored_inventory.h"

// The lock file could not be created or opened; deliberately outside the failure hierarchy.
struct InterProcessLockCreateError {};

class InterProcessLock {
 public:
  InterProcessLock() = default;
  InterProcessLock(const InterProcessLock&) = delete;
  InterProcessLock& operator=(const InterProcessLock&) = delete;
  ~InterProcessLock() { Close(); }

  // Opens (creating it 0666 before the umask, never truncating) for reading and writing,
  // close-on-exec; the lock is not held yet.
  void Open(const FileLocation& path);
  // The same for a stored lock file, opened by the door through its row.
  void Open(StoredRow row, const FileLocation& path);
  // An exclusive lock over the whole file without waiting; false while another process has it.
  bool TryLock();
  // Releases a held lock; held stays true only when the release failed.
  void Unlock();
  // Unlock, then close the descriptor; raises nothing.
  void Close() noexcept;

  bool IsHeld() const { return held_; }
  int Descriptor() const { return fd_; }

 private:
  bool SetWholeFileLock(short type);

  int fd_ = -1;
  bool held_ = false;
};
