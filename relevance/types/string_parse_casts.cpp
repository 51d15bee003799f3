// Texts read as numbers and booleans: the casts from "string" to integer, large integer,
// uinteger and boolean, the world properties of the same names with a string index, and the
// "error" phrase that raises the index's text as the user's own error.
#include <cstdint>

#include "data/numerals/numerals.h"
#include "data/numerals/numerals128.h"
#include "relevance/engine/evaluation_errors.h"
#include "relevance/engine/large_integer_value.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/int64_arithmetic.h"
#include "relevance/types/static_registrations.h"
#include "relevance/types/string_value_access.h"

namespace {

std::int64_t IntegerFromText(UText text) { return ParseIntegerText(text); }

LargeIntegerValue LargeIntegerFromText(UText text) {
  LargeInteger value;
  if (TextCursor::ParseSignedLargeInteger(text, value) != NumeralResult::Success) throw NoSuchObject();
  return LargeIntegerValue::From(value);
}

std::uint64_t UIntegerFromText(UText text) {
  std::uint64_t value = 0;
  if (ParseDecimal64(text, value) != NumeralResult::Success) throw NoSuchObject();
  return value;
}

// Only the whole words "true" and "false", in any ASCII case.
bool BooleanFromText(UText text, unsigned char& value) {
  if (UTextEqualsIgnoringCase(text, UText("true"))) {
    value = 1;
  } else if (UTextEqualsIgnoringCase(text, UText("false"))) {
    value = 0;
  } else {
    return false;
  }
  return true;
}

template <typename T, T (*Read)(UText)>
void Cast(void* result, void* operand, void*) {
  *static_cast<T*>(result) = Read(StringValueBytes(operand));
}

template <typename T, T (*Read)(UText)>
int OfText(void* result, void* index, void*, void*, void*) {
  *static_cast<T*>(result) = Read(StringValueBytes(index));
  return 1;
}

void BooleanCast(void* result, void* operand, void*) {
  if (!BooleanFromText(StringValueBytes(operand), *static_cast<unsigned char*>(result))) throw NoSuchObject();
}

// Unreadable text is no value here, not a failure.
int BooleanOfText(void* result, void* index, void*, void*, void*) {
  return BooleanFromText(StringValueBytes(index), *static_cast<unsigned char*>(result)) ? 1 : 0;
}

[[noreturn]] int UserError(void*, void* index, void*, void*, void*) {
  throw UserDefinedInspectionError(StringValueBytes(index));
}

struct StringParseCasts {
  StaticRegistrations<0, 9> r;
  StringParseCasts() {
    r.Property("integer", "integers", "string", "", "integer", OfText<std::int64_t, IntegerFromText>);
    r.Cast("integer", "string", "integer", Cast<std::int64_t, IntegerFromText>);
    r.Property("large integer", "large integers", "string", "", "large integer",
               OfText<LargeIntegerValue, LargeIntegerFromText>);
    r.Cast("large integer", "string", "large integer", Cast<LargeIntegerValue, LargeIntegerFromText>);
    r.Property("uinteger", "uintegers", "string", "", "uinteger", OfText<std::uint64_t, UIntegerFromText>);
    r.Cast("uinteger", "string", "uinteger", Cast<std::uint64_t, UIntegerFromText>);
    r.Property("boolean", "booleans", "string", "", "boolean", BooleanOfText);
    r.Cast("boolean", "string", "boolean", BooleanCast);
    r.Property("error", "errors", "string", "", "undefined", UserError);
  }
};

const StringParseCasts stringParseCasts;

}  // namespace
