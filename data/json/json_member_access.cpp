// The member readers that are not templates.
#include "data/json/json_member_access.h"

const JSONArray& AsJSONArray(const JSONValue::Ptr& value) {
  const JSONArray* array = value->As<JSONArray>();
  // The mismatch thrown here carries no member name; ReadJSONMember adds it when this runs inside
  // its callback.
  if (!array) throw JSONTypeMismatch("array");
  return *array;
}

void ReadJSONStringMember(const JSONValue::Ptr& value, UText name, std::string& text) {
  ReadJSONMember(value, name, [&](const JSONValue::Ptr& member) { JSONValue::AsStringCopy(member, text); });
}

void ReadJSONSha1Member(const JSONValue::Ptr& value, std::string& text) { ReadJSONStringMember(value, "sha-1", text); }

void ReadJSONIntegerArrayMember(const JSONValue::Ptr& value, UText name, std::vector<std::int64_t>& list) {
  // Elements gather here first: for [1, 2, "x"] the third one throws while read holds 1 and 2, and
  // list is untouched.
  std::vector<std::int64_t> read;
  ReadJSONArrayMember(value, name, [&](const JSONValue::Ptr& element) {
    std::int64_t number = 0;
    JSONValue::AsInteger(element, number);
    read.push_back(number);
  });
  list = std::move(read);
}

void ReadJSONStringArrayMember(const JSONValue::Ptr& value, UText name, std::vector<std::string>& list) {
  std::vector<std::string> read;
  ReadJSONArrayMember(value, name, [&](const JSONValue::Ptr& element) {
    std::string text;
    JSONValue::AsStringCopy(element, text);
    read.push_back(std::move(text));
  });
  // Reached only after every element has converted. The old strings are replaced, not appended to,
  // so an empty array leaves list empty.
  list = std::move(read);
}
