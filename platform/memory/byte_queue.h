// ByteQueue: bytes queued in caller-given storage, always starting at the storage's start;
// the sender appends at the end and drops what it has sent from the front.
#pragma once

#include <cstring>

#include "platform/text_range.h"

class ByteQueue {
 public:
  explicit ByteQueue(MutableUText storage) : start_(storage.begin), end_(storage.begin), limit_(storage.end) {}

  UText Content() const { return UText(start_, static_cast<const char*>(end_)); }
  std::size_t Size() const { return static_cast<std::size_t>(end_ - start_); }
  // Copies what fits of `bytes`; returns the rest.
  UText Append(UText bytes) {
    MutableUText room(end_, limit_);
    UTextCopyInto(room, bytes);
    end_ = room.begin;
    return bytes;
  }
  // Drops the first n bytes (all of them when n is larger) and moves the rest to the start.
  void Consume(std::size_t n) {
    if (n == 0) return;
    if (n >= Size()) {
      end_ = start_;
      return;
    }
    const std::size_t rest = Size() - n;
    std::memmove(start_, start_ + n, rest);
    end_ = start_ + rest;
  }

 private:
  char* start_;
  char* end_;
  char* limit_;
};
