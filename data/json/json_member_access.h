// Reading documents of a fixed shape: required members of objects, arrays of one kind of
// element, strings in the local 8-bit encoding. Every reader fails the same way:
//   - a value of the wrong kind: JSONTypeMismatch naming the expected kind;
//   - a required member that is absent: NoSuchJSONValue naming the member;
//   - a wrong-kind value met while a member is read (the member itself, an element of it, or
//     a member nested inside it): JSONValueFieldTypeMismatch naming the kind and the member,
//     the innermost member name kept.
// The package catalogs, the download plug-in descriptors and state index, the settings file
// and the allowed-sites list all read JSON through these.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "data/json/json_type_mismatch.h"
#include "data/json/json_value.h"

// A required member is not in the object.
class NoSuchJSONValue : public DebuggableException {
 public:
  explicit NoSuchJSONValue(UText memberName) : member_(memberName) {}
  UText MemberName() const { return member_.AsUText(); }

 private:
  AutoUString<UTF8> member_;
};

// JSONTypeMismatch with "object" / "array" for a value of another kind.
inline const JSONObject& AsJSONObject(const JSONValue::Ptr& value) { return JSONValue::AsObject(value); }
const JSONArray& AsJSONArray(const JSONValue::Ptr& value);

// Finds the member `name` of the object `value` and hands its value to `read`; a mismatch
// raised inside `read` is reported against this member unless an inner member already is.
template <typename Read>
void ReadJSONMember(const JSONValue::Ptr& value, UText name, Read&& read) {
  const JSONObject& object = AsJSONObject(value);
  const auto member = object.FindMember(name);
  if (member == object.AllMembers().end()) throw NoSuchJSONValue(name);
  try {
    read(member->second);
  } catch (const JSONValueFieldTypeMismatch&) {
    throw;
  } catch (const JSONTypeMismatch& mismatch) {
    throw JSONValueFieldTypeMismatch(mismatch.ExpectedType(), name);
  }
}

// The member `name` as an array: `readElement` is called for each element in order. A
// member that is no array, or an element that `readElement` refuses with a plain
// JSONTypeMismatch, is reported as JSONValueFieldTypeMismatch with that kind and `name`.
template <typename ReadElement>
void ReadJSONArrayMember(const JSONValue::Ptr& value, UText name, ReadElement&& readElement) {
  ReadJSONMember(value, name, [&](const JSONValue::Ptr& member) {
    const JSONArray* array = nullptr;
    try {
      array = &AsJSONArray(member);
    } catch (const JSONValueFieldTypeMismatch&) {
      throw;
    } catch (const JSONArrayElementTypeMismatch&) {
      throw;
    } catch (const JSONTypeMismatch&) {
      throw JSONArrayElementTypeMismatch(UText("array"));
    }
    for (const JSONValue::Ptr& element : array->Elements()) {
      try {
        readElement(element);
      } catch (const JSONValueFieldTypeMismatch&) {
        throw;
      } catch (const JSONArrayElementTypeMismatch&) {
        throw;
      } catch (const JSONTypeMismatch& mismatch) {
        throw JSONArrayElementTypeMismatch(mismatch);
      }
    }
  });
}

// The string member `name` in the local 8-bit encoding, up to its first NUL byte. The
// conversion's own failures pass through; `text` changes only on success.
void ReadJSONStringMember(const JSONValue::Ptr& value, UText name, std::string& text);
// The member "sha-1".
void ReadJSONSha1Member(const JSONValue::Ptr& value, std::string& text);

// Arrays of signed 64-bit integers ("number": any other kind, unsigned and floating values
// included) and of strings (as ReadJSONStringMember). `list` changes only on success.
void ReadJSONIntegerArrayMember(const JSONValue::Ptr& value, UText name, std::vector<std::int64_t>& list);
void ReadJSONStringArrayMember(const JSONValue::Ptr& value, UText name, std::vector<std::string>& list);
