#include "platform/files/pending_files.h"

#include <atomic>
#include <string>

#include "platform/files/client_file_retry_log.h"
#include "platform/files/file_operations.h"
#include "platform/files/storage_locations.h"
#include "platform/threads/main_thread.h"

namespace {

std::atomic<std::uint64_t> nextNumber{0};

}  // namespace

FileLocation MakeUniqueDownloadName(UText base) {
  AssertMainThread();
  std::string name = "__";
  name.append(base.begin, base.Length());
  name += std::to_string(nextNumber.fetch_add(1));
  FileLocation location(StorageLocations::RequireStorageLocation(), UText(name));
  ForceNonexistence(location, DefaultFileRetryLog());
  return location;
}

PendingFileRecord::PendingFileRecord(PendingFileRecord&& other) noexcept : location_(std::move(other.location_)) {
  other.location_ = FileLocation();
}

PendingFileRecord& PendingFileRecord::operator=(PendingFileRecord&& other) noexcept {
  if (this != &other) {
    Release();
    location_ = std::move(other.location_);
    other.location_ = FileLocation();
  }
  return *this;
}

void PendingFileRecord::Release() noexcept {
  if (location_.IsEmpty()) return;
  AssertMainThread();
  try {
    ForceNonexistence(location_, DefaultFileRetryLog());
  } catch (...) {
    // The retry log has reported the final failure; nothing is left to do with the file.
  }
  location_ = FileLocation();
}
