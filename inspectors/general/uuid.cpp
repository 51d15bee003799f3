// Reading and writing UUID texts. Separators may stand anywhere, even inside a byte; a text
// in braces is read from just after its "{", and whatever follows the 32nd digit other than
// separators and more digits is left unread, the closing "}" among it.
#include "inspectors/general/uuid.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "inspectors/general/host_byte_order.h"
#include "platform/ascii.h"

namespace {

constexpr char kInvalidText[] =
    "Invalid UUID string specified. Expected format: \"xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx\", "
    "\"{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}\", or \"xx xx xx xx xx xx xx xx-xx xx xx xx xx xx xx xx\", "
    "where 'x' represents a hexadecimal digit.";

// Reverses the bytes within time_low, time_mid and time_hi: the layout whose first three
// fields are little-endian. Its own inverse.
void SwapNumericFields(std::array<std::uint8_t, 16>& bytes) {
  std::reverse(bytes.begin(), bytes.begin() + 4);
  std::reverse(bytes.begin() + 4, bytes.begin() + 6);
  std::reverse(bytes.begin() + 6, bytes.begin() + 8);
}

// Moves `at` past "-" and " "; true when it then stands on a hexadecimal digit.
bool SkipSeparators(const char*& at, const char* end) {
  while (at != end && (*at == '-' || *at == ' ')) ++at;
  return at != end && HexDigitSet().Contains(*at);
}

}  // namespace

UText InvalidUUID::GetErrorText() const { return UText(kInvalidText, sizeof kInvalidText - 1); }

namespace UUID {

uuid Parse(UText text, bool littleEndian) {
  const char* at = text.begin;
  const char* end = text.end;
  const std::size_t length = text.Length();
  const auto* open = static_cast<const char*>(length ? std::memchr(at, '{', length) : nullptr);
  const auto* close = static_cast<const char*>(length ? std::memchr(at, '}', length) : nullptr);
  if (open) {
    if (!close || close < open) throw InvalidUUID();
    if (std::memchr(open + 1, '{', static_cast<std::size_t>(end - open - 1)) ||
        std::memchr(close + 1, '}', static_cast<std::size_t>(end - close - 1)))
      throw InvalidUUID();
    at = open + 1;
  } else if (close) {
    throw InvalidUUID();
  }

  uuid value;
  for (std::uint8_t& byte : value.bytes) {
    unsigned digits[2];
    for (unsigned& digit : digits) {
      if (!SkipSeparators(at, end)) throw InvalidUUID();
      digit = HexDigitValue(static_cast<unsigned char>(*at++));
    }
    byte = static_cast<std::uint8_t>(digits[0] * 16 + digits[1]);
  }
  if (SkipSeparators(at, end)) throw InvalidUUID();  // a 33rd digit
  if (littleEndian) SwapNumericFields(value.bytes);
  return value;
}

uuid FromInspectorString(UText text) { return Parse(text, kReportedLittleEndian); }

uuid FromBinaryString(UText bytes) {
  uuid value;
  if (bytes.Length() != value.bytes.size()) throw InvalidUUID();
  std::memcpy(value.bytes.data(), bytes.begin, value.bytes.size());
  return value;
}

inspector_string Format(const uuid& value, UText separator, bool littleEndian) {
  std::array<std::uint8_t, 16> bytes = value.bytes;
  if (littleEndian) SwapNumericFields(bytes);
  // 32 digits and four separators, on the stack for the usual short separators.
  const std::size_t total = 32 + 4 * separator.Length();
  char stackBuffer[32 + 4 * 4];
  std::string heapBuffer;
  char* buffer = stackBuffer;
  if (total > sizeof stackBuffer) {
    heapBuffer.resize(total);
    buffer = heapBuffer.data();
  }
  std::size_t n = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      if (!separator.IsEmpty()) std::memcpy(buffer + n, separator.begin, separator.Length());
      n += separator.Length();
    }
    buffer[n++] = HexDigitCharacter(bytes[i] >> 4);
    buffer[n++] = HexDigitCharacter(bytes[i] & 15u);
  }
  return inspector_string(UText(buffer, n));
}

inspector_string ToString(const uuid& value) { return Format(value, UText("-"), kReportedLittleEndian); }

inspector_string ToStringWithByteOrder(const uuid& value, bool reportedByteOrder) {
  return Format(value, UText("-"), reportedByteOrder && kReportedLittleEndian);
}

inspector_string ToHexadecimal(const uuid& value) { return Format(value, UText(""), false); }

binary_string ToBinaryString(const uuid& value) {
  return binary_string(UText(reinterpret_cast<const char*>(value.bytes.data()), value.bytes.size()));
}

int Compare(const uuid& a, const uuid& b) { return std::memcmp(a.bytes.data(), b.bytes.data(), a.bytes.size()); }

}  // namespace UUID
