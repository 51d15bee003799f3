// The "string" casts of the numeric, boolean and undefined types: the texts people see for them.
#include <cstdint>
#include <string>

#include "data/numerals/numerals.h"
#include "data/numerals/numerals128.h"
#include "relevance/engine/large_integer_value.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/static_registrations.h"
#include "relevance/types/string_value_access.h"

namespace {

void IntegerAsString(void* result, void* operand, void*) {
  const std::string text = std::to_string(ValueOf<std::int64_t>(operand));
  MakeStringValue(result, UText(text));
}

// The operand is read as unsigned, so values above the signed maximum keep their size: with all 64
// bits set the text is 18446744073709551615, not -1.
void UIntegerAsString(void* result, void* operand, void*) {
  MakeStringValue(result, FormatDecimal64(ValueOf<std::uint64_t>(operand), 1).Text());
}

// The value is a sign flag beside a 128-bit magnitude in two halves, so the sign is written first
// and the digits come from the magnitude alone: negative with high 1 and low 0 gives
// -18446744073709551616.
void LargeIntegerAsString(void* result, void* operand, void*) {
  const auto& v = ValueOf<LargeIntegerValue>(operand);
  std::string text = v.negative ? "-" : "";
  text += FormatDecimal128(UInt128(v.high, v.low), 1).Text().ToStdString();
  MakeStringValue(result, UText(text));
}

// Just the lowest bit of the byte decides: 3 gives "True" and 2 gives "False".
void BooleanAsString(void* result, void* operand, void*) {
  MakeStringValue(result, UText((ValueOf<unsigned char>(operand) & 1) ? "True" : "False"));
}

// An undefined value has no text, so the cast raises and leaves the result storage unconstructed.
[[noreturn]] void UndefinedAsString(void*, void*, void*) { throw NoSuchObject(); }

struct CoreStringCasts {
  StaticRegistrations<0, 5> r;
  CoreStringCasts() {
    r.Cast("string", "integer", "string", IntegerAsString);
    r.Cast("string", "uinteger", "string", UIntegerAsString);
    r.Cast("string", "large integer", "string", LargeIntegerAsString);
    r.Cast("string", "boolean", "string", BooleanAsString);
    r.Cast("string", "undefined", "string", UndefinedAsString);
  }
};

const CoreStringCasts coreStringCasts;

}  // namespace
