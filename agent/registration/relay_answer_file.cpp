#include "agent/registration/relay_answer_file.h"

#include <cstdint>
#include <exception>
#include <string>

#include "platform/files/stored_door.h"
#include "platform/threads/main_thread.h"

namespace {

std::uint64_t nextNumber = 0;

}  // namespace

RelayAnswerFile::RelayAnswerFile(StoredRow row)
    : row_(row), location_(StoredInventory::LocationOf(row, std::string(), std::to_string(nextNumber++))) {
  AssertMainThread();
  StoredDoor::Delete(row_, location_);
}

void RelayAnswerFile::Release() noexcept {
  if (location_.IsEmpty()) return;
  try {
    StoredDoor::Delete(row_, location_);
  } catch (const std::exception&) {
    // Told once by the door; the name comes again in a later life and is cleared then.
  }
  location_ = FileLocation();
}
