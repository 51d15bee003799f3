#include "settings/memory_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "data/binary/binary_primitives.h"
#include "platform/files/action_paths.h"
#include "platform/files/file_error.h"
#include "platform/files/file_streams.h"
#include "platform/files/stored_door.h"

namespace {

// Made or emptied for writing: a stored file (an answer file's "__{id}.qtp") through its row, so
// that a link, FIFO or folder planted in its place goes aside by the rule and nothing outside the
// agent's folders is written; a path outside its folders is its caller's own (a test's scratch).
void OpenTruncated(const FileLocation& location, UnixPlatform::FileWritingPath& file) {
  StoredDoor::OpenWritingByPath(location, file, StoredOpen::Truncate);
}

void RemoveQuietly(const FileLocation& location) {
  try {
    if (const StoredEntry* entry = StoredDoor::RowNaming(location)) {
      StoredDoor::Delete(entry->row, location);
    } else {
      FileRetryLog quiet;
      ActionPaths::ForceNonexistence(location, quiet);
    }
  } catch (...) {
    // Left for the next writer, which truncates it.
  }
}

std::uint32_t Advanced(std::uint32_t position, std::size_t count) {
  if (count > std::numeric_limits<std::uint32_t>::max() - position) throw RequiredValueWouldOverflow();
  return position + static_cast<std::uint32_t>(count);
}

}  // namespace

MemoryFile::MemoryFile(const FileLocation& location, std::uint32_t capacity)
    : location_(location), capacity_(capacity == 0 ? 1 : capacity), buffer_(new char[capacity_]) {}

MemoryFile::~MemoryFile() {
  try {
    if (file_.IsOpen()) {
      if (kept_) file_.Sync();
      file_.Close();
    }
  } catch (...) {
  }
  if (!kept_ && written_) RemoveQuietly(location_);
}

// Closes and removes the file after a failure; the failure itself is what the caller sees.
void MemoryFile::Discard() {
  try {
    file_.Close();
  } catch (...) {
  }
  RemoveQuietly(location_);
}

// The bytes before the position, then the new ones: the file holds what a sequence of
// writes at the position leaves, also after a rewind.
void MemoryFile::MoveToDisk(UText bytes) {
  try {
    written_ = true;
    OpenTruncated(location_, file_);
    FileWriter writer(file_, 0);
    writer.WriteBytes(UText(buffer_.get(), position_));
    writer.WriteBytes(bytes);
  } catch (...) {
    Discard();
    throw;
  }
}

void MemoryFile::Write(UText bytes) {
  const std::uint32_t end = Advanced(position_, bytes.Length());
  if (file_.IsOpen()) {
    try {
      FileWriter writer(file_, position_);
      writer.WriteBytes(bytes);
    } catch (...) {
      Discard();
      throw;
    }
  } else if (bytes.Length() < capacity_ - std::min(position_, capacity_)) {
    if (!bytes.IsEmpty()) std::memcpy(buffer_.get() + position_, bytes.begin, bytes.Length());
  } else {
    MoveToDisk(bytes);
  }
  position_ = end;
  length_ = end;
}

void MemoryFile::Read(MutableUText& output) {
  if (!file_.IsOpen()) {
    if (position_ >= length_) throw EndOfFileError(location_, 0);
    const std::size_t room = static_cast<std::size_t>(output.end - output.begin);
    const std::size_t count = std::min<std::size_t>(length_ - position_, room);
    std::memcpy(output.begin, buffer_.get() + position_, count);
    output.begin += count;
    position_ += static_cast<std::uint32_t>(count);
    return;
  }
  FileReader reader(file_, position_);
  reader.ReadSome(output);
  if (reader.position > std::numeric_limits<std::uint32_t>::max()) throw RequiredValueWouldOverflow();
  position_ = static_cast<std::uint32_t>(reader.position);
}

void MemoryFile::Close() {
  kept_ = true;
  if (file_.IsOpen()) {
    file_.Sync();
    file_.Close();
    return;
  }
  try {
    OpenTruncated(location_, file_);
    FileWriter writer(file_, 0);
    writer.WriteBytes(UText(buffer_.get(), length_));
    file_.Sync();
    file_.Close();
  } catch (...) {
    Discard();
    throw;
  }
}
