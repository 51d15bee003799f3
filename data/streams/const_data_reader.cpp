/*
 * Copies bytes from the current position into the caller's buffer and moves past them.
 */
#include "data/streams/const_data_reader.h"

#include <algorithm>
#include <cstring>

void ConstDataReader::ReadSome(MutableUText& buffer) {
  std::size_t n = std::min(Remaining(), buffer.Length());
  if (n == 0) return;
  std::memcpy(buffer.begin, current_, n);
  // The caller's buffer shrinks to its unfilled part: with 10 bytes wanted and 4 left, it still
  // spans 6.
  buffer.begin += n;
  current_ += n;
}

void ConstDataReader::ReadExactly(MutableUText buffer) {
  std::size_t n = buffer.Length();
  if (Remaining() < n) throw NoMoreData();
  if (n == 0) return;
  std::memcpy(buffer.begin, current_, n);
  current_ += n;
}
