/*
 * Pairs hexadecimal digits into bytes, with pending_ carrying a first digit until its partner
 * arrives; Finish rejects one left alone.
 */
#include "data/codecs/hex_decoder.h"

#include "data/streams/data_feeding.h"
#include "platform/ascii.h"

namespace {

// Takes the next byte as a digit; 0 when the input is empty.
char ReadDigit(UText& input) {
  // 0 cannot be confused with the digit '0', whose code is 48.
  if (input.IsEmpty()) return 0;
  char c = *input.begin++;
  if (!HexDigitSet().Contains(c)) throw InvalidHexDigit();
  return c;
}

}  // namespace

void HexDecoder::Filter(UText& input, MutableUText& output) {
  if (pending_ == 0 && (pending_ = ReadDigit(input)) == 0) return;
  while (output.begin < output.end) {
    char second = ReadDigit(input);
    if (second == 0) return;
    *output.begin++ = static_cast<char>(HexDigitValue(static_cast<unsigned char>(pending_)) * 16 +
                                        HexDigitValue(static_cast<unsigned char>(second)));
    // Cleared first, because the next ReadDigit may throw and the used digit must not count again.
    pending_ = 0;
    if ((pending_ = ReadDigit(input)) == 0) return;
  }
}

void HexDecoder::Finish(MutableUText&) {
  if (pending_ != 0) throw InvalidHexDigit();
}

std::string HexDecodeToString(UText text) {
  HexDecoder decoder;
  return FilterToString(text, decoder);
}
