/*
 * Converts bytes to Base64 text and back through small bit accumulators. Each Filter call loads
 * the bits left by the call before, moves data until input or output runs out, and stores the
 * leftovers again, so a stream may be cut at any byte. The encoder needs Finish after the last
 * input to write its remaining bits and padding.
 */
#include "data/codecs/base64.h"

#include <array>

#include "data/streams/data_feeding.h"
#include "platform/exceptions/debuggable_exception.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kOutside = 0xFF;

// Maps 'A' to 0 and so on up to '/' at 63; the other bytes, '=' and line breaks among them, keep
// 0xFF, which no 6-bit value can equal.
constexpr std::array<std::uint8_t, 256> BuildDecodingTable() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kOutside;
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr std::array<std::uint8_t, 256> kDecodingTable = BuildDecodingTable();

}  // namespace

void Base64Encoder::Filter(UText& input, MutableUText& output) {
  std::uint32_t bits = bits_;
  unsigned count = bitCount_;
  const char* in = input.begin;
  char* out = output.begin;
  for (;;) {
    // Whole groups while both sides have room for them.
    while (count == 0 && input.end - in >= 3 && output.end - out >= 4) {
      // "Man" is 0x4D616E, which splits into 19, 22, 5 and 46: "TWFu".
      std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(in[0])) << 16 |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(in[1])) << 8 |
                            static_cast<unsigned char>(in[2]);
      out[0] = kAlphabet[group >> 18];
      out[1] = kAlphabet[(group >> 12) & 63];
      out[2] = kAlphabet[(group >> 6) & 63];
      out[3] = kAlphabet[group & 63];
      in += 3;
      out += 4;
    }
    while (count > 5) {
      if (out == output.end) goto done;
      *out++ = kAlphabet[(bits >> (count - 6)) & 63];
      count -= 6;
    }
    // A byte is taken only while a character has room, so at most six bits wait for the next call.
    if (in >= input.end || out == output.end) break;
    bits = bits << 8 | static_cast<unsigned char>(*in++);
    count += 8;
  }
done:
  bits_ = bits;
  bitCount_ = static_cast<std::uint8_t>(count);
  input.begin = in;
  output.begin = out;
}

void Base64Encoder::Finish(MutableUText& output) {
  // The tail (at most four characters) goes out whole or not at all.
  char tail[4];
  std::size_t length = 0;
  unsigned count = bitCount_;
  if (count > 5) {
    tail[length++] = kAlphabet[(bits_ >> (count - 6)) & 63];
    count -= 6;
  }
  // Leftover bits are filled with zeros on the right: after "M" two bits wait, giving 'Q' and
  // "==", which completes "TQ==".
  if (count > 0) {
    tail[length++] = kAlphabet[(bits_ << (6 - count)) & 63];
    tail[length++] = '=';
    if (count == 2) tail[length++] = '=';
  }
  if (output.Length() < length) throw DataOverflow();
  for (std::size_t i = 0; i < length; ++i) *output.begin++ = tail[i];
  bitCount_ = 0;
}

void Base64Decoder::Filter(UText& input, MutableUText& output) {
  std::uint32_t bits = bits_;
  unsigned count = bitCount_;
  const char* in = input.begin;
  char* out = output.begin;
  while (in < input.end) {
    std::uint8_t value = kDecodingTable[static_cast<unsigned char>(*in++)];
    if (value == kOutside) continue;
    bits = bits << 6 | value;
    count += 6;
    if (count > 7) {
      // "TW" makes 12 bits: the top eight are 0x4D and four stay for the next byte. The cast to
      // char cuts off older bits.
      count -= 8;
      // Reached only when the call started with no room, since the loop stops as soon as the
      // output fills.
      if (out == output.end) {
        bits_ = bits;
        bitCount_ = static_cast<std::uint8_t>(count);
        input.begin = in;
        output.begin = out;
        throw DataOverflow();
      }
      *out++ = static_cast<char>(bits >> count);
      if (out == output.end) break;
    }
  }
  bits_ = bits;
  bitCount_ = static_cast<std::uint8_t>(count);
  input.begin = in;
  output.begin = out;
}

std::string Base64EncodeBytes(UText bytes) {
  Base64Encoder encoder;
  return FilterToString(bytes, encoder);
}

std::vector<unsigned char> Base64DecodeToBytes(UText text) {
  std::vector<unsigned char> result;
  VectorAppender appender(result);
  Base64Decoder decoder;
  DataFiltering::Chain(appender, text, decoder);
  return result;
}
