// Hexadecimal forms of integers, unsigned integers, large integers, strings and binary
// strings. Digits are read in either case and written in lower case; strings are taken as the
// bytes of their text in the content encoding. Nothing but digits is accepted: no sign, no
// prefix, no blank; leading zeros are.
#include "inspectors/general/encoded_text.h"
#include "platform/ascii.h"
#include "platform/numbers/large_integer.h"
#include "relevance/engine/inspector_defined_error.h"
#include "relevance/engine/large_integer_value.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/binary_string.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/inspector_string.h"
#include "text/charset/client_transcode.h"
#include "text/strings/binary_string_errors.h"
#include "text/strings/binary_strings.h"

namespace {

using namespace EvaluatorAdapters;

constexpr auto kAction = InvalidCharacterAction::Substitute;

// The value of the digits in `Unsigned`; NoSuchObject for an empty text, a byte that is not a
// digit or a value that does not fit.
template <typename Unsigned>
Unsigned ParseHexadecimal(UText text) {
  if (text.IsEmpty()) throw NoSuchObject();
  const ByteString bytes = TextToEncodedBytes(text, QvfTextEncoding(), kAction);
  constexpr Unsigned kLimit = ~Unsigned{0};
  Unsigned value = 0;
  for (const char c : bytes.AsUText().View()) {
    if (value > kLimit / 16 || !HexDigitSet().Contains(c)) throw NoSuchObject();
    const unsigned digit = HexDigitValue(static_cast<unsigned char>(c));
    value *= 16;
    if (value > kLimit - digit) throw NoSuchObject();
    value += digit;
  }
  return value;
}

std::int64_t HexadecimalInteger(UText text) {
  const std::uint64_t value = ParseHexadecimal<std::uint64_t>(text);
  if (value > static_cast<std::uint64_t>(INT64_MAX)) throw NoSuchObject();
  return static_cast<std::int64_t>(value);
}
std::uint64_t HexadecimalUInteger(UText text) { return ParseHexadecimal<std::uint64_t>(text); }
LargeIntegerValue HexadecimalLargeInteger(UText text) {
  const unsigned __int128 value = ParseHexadecimal<unsigned __int128>(text);
  return LargeIntegerValue::From(
      LargeInteger::FromMagnitude(UInt128(static_cast<std::uint64_t>(value >> 64), static_cast<std::uint64_t>(value))));
}

std::string HexadecimalString(UText text) {
  if (text.Length() % 2) throw NoSuchObject();
  std::string bytes(text.Length() / 2, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char high = text.begin[2 * i];
    const char low = text.begin[2 * i + 1];
    if (!HexDigitSet().Contains(high) || !HexDigitSet().Contains(low)) throw NoSuchObject();
    bytes[i] = static_cast<char>(HexDigitValue(static_cast<unsigned char>(high)) * 16 +
                                 HexDigitValue(static_cast<unsigned char>(low)));
  }
  try {
    return EncodedBytesToText(UText(bytes), QvfTextEncoding(), kAction).AsUText().ToStdString();
  } catch (const CharacterSetResult& failure) {
    throw NotValidHEX(failure.GetMessage());
  }
}

// Digits from the least significant end, without leading zeros ("0" for zero).
template <typename Unsigned>
std::string FormatHexadecimal(Unsigned value) {
  constexpr std::size_t kDigits = 2 * sizeof(Unsigned);
  char buffer[kDigits];
  std::size_t count = 0;
  do {
    TVK_INSPECTOR_CHECK(count < kDigits);
    buffer[kDigits - 1 - count++] = HexDigitCharacter(static_cast<unsigned>(value % 16));
    value /= 16;
  } while (value != 0);
  return std::string(buffer + kDigits - count, count);
}

std::string IntegerAsHexadecimal(std::int64_t value) { return FormatHexadecimal(static_cast<std::uint64_t>(value)); }
std::string UIntegerAsHexadecimal(std::uint64_t value) { return FormatHexadecimal(value); }
std::string LargeIntegerAsHexadecimal(const LargeIntegerValue& value) {
  return FormatHexadecimal((static_cast<unsigned __int128>(value.high) << 64) | value.low);
}
std::string StringAsHexadecimal(UText text) {
  return BytesToHexText(TextToEncodedBytes(text, QvfTextEncoding(), kAction).AsUText()).AsUText().ToStdString();
}
std::string BinaryStringAsHexadecimal(const binary_string& bytes) {
  return BytesToHexText(bytes.View()).AsUText().ToStdString();
}

struct HexadecimalFile {
  StaticRegistrations<0, 9> r;
  HexadecimalFile() {
    const char* s = "string";
    r.Property("hexadecimal integer", "hexadecimal integers", s, "", "integer", Of<&HexadecimalInteger>);
    r.Property("hexadecimal uinteger", "hexadecimal uintegers", s, "", "uinteger", Of<&HexadecimalUInteger>);
    r.Property("hexadecimal large integer", "hexadecimal large integers", s, "", "large integer",
               Of<&HexadecimalLargeInteger>);
    r.Property("hexadecimal string", "hexadecimal strings", s, "", s, Of<&HexadecimalString>);
    r.Cast("hexadecimal", "integer", s, Unary<&IntegerAsHexadecimal>);
    r.Cast("hexadecimal", "uinteger", s, Unary<&UIntegerAsHexadecimal>);
    r.Cast("hexadecimal", "large integer", s, Unary<&LargeIntegerAsHexadecimal>);
    r.Cast("hexadecimal", s, s, Unary<&StringAsHexadecimal>);
    r.Cast("hexadecimal", "binary_string", s, Unary<&BinaryStringAsHexadecimal>);
  }
};

const HexadecimalFile hexadecimalFile;

}  // namespace
