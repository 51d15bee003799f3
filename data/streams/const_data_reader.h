// ConstDataReader: the DataReader over a range of memory that the caller keeps alive; it can
// be rewound and read again any number of times.
#pragma once

#include <string>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/streams/data_reader.h"

// Fewer bytes remain than a read needs.
struct NoMoreData : DebuggableException {};

class ConstDataReader : public DataReader {
 public:
  explicit ConstDataReader(UText bytes) : current_(bytes.begin), end_(bytes.end), start_(bytes.begin) {}
  // The reader does not own its bytes: a temporary string would be gone before the first read.
  explicit ConstDataReader(std::string&&) = delete;
  explicit ConstDataReader(const char* text) : ConstDataReader(UText(text)) {}

  void Rewind() override { current_ = start_; }
  bool AtEnd() override { return current_ >= end_; }
  void ReadSome(MutableUText& buffer) override;
  // NoMoreData, with nothing changed, when fewer bytes remain than `buffer` holds.
  void ReadExactly(MutableUText buffer) override;

  std::size_t Remaining() const { return current_ < end_ ? static_cast<std::size_t>(end_ - current_) : 0; }

 private:
  const char* current_;
  const char* end_;
  const char* start_;
};
