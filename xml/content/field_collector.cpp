// Bounded collection of header values.
#include "xml/content/field_collector.h"

#include <algorithm>

void FieldCollector::Append(const char* begin, const char* end) {
  std::size_t left = room_ - std::min(room_, target_->size());
  target_->append(begin, std::min(left, static_cast<std::size_t>(end - begin)));
}

void FieldCollector::Receive(UText bytes) {
  if (!filter_) {
    Append(bytes.begin, bytes.end);
    return;
  }
  char buffer[256];
  while (!bytes.IsEmpty()) {
    MutableUText room(buffer, buffer + sizeof buffer);
    filter_->Filter(bytes, room);
    Append(buffer, room.begin);
  }
}

void FieldCollector::End() {
  if (!filter_) return;
  char buffer[16];
  MutableUText room(buffer, buffer + sizeof buffer);
  filter_->Finish(room);
  Append(buffer, room.begin);
}
