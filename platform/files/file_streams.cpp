// Positioned reads and writes on shared descriptors.
#include "platform/files/file_streams.h"

#include <unistd.h>

#include <cerrno>

#include "platform/files/file_error.h"
#include "platform/files/raise_file_error.h"

FileReader::FileReader(UnixPlatform::FileReadingPath& path, uint64_t start) { Open(path, start); }

void FileReader::Open(UnixPlatform::FileReadingPath& bound, uint64_t start) {
  uint64_t length = bound.Size();
  path = &bound;
  position = start;
  size = length;
  peeked = 0;
  ended = false;
}

bool FileReader::HasMore() {
  if (!path->sizeUnavailable) return position < size;
  if (ended) return false;
  if (::lseek64(path->descriptor, static_cast<off64_t>(position), SEEK_SET) != -1 &&
      ::read(path->descriptor, &peekByte, 1) == 1) {
    peeked = 1;
    return true;
  }
  ended = true;
  return peeked != 0;
}

std::size_t FileReader::ReadAt(MutableUText buffer) {
  peeked = 0;
  if (::lseek64(path->descriptor, static_cast<off64_t>(position), SEEK_SET) == -1)
    RaiseReaderError(path->location, errno);
  ssize_t got;
  do {
    got = ::read(path->descriptor, buffer.begin, buffer.Length());
  } while (got < 0 && errno == EINTR);
  if (got < 0) RaiseReaderError(path->location, errno);
  // Nothing where bytes were asked for: the file is shorter now than when it was measured,
  // and it ends here, so readers looping on HasMore stop.
  if (got == 0 && !buffer.IsEmpty()) {
    size = position;
    ended = true;
  }
  position += static_cast<uint64_t>(got);
  return static_cast<std::size_t>(got);
}

void FileReader::ReadSome(MutableUText& buffer) { buffer.begin += ReadAt(buffer); }

void FileReader::ReadExactly(MutableUText buffer) {
  if (buffer.IsEmpty()) return;
  if (ReadAt(buffer) < buffer.Length()) RaiseReaderError(path->location, kEndOfFileCode);
}

FileWriter::FileWriter(UnixPlatform::FileWritingPath& path) : path_(&path), position_(path.Size()) {}

FileWriter::FileWriter(UnixPlatform::FileWritingPath& path, uint64_t position) : path_(&path), position_(position) {}

void FileWriter::Open(UnixPlatform::FileWritingPath& path, uint64_t position) {
  path_ = &path;
  position_ = position;
}

void FileWriter::WriteBytes(UText bytes) {
  while (!bytes.IsEmpty()) {
    if (::lseek64(path_->descriptor, static_cast<off64_t>(position_), SEEK_SET) == -1)
      RaisePositionedWritingError(path_->location, errno);
    ssize_t put = ::write(path_->descriptor, bytes.begin, bytes.Length());
    if (put < 0) {
      if (errno == EINTR) continue;
      RaisePositionedWritingError(path_->location, errno);
    }
    position_ += static_cast<uint64_t>(put);
    bytes.begin += put;
  }
}
