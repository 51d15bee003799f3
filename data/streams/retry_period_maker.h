// ActionRetryPeriodMaker reads a retry delay such as "2 hours" or "1 week" (the value of an
// action's "action-retry-delay" header) into microseconds. It never fails: an unknown unit
// gives 0, and bytes past the 32nd are dropped.
#pragma once

#include <cstdint>

#include "data/numerals/fixed_capacity_text.h"
#include "platform/streams/data_receiver.h"

class ActionRetryPeriodMaker : public DataReceiver {
 public:
  // The value that End writes; not owned.
  void SetTarget(std::int64_t* target) { target_ = target; }

  void Begin() override { text_.Clear(); }
  // Appends what fits, in lower case.
  void Receive(UText bytes) override;
  // Leading decimal digits times the unit that follows them (" day", " hours", ...), in
  // microseconds; a product past the largest signed 64-bit value stays at that value.
  void End() override;

 private:
  static std::int64_t Period(UText lowerCaseText);

  std::int64_t* target_ = nullptr;
  FixedCapacityText<32> text_;
};
