// Comparing two files chunk by chunk through their own reading loops. The chunks of the two
// loops need not line up: each side keeps its place in its current chunk.
#include "data/system/same_content.h"

#include <algorithm>
#include <cstring>

#include "data/files/file_reading_loop.h"
#include "platform/files/file_status.h"
#include "platform/files/stored_door.h"

namespace {

constexpr std::size_t kBufferSize = 2048;

bool CompareOpenFiles(const FileLocation& a, const FileLocation& b, std::uint64_t size) {
  UnixPlatform::FileReadingPath pathA, pathB;
  StoredDoor::OpenByPath(a, pathA);
  StoredDoor::OpenByPath(b, pathB);
  char bufferA[kBufferSize], bufferB[kBufferSize];
  FileReadingLoop loopA(MutableUText(bufferA, kBufferSize), pathA, 0, size);
  FileReadingLoop loopB(MutableUText(bufferB, kBufferSize), pathB, 0, size);
  UText chunkA = loopA.Chunk(), chunkB = loopB.Chunk();
  while (loopA.Remaining() != 0 && loopB.Remaining() != 0) {
    std::size_t n = std::min(chunkA.Length(), chunkB.Length());
    if (std::memcmp(chunkA.begin, chunkB.begin, n) != 0) return false;
    chunkA.begin += n;
    chunkB.begin += n;
    if (chunkA.IsEmpty()) {
      loopA.Consume();
      chunkA = loopA.Chunk();
    }
    if (chunkB.IsEmpty()) {
      loopB.Consume();
      chunkB = loopB.Chunk();
    }
  }
  return loopA.Remaining() == 0 && loopB.Remaining() == 0;
}

}  // namespace

bool FilesHaveSameContent(const FileLocation& a, const FileLocation& b) {
  try {
    FileStatus statusA, statusB;
    FileStatus::LStat(statusA, a);
    FileStatus::LStat(statusB, b);
    const bool absentA = statusA.kind == FileStatus::Absent, absentB = statusB.kind == FileStatus::Absent;
    if (absentA || absentB) return absentA && absentB;
    if (statusA.target.st_size != statusB.target.st_size) return false;
    if (statusA.target.st_size == 0) return true;
    return CompareOpenFiles(a, b, static_cast<std::uint64_t>(statusA.target.st_size));
  } catch (...) {
    return false;
  }
}
