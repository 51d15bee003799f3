#include "platform/files/written_file.h"

#include <sys/stat.h>

#include "platform/files/stored_door.h"

void RemoveWrittenFile(StoredRow row, const FileLocation& location, int descriptor) {
  struct stat64 mine {};
  const bool known = descriptor >= 0 && ::fstat64(descriptor, &mine) == 0;
  struct stat64 now {};
  if (::lstat64(location.NativePath().c_str(), &now) != 0) return;
  const bool ours = known && now.st_dev == mine.st_dev && now.st_ino == mine.st_ino;
  // The writer's own file goes whatever its mode became; anything else at the name goes by the rule.
  if (!ours || !S_ISREG(now.st_mode)) StoredInventory::Prepare(row, location);
  if (::lstat64(location.NativePath().c_str(), &now) == 0 && S_ISREG(now.st_mode)) StoredDoor::Remove(row, location);
}
