// Base64 (the standard alphabet with "=" padding) as two DataFilter stages, so data of any
// size is converted piecewise inside a chain. The encoder writes no line breaks; the decoder
// is lenient: bytes outside the alphabet are skipped and a trailing partial group is dropped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/memory/data_filter.h"

class Base64Encoder : public DataFilter {
 public:
  void Filter(UText& input, MutableUText& output) override;
  bool IsStreamEnd() override { return bitCount_ == 0; }
  // Writes the last group with its padding; DataOverflow when a character has no room.
  void Finish(MutableUText& output) override;

 private:
  std::uint32_t bits_ = 0;
  std::uint8_t bitCount_ = 0;
};

class Base64Decoder : public DataFilter {
 public:
  // DataOverflow when a decoded byte is ready and the output has no room.
  void Filter(UText& input, MutableUText& output) override;

 private:
  std::uint32_t bits_ = 0;
  std::uint8_t bitCount_ = 0;
};

std::string Base64EncodeBytes(UText bytes);
std::vector<unsigned char> Base64DecodeToBytes(UText text);
