// HexDecoder: hexadecimal text (pairs of 0-9, A-F, a-f, nothing else) to the bytes it spells,
// as a DataFilter stage; a digit whose partner has not arrived yet is held across calls.
#pragma once

#include <string>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/memory/data_filter.h"

struct InvalidHexDigit : DebuggableException {};

class HexDecoder : public DataFilter {
 public:
  void Clear() { pending_ = 0; }
  // InvalidHexDigit for a byte that is not a digit (after it has been taken).
  void Filter(UText& input, MutableUText& output) override;
  bool IsStreamEnd() override { return pending_ == 0; }
  // InvalidHexDigit when a digit is still pending (an odd number of digits).
  void Finish(MutableUText& output) override;

 private:
  char pending_ = 0;
};

std::string HexDecodeToString(UText text);
