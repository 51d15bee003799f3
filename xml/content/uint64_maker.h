// Uint64Maker: the DataReceiver that reads a header value as an unsigned 64-bit decimal
// number. Blanks are skipped; a value with any other byte, without digits or too large for
// 64 bits leaves the target at 0. It never throws.
#pragma once

#include <cstdint>

#include "platform/streams/data_receiver.h"

class Uint64Maker : public DataReceiver {
 public:
  // The value of a whole decimal text (0 when it is not one), and whether it was one.
  static bool Parse(UText text, std::uint64_t& value);

  Uint64Maker& SetTarget(std::uint64_t* target) {
    target_ = target;
    return *this;
  }
  void Begin() override;
  void Receive(UText bytes) override;
  void End() override;
  // Whether the value last ended had digits and nothing else wrong.
  bool Valid() const { return digitSeen_ && !failed_; }

 private:
  std::uint64_t* target_ = nullptr;
  std::uint64_t value_ = 0;
  bool digitSeen_ = false;
  bool failed_ = false;
};
