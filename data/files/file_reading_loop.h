// FileReadingLoop: reads a byte window of an open file in chunks through the caller's buffer.
// The window is fixed when the loop starts: a file that grows is read only that far, and one
// that shrinks (or a window past its end) fails at the first chunk that cannot be read.
//   for (FileReadingLoop loop(buffer, path, start); loop.Remaining() != 0; loop.Consume()) use(loop.Chunk());
#pragma once

#include <cstdint>

#include "data/streams/line_receiver.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_streams.h"

struct FileReadingLoopEndOfFileError : DebuggableException {};

class FileReadingLoop {
 public:
  explicit FileReadingLoop(MutableUText buffer) : buffer_(buffer) {}
  // From `start` to the size the path reports now.
  FileReadingLoop(MutableUText buffer, UnixPlatform::FileReadingPath& path, std::uint64_t start);
  FileReadingLoop(MutableUText buffer, UnixPlatform::FileReadingPath& path, std::uint64_t start, std::uint64_t end);
  FileReadingLoop(MutableUText buffer, UnixPlatform::FileReadingPath& path, OffsetRange window)
      : FileReadingLoop(buffer, path, window.start, window.end) {}
  FileReadingLoop(const FileReadingLoop&) = delete;
  FileReadingLoop& operator=(const FileReadingLoop&) = delete;

  // The bytes read last; valid until the next Consume.
  UText Chunk() const { return chunk_; }
  std::uint64_t Remaining() const { return remaining_; }
  // The caller is done with the chunk: the next one is read while bytes of the window remain.
  void Consume();

 private:
  void Start(UnixPlatform::FileReadingPath& path, std::uint64_t start, std::uint64_t end);
  void Refill();

  MutableUText buffer_;
  FileReader reader_;
  UText chunk_;
  std::uint64_t remaining_ = 0;
  bool openEnded_ = false;  // the path could not tell its size: the window ends with the data
};
