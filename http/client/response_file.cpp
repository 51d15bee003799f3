#include "http/client/response_file.h"

#include "platform/files/file_error.h"
#include "platform/files/stored_door.h"
#include "platform/files/written_file.h"

ResponseFile::ResponseFile(StoredRow row, const FileLocation& location) : row_(row), location_(location) {
  try {
    StoredDoor::OpenWritingByPath(location_, file_, StoredOpen::Truncate, 0600);
  } catch (const FileIOError&) {
    // Told by the door where the place takes no write; the answer is not lost to it.
    OpenMemory();
  }
}

ResponseFile::~ResponseFile() {
  if (!file_.IsOpen()) return;
  RemoveWrittenFile(row_, location_, file_.descriptor);
  try {
    file_.Close();
  } catch (const FileIOError&) {
    // Nothing of it is kept.
  }
}

FileLocation ResponseFile::Target() const {
  if (memory_) return memory_->Location();
  // The open file itself, whatever stands at its name by now.
  return FileLocation("/proc/self/fd/" + std::to_string(file_.descriptor));
}

FileLocation ResponseFile::Answer() {
  if (memory_ || AnonymousFile::OpenFailure(Target()) == 0) return Target();
  auto memory = std::make_unique<AnonymousFile>("response");
  if (memory->IsOpen() && memory->CopyFrom(file_.descriptor)) memory_ = std::move(memory);
  return Target();
}

bool ResponseFile::HoldInMemory() {
  if (memory_ || !file_.IsOpen()) return false;
  const int error = AnonymousFile::OpenFailure(Target(), true);
  if (error == 0 || !StoredDoor::IsUnwritable(error)) return false;
  StoredDoor::TellUnwritable(row_, location_, error);
  return OpenMemory();
}

bool ResponseFile::OpenMemory() {
  auto memory = std::make_unique<AnonymousFile>("response");
  if (!memory->IsOpen()) return false;
  memory_ = std::move(memory);
  return true;
}
