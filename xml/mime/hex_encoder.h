// HexEncoder: the DataFilter that writes bytes as lower-case hexadecimal text, two digits per
// byte, high digit first. When the output has room for one character only, the low digit is
// held until the next call or Finish.
#pragma once

#include <string>

#include "platform/memory/data_filter.h"
#include "text/strings/auto_ustring.h"

class HexEncoder : public DataFilter {
 public:
  void Reset() { pending_ = 0; }
  void Filter(UText& input, MutableUText& output) override;
  bool IsStreamEnd() override { return pending_ == 0; }
  // Writes a held digit; DataOverflow when the output has no room for it.
  void Finish(MutableUText& output) override;

 private:
  char pending_ = 0;
};

std::string HexEncodeToString(UText bytes);
AutoUString<UTF8> HexEncodeToText(UText bytes);
