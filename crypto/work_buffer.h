// WorkBuffer: an output buffer that writes into storage its caller provides (usually an array
// on the caller's stack) and moves to an array of its own only when more room is needed, so
// signatures and RSA blocks of the usual key sizes are made without allocating.
#pragma once

#include <cstddef>
#include <memory>

#include "platform/text_range.h"

class WorkBuffer {
 public:
  // Uses `storage` unless `wantedCapacity` is larger; then an owned array of exactly that size.
  WorkBuffer(MutableUText storage, std::size_t wantedCapacity);
  explicit WorkBuffer(MutableUText storage);
  WorkBuffer(const WorkBuffer&) = delete;
  WorkBuffer& operator=(const WorkBuffer&) = delete;

  // At least `capacity` bytes of storage, keeping what was written.
  void Reserve(std::size_t capacity);

  std::size_t Capacity() const { return static_cast<std::size_t>(storageEnd_ - storageBegin_); }
  // The free room, from the write position to the end.
  MutableUText Room() const { return MutableUText(position_, end_); }
  unsigned char* Position() const { return reinterpret_cast<unsigned char*>(position_); }
  // Moves the write position past `count` bytes written into the room.
  void Advance(std::size_t count) { position_ += count; }
  UText Written() const { return UText(start_, position_); }
  // Forgets what was written.
  void Reset() { position_ = start_; }

 private:
  char* position_;
  char* end_;
  char* start_;
  std::unique_ptr<char[]> owned_;
  char* storageBegin_;
  char* storageEnd_;
};
