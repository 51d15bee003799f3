// Fixed byte buffers inside their owners, and BufferFiller, the DataReceiver that copies a
// header value into one of them through a DataFilter. What does not fit is dropped, so a
// value longer than its buffer keeps its first bytes without an error.
#pragma once

#include <cstddef>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/memory/data_filter.h"
#include "platform/streams/data_receiver.h"

// A filler received bytes before its owner bound it to a buffer and a filter.
struct NullBufferFiller : DebuggableException {};

// {write position, end, start} over storage the owner provides.
struct BufferRecord {
  char* write = nullptr;
  char* end = nullptr;
  char* start = nullptr;

  void Clear() { write = start; }
  UText Text() const { return UText(start, write); }
  bool IsEmpty() const { return write == start; }
};

template <std::size_t N>
struct InlineBuffer : BufferRecord {
  InlineBuffer() {
    start = write = bytes;
    end = bytes + N;
  }
  InlineBuffer(const InlineBuffer&) = delete;
  InlineBuffer& operator=(const InlineBuffer&) = delete;

  char bytes[N];
};

class BufferFiller : public DataReceiver {
 public:
  void Bind(BufferRecord& record, DataFilter& filter) {
    record_ = &record;
    filter_ = &filter;
  }

  void Begin() override {
    if (record_) record_->Clear();
  }
  void Receive(UText bytes) override {
    if (!record_ || !filter_) throw NullBufferFiller();
    MutableUText room(record_->write, record_->end);
    DataFilter::Feed(*filter_, bytes, room);
    record_->write = room.begin;
  }
  void End() override {
    record_ = nullptr;
    filter_ = nullptr;
  }

  // The filter that copies as many bytes as fit.
  static DataFilter& PlainCopy();

 private:
  BufferRecord* record_ = nullptr;
  DataFilter* filter_ = nullptr;
};
