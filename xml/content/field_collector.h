// FieldCollector: the DataReceiver that collects one header value into a string of bounded
// room, optionally through a decoding filter; bytes beyond the room are dropped.
#pragma once

#include <cstddef>
#include <string>

#include "platform/memory/data_filter.h"
#include "platform/streams/data_receiver.h"

class FieldCollector : public DataReceiver {
 public:
  // `filter` is reset by the caller; null copies the bytes.
  FieldCollector& Bind(std::string& target, std::size_t room, DataFilter* filter) {
    target_ = &target;
    room_ = room;
    filter_ = filter;
    return *this;
  }
  void Begin() override { target_->clear(); }
  void Receive(UText bytes) override;
  void End() override;

 private:
  void Append(const char* begin, const char* end);

  std::string* target_ = nullptr;
  std::size_t room_ = 0;
  DataFilter* filter_ = nullptr;
};
