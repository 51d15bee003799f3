// Queued bytes first, then the source.
#include "data/streams/push_back_data_reader.h"

#include <algorithm>
#include <cstring>

void PushBackDataReader::Rewind() {
  source_.Rewind();
  queue_.Consume(queue_.Size());
}

void PushBackDataReader::TakeQueued(MutableUText& buffer) {
  const std::size_t n = std::min(queue_.Size(), buffer.Length());
  if (n == 0) return;
  std::memcpy(buffer.begin, queue_.Content().begin, n);
  buffer.begin += n;
  queue_.Consume(n);
}

void PushBackDataReader::ReadSome(MutableUText& buffer) {
  const bool drained = queue_.Size() < buffer.Length() || queue_.Size() == 0;
  TakeQueued(buffer);
  if (drained) source_.ReadSome(buffer);
}

void PushBackDataReader::ReadExactly(MutableUText buffer) {
  TakeQueued(buffer);
  if (!buffer.IsEmpty()) source_.ReadExactly(buffer);
}

void PushBackDataReader::PushBack(UText bytes) {
  if (bytes.IsEmpty()) return;
  if (bytes.Length() > kCapacity - queue_.Size()) throw PushBackBufferOverflow();
  queue_.Append(bytes);
}
