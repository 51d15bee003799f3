// Path steps: member steps by plain name, bracket steps by index or by a quoted name whose
// content is decoded as the inside of a JSON string.
#include "data/json/json_path.h"

#include <string>

#include "data/json/json_member_access.h"
#include "data/json/json_parse.h"
#include "data/numerals/numerals.h"

JSONValue::Ptr JSONValue::MemberNamed(const JSONString& name, const Ptr& value) {
  const Ptr* member = AsJSONObject(value).Find(name.AsUText());
  if (!member) throw InvalidJSONPath();
  return *member;
}

JSONValue::Ptr JSONValue::ElementAt(std::uint32_t index, const Ptr& value) {
  const JSONArray& array = AsJSONArray(value);
  if (index >= array.Elements().size()) throw InvalidJSONPath();
  return array.Elements()[index];
}

JSONValue::Ptr EvaluateJSONPath(UText path, const JSONValue::Ptr& root) {
  if (path.IsEmpty() || *path.begin != '$') throw InvalidJSONPath();
  const char* steps = path.begin + 1;
  if (steps < path.end && *steps == '.') ++steps;
  return ApplyJSONPathSteps(UText(steps, path.end), root);
}

namespace {

// The steps after a "." that ends a step; a "." that ends the path is refused.
UText AfterDot(const char* dot, const char* end) {
  if (dot + 1 >= end) throw InvalidJSONPath();
  return UText(dot + 1, end);
}

// The member named by the content of a quoted token: backslashes before apostrophes dropped,
// then read as the inside of a JSON string.
JSONValue::Ptr QuotedMember(UText content, const JSONValue::Ptr& value) {
  std::string text = "\"";
  for (const char* p = content.begin; p < content.end; ++p) {
    if (*p == '\\' && p + 1 < content.end && p[1] == '\'') continue;
    text += *p;
  }
  text += '"';
  const JSONValue::Ptr name = ParseJSONText(UText(text));
  const JSONString* string = name->As<JSONString>();
  if (!string) throw InvalidJSONPath();
  return JSONValue::MemberNamed(*string, value);
}

JSONValue::Ptr BracketStep(UText steps, const JSONValue::Ptr& value) {
  const char* end = steps.end;
  if (steps.Length() == 1) throw InvalidJSONPath();
  const char* p = steps.begin + 1;
  while (p < end && *p == ' ') ++p;
  if (p == end) throw InvalidJSONPath();
  const char* token = p;
  const char* tokenEnd;
  const bool quoted = *p == '\'';
  if (quoted) {
    const char* q = p + 1;
    while (q < end && !(*q == '\'' && q[-1] != '\\')) ++q;
    if (q == end) throw InvalidJSONPath();
    tokenEnd = q + 1;
  } else {
    const char* q = p + 1;
    while (q < end && *q != ' ' && *q != ']') ++q;
    tokenEnd = q;
  }
  if (tokenEnd >= end) throw InvalidJSONPath();
  const char* close = tokenEnd;
  while (close < end && *close != ']') ++close;
  if (close == end) throw InvalidJSONPath();
  const char* after = close + 1;
  const UText next = after < end && *after == '.' ? AfterDot(after, end) : UText(after, end);

  if (quoted) return ApplyJSONPathSteps(next, QuotedMember(UText(token + 1, tokenEnd - 1), value));
  const std::uint32_t index = ParseDecimal32(UText(token, tokenEnd));
  return ApplyJSONPathSteps(next, JSONValue::ElementAt(index, value));
}

}  // namespace

JSONValue::Ptr ApplyJSONPathSteps(UText steps, const JSONValue::Ptr& value) {
  if (steps.IsEmpty()) return value;
  if (*steps.begin == '[') return BracketStep(steps, value);
  const char* p = steps.begin;
  while (p < steps.end && *p != '.' && *p != '[') ++p;
  const JSONString name(UText(steps.begin, p));
  if (p == steps.end) return JSONValue::MemberNamed(name, value);
  const UText next = *p == '.' ? AfterDot(p, steps.end) : UText(p, steps.end);
  return ApplyJSONPathSteps(next, JSONValue::MemberNamed(name, value));
}
