// IntegerMaker: the DataReceiver that reads a header value as an unsigned 32-bit decimal
// number into a field of its owner's record. Blanks are skipped anywhere; any other byte or
// an overflow leaves the field as it was. It never throws.
#pragma once

#include <cstdint>

#include "platform/streams/data_receiver.h"

class IntegerMaker : public DataReceiver {
 public:
  IntegerMaker& SetTarget(std::uint32_t* target) {
    target_ = target;
    return *this;
  }
  void ClearTarget() { target_ = nullptr; }

  void Begin() override;
  void Receive(UText bytes) override;
  void End() override;

  // After End: whether at least one digit and nothing else but blanks arrived, within range.
  bool HasValue() const { return digitSeen_ && !failed_; }
  std::uint32_t Value() const { return value_; }

 private:
  bool digitSeen_ = false;
  bool failed_ = false;
  std::uint32_t value_ = 0;
  std::uint32_t* target_ = nullptr;
};
