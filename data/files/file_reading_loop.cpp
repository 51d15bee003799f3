/*
 * Serves a byte range of a file one buffer at a time. Start opens the file and fills the first
 * chunk; after that each Consume subtracts the chunk just used and calls Refill, until remaining_
 * reaches 0.
 */
#include "data/files/file_reading_loop.h"

#include <algorithm>

namespace {
constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};
}

FileReadingLoop::FileReadingLoop(MutableUText buffer, UnixPlatform::FileReadingPath& path, std::uint64_t start)
    : buffer_(buffer) {
  Start(path, start, path.Size());
}

FileReadingLoop::FileReadingLoop(MutableUText buffer, UnixPlatform::FileReadingPath& path, std::uint64_t start,
                                 std::uint64_t end)
    : buffer_(buffer) {
  Start(path, start, end);
}

void FileReadingLoop::Start(UnixPlatform::FileReadingPath& path, std::uint64_t start, std::uint64_t end) {
  reader_.Open(path, start);
  // With no size to go by, the end is the largest 64-bit value and remaining_ is only an upper
  // bound; Refill sets it to 0 when the data ends.
  openEnded_ = end == kUnknownSize && path.sizeUnavailable;
  // A window that starts past its end cannot be read at all.
  if (start > end) throw FileReadingLoopEndOfFileError();
  remaining_ = end - start;
  if (remaining_ != 0) Refill();
}

void FileReadingLoop::Refill() {
  if (!reader_.HasMore()) {
    if (openEnded_) {
      remaining_ = 0;
      chunk_ = UText();
      return;
    }
    throw FileReadingLoopEndOfFileError();
  }
  // After two full 4096-byte chunks of a 10000-byte window, only 1808 bytes are asked for.
  MutableUText room(buffer_.begin, static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, buffer_.Length())));
  reader_.ReadSome(room);
  chunk_ = UText(buffer_.begin, room.begin);
  // A read that yields nothing while bytes are promised would never finish the window.
  if (chunk_.IsEmpty()) throw FileReadingLoopEndOfFileError();
}

void FileReadingLoop::Consume() {
  remaining_ -= chunk_.Length();
  chunk_ = UText();
  if (remaining_ != 0) Refill();
}
