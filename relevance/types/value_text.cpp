// Value texts by type name, following parent chains; tuples component by component; any other
// type through its registered "string" cast.
#include "relevance/types/value_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/exceptions/debuggable_exception.h"
#include "relevance/engine/engine_context.h"
#include "relevance/engine/large_integer_value.h"
#include "relevance/engine/registration.h"
#include "relevance/engine/tuple_text.h"
#include "relevance/engine/tuple_types.h"
#include "relevance/engine/type_info.h"
#include "relevance/engine/type_registry.h"
#include "relevance/types/binary_string.h"
#include "relevance/types/inspector_string.h"
#include "text/strings/binary_strings.h"

namespace {

// Turns a value into text by trying the cheapest route first. Tuples are split into components
// that are written recursively, other types are matched by name along their parent chain, and the
// registered string cast is the last resort. The cast's result goes through the same function
// again, so a cast may yield a type that itself needs writing.
std::string LargeDecimal(const LargeIntegerValue& v) {
  UInt128 magnitude(v.high, v.low);
  std::string digits;
  // The loop body runs once even for zero, which gives "0". Digits come out lowest first: -120
  // collects 0, 2, 1 and the sign, then is reversed.
  do {
    const auto [q, r] = UInt128::DivMod(magnitude, UInt128(10));
    digits.push_back(static_cast<char>('0' + r.Low()));
    magnitude = q;
  } while (!magnitude.IsZero());
  if (v.negative) digits.push_back('-');
  std::reverse(digits.begin(), digits.end());
  return digits;
}

// The type name alone decides how the raw pointer is read, so the value must have that type's
// layout. On false the text is left untouched.
bool WriteLeaf(const TypeInfo* type, const void* value, std::string& text) {
  const char* name = type->name;
  if (!std::strcmp(name, "integer")) {
    text = std::to_string(*static_cast<const std::int64_t*>(value));
  } else if (!std::strcmp(name, "uinteger")) {
    text = std::to_string(*static_cast<const std::uint64_t*>(value));
  } else if (!std::strcmp(name, "large integer")) {
    text = LargeDecimal(*static_cast<const LargeIntegerValue*>(value));
  } else if (!std::strcmp(name, "string")) {
    text = static_cast<const inspector_string*>(value)->View().ToStdString();
  } else if (!std::strcmp(name, "binary_string")) {
    text = BytesToHexText(static_cast<const binary_string*>(value)->View()).AsUText().ToStdString();
  } else if (!std::strcmp(name, "boolean")) {
    text = (*static_cast<const unsigned char*>(value) & 1) ? "True" : "False";
  } else {
    return false;
  }
  return true;
}

// The text of the type's "string" cast; false when it has none or the cast fails for this
// value (a value without a text, a number too large for its notation).
bool WriteThroughStringCast(const TypeInfo* type, const void* value, std::string& text) {
  const CastRecord* cast = nullptr;
  try {
    cast = &EngineContext::Current().Registry().FindCast(type, UText("string"));
  } catch (const DebuggableException&) {
    return false;
  }
  // A cast to the same type would bring WriteValueText back here with the same type, without end.
  if (cast->resultType == type) return false;
  // Elements of max_align_t give the result suitable alignment, and the added one covers the
  // division's remainder: with 16-byte elements, 24 bytes need 24 / 16 + 1 = 2.
  std::vector<std::max_align_t> storage(cast->resultType->valueSize / sizeof(std::max_align_t) + 1);
  try {
    cast->evaluate(storage.data(), const_cast<void*>(value), cast->userData);
  } catch (const DebuggableException&) {
    // A cast that threw left no finished value in the storage, so nothing is destroyed.
    return false;
  }
  // The text must be taken before the value is destroyed, and the destruction happens even when
  // writing failed.
  const bool written = WriteValueText(cast->resultType, storage.data(), text);
  if (cast->resultType->destroy) cast->resultType->destroy(storage.data());
  return written;
}

}  // namespace

bool WriteValueText(const TypeInfo* type, const void* value, std::string& text) {
  if (type->first) {
    TupleTextWriter writer;
    // The type chain and the value chain advance together, one component a step.
    for (const TypeInfo* t = type; t && t->first; t = t->rest) {
      const auto* pair = static_cast<const TupleValue*>(value);
      std::string item;
      // One component that can't be written fails the whole tuple, and the caller's text stays as
      // it was because the parts are gathered in the writer.
      if (!WriteValueText(t->first, pair->first, item)) return false;
      writer.Append(UText(item));
      value = pair->rest;
    }
    text = writer.Text();
    return true;
  }
  // The same pointer is read as each ancestor in turn, so a derived value must begin with its
  // parent's layout.
  for (const TypeInfo* t = type; t; t = t->parent) {
    if (WriteLeaf(t, value, text)) return true;
  }
  return WriteThroughStringCast(type, value, text);
}

std::string ValueText(const TypeInfo* type, const void* value) {
  std::string text;
  if (WriteValueText(type, value, text)) return text;
  return "<" + std::string(type->name) + ">";
}
