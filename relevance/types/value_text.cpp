// Value texts by type name, following parent chains; tuples component by component.
#include "relevance/types/value_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "relevance/engine/large_integer_value.h"
#include "relevance/engine/tuple_text.h"
#include "relevance/engine/tuple_types.h"
#include "relevance/engine/type_info.h"

namespace {

std::string LargeDecimal(const LargeIntegerValue& v) {
  UInt128 magnitude(v.high, v.low);
  std::string digits;
  do {
    const auto [q, r] = UInt128::DivMod(magnitude, UInt128(10));
    digits.push_back(static_cast<char>('0' + r.Low()));
    magnitude = q;
  } while (!magnitude.IsZero());
  if (v.negative) digits.push_back('-');
  std::reverse(digits.begin(), digits.end());
  return digits;
}

bool WriteLeaf(const TypeInfo* type, const void* value, std::string& text) {
  const char* name = type->name;
  if (!std::strcmp(name, "integer")) {
    text = std::to_string(*static_cast<const std::int64_t*>(value));
  } else if (!std::strcmp(name, "uinteger")) {
    text = std::to_string(*static_cast<const std::uint64_t*>(value));
  } else if (!std::strcmp(name, "large integer")) {
    text = LargeDecimal(*static_cast<const LargeIntegerValue*>(value));
  } else if (!std::strcmp(name, "boolean")) {
    text = (*static_cast<const unsigned char*>(value) & 1) ? "True" : "False";
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool WriteValueText(const TypeInfo* type, const void* value, std::string& text) {
  if (type->first) {
    TupleTextWriter writer;
    for (const TypeInfo* t = type; t && t->first; t = t->rest) {
      const auto* pair = static_cast<const TupleValue*>(value);
      std::string item;
      if (!WriteValueText(t->first, pair->first, item)) return false;
      writer.Append(UText(item));
      value = pair->rest;
    }
    text = writer.Text();
    return true;
  }
  for (const TypeInfo* t = type; t; t = t->parent) {
    if (WriteLeaf(t, value, text)) return true;
  }
  return false;
}

std::string ValueText(const TypeInfo* type, const void* value) {
  std::string text;
  if (WriteValueText(type, value, text)) return text;
  return "<" + std::string(type->name) + ">";
}
