#include "data/versions/many_version.h"

#include <algorithm>

#include "data/binary/binary_primitives.h"
#include "data/numerals/numerals.h"
#include "platform/ascii.h"

namespace {

std::uint32_t At(ManyVersion::Range r, std::size_t i) { return i < r.Length() ? r.begin[i] : 0; }

ManyVersion::Range From(ManyVersion::Range r, std::size_t i) {
  return {r.begin + std::min(i, r.Length()), r.end};
}

template <typename Pick>
ManyVersion Combine(ManyVersion::Range a, ManyVersion::Range b, Pick pick) {
  ManyVersion result;
  std::size_t common = std::min(a.Length(), b.Length());
  std::size_t longest = std::min(std::max(a.Length(), b.Length()), ManyVersion::kComponents);
  const ManyVersion::Range& longer = a.Length() >= b.Length() ? a : b;
  for (std::size_t i = 0; i < longest; ++i) result.components[i] = i < common ? pick(a.begin[i], b.begin[i]) : longer.begin[i];
  return result;
}

}  // namespace

ManyVersion::Range ManyVersion::Trim(Range range) {
  while (range.end > range.begin && range.end[-1] == 0) --range.end;
  return range;
}

FixedCapacityText<ManyVersion::kTextCapacity> ManyVersion::Format(Range range) {
  range = Trim(range);
  FixedCapacityText<kTextCapacity> text;
  for (const std::uint32_t* p = range.begin; p < range.end; ++p) {
    if (p != range.begin) text.Append(',');
    text.Append(FormatDecimal32(*p, 1));
  }
  return text;
}

bool ManyVersion::Equals(Range a, Range b) {
  std::size_t n = std::max(a.Length(), b.Length());
  for (std::size_t i = 0; i < n; ++i)
    if (At(a, i) != At(b, i)) return false;
  return true;
}

bool ManyVersion::LessOrEqual(Range self, Range other) {
  std::size_t n = std::max(self.Length(), other.Length());
  for (std::size_t i = 0; i < n; ++i)
    if (At(self, i) != At(other, i)) return At(self, i) < At(other, i);
  return true;
}

bool ManyVersion::Dominates(Range self, Range other) {
  std::size_t n = std::max(self.Length(), other.Length());
  for (std::size_t i = 0; i < n; ++i)
    if (At(self, i) < At(other, i)) return false;
  return true;
}

bool ManyVersion::Greater(Range self, Range other) {
  std::size_t i = 0;
  for (;; ++i) {
    if (i == self.Length()) return false;  // this ran out (or is empty) while equal so far
    if (i == other.Length()) return true;  // other ran out while equal so far
    if (self.begin[i] != other.begin[i]) break;
  }
  if (self.begin[i] < other.begin[i]) return false;
  return Dominates(From(self, i), From(other, i));
}

bool ManyVersion::Conflicts(Range a, Range b) {
  std::size_t n = std::min(a.Length(), b.Length());
  for (std::size_t i = 0; i < n; ++i) {
    if (a.begin[i] == b.begin[i]) continue;
    bool aHigher = a.begin[i] > b.begin[i];
    Range high = From(aHigher ? a : b, i + 1);
    Range low = From(aHigher ? b : a, i + 1);
    return !Dominates(high, low);
  }
  return false;
}

ManyVersion ManyVersion::ElementwiseMax(Range a, Range b) {
  return Combine(a, b, [](std::uint32_t x, std::uint32_t y) { return std::max(x, y); });
}
ManyVersion ManyVersion::ElementwiseMin(Range a, Range b) {
  return Combine(a, b, [](std::uint32_t x, std::uint32_t y) { return std::min(x, y); });
}

DataWriter& ManyVersion::Write(DataWriter& writer, Range range) {
  range = Trim(range);
  std::size_t count = std::min(range.Length(), kComponents);
  BinaryWriter::WriteUInt8(writer, static_cast<std::uint8_t>(count));
  for (std::size_t i = 0; i < count; ++i) BinaryWriter::WriteUInt32(writer, range.begin[i]);
  return writer;
}

DataReader& ManyVersion::Read(DataReader& reader, std::uint32_t* target) {
  std::uint8_t count = 0;
  BinaryReader::ReadUInt8(reader, count);
  if (count > kComponents) throw RequiredValueWouldOverflow();
  for (std::size_t i = 0; i < count; ++i) BinaryReader::ReadUInt32(reader, target[i]);
  std::fill(target + count, target + kComponents, 0u);
  return reader;
}

ManyVersion ParseSiteVersionList(UText text) {
  ManyVersion version;
  ManyVersionMaker maker;
  DataReceiver::ReceiveWhole(maker.Receiver(version.components.data()), text);
  return version;
}

DataReceiver& ManyVersionMaker::Receiver(std::uint32_t* target) {
  target_ = cursor_ = target;
  return lexer_;
}

void ManyVersionMaker::AcceptNumeral(std::uint32_t component) {
  if (cursor_ < target_ + ManyVersion::kComponents) *cursor_++ = component;
}

void ManyVersionMaker::AcceptEnd() { std::fill(cursor_, target_ + ManyVersion::kComponents, 0u); }

void ManyVersionMaker::Lexer::Begin() {
  state_ = State::Between;
  numeral_ = 0;
  numeralTooLarge_ = false;
}

void ManyVersionMaker::Lexer::EndNumeral() {
  maker_.AcceptNumeral(numeralTooLarge_ ? 0xFFFFFFFFu : static_cast<std::uint32_t>(numeral_));
  numeral_ = 0;
  numeralTooLarge_ = false;
  state_ = State::Between;
}

void ManyVersionMaker::Lexer::Receive(UText bytes) {
  constexpr unsigned __int128 kLargest = ~static_cast<unsigned __int128>(0);
  for (const char* p = bytes.begin; p < bytes.end && state_ != State::Text; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (DigitSet().Contains(c)) {
      state_ = State::Numeral;
      unsigned digit = c - '0';
      if (numeralTooLarge_ || numeral_ > (kLargest - digit) / 10) {
        numeralTooLarge_ = true;
      } else {
        numeral_ = numeral_ * 10 + digit;
      }
      continue;
    }
    if (state_ == State::Numeral) EndNumeral();
    // Commas and whitespace only separate numerals; any other byte swallows the rest.
    if (c != ',' && !WhitespaceSet().Contains(c)) state_ = State::Text;
  }
}

void ManyVersionMaker::Lexer::End() {
  if (state_ == State::Numeral) EndNumeral();
  maker_.AcceptEnd();
}
