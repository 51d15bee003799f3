// The kinds of JSON values: adding children, visiting, deep equality and the typed accessors.
#include "data/json/json_value.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "data/json/json_type_mismatch.h"
#include "text/strings/local_conversions.h"

void JSONValue::AddValue(SharingPtr<JSONValue>) {
  struct CannotAddJSONValue : DebuggableException {};
  throw CannotAddJSONValue();
}

void JSONValue::AddPair(CopiedUString<UTF8>, SharingPtr<JSONValue>) {
  struct CannotAddJSONPair : DebuggableException {};
  throw CannotAddJSONPair();
}

static_assert(sizeof(JSONString) <= 3 * sizeof(void*) && sizeof(JSONArray) <= 3 * sizeof(void*) &&
                  sizeof(JSONObject) <= 3 * sizeof(void*),
              "strings and containers take three words");

JSONString::JSONString(UText text) : JSONValue(kKind) {
  const std::size_t length = text.Length();
  if (length == 0) return;
  const std::size_t room = JSONRunLength::Room(length);
  char* storage = new char[room + length];
  std::memcpy(storage + room, text.begin, length);
  JSONRunLength::WriteBefore(storage + room, length);
  text_ = storage + room;
  length_ = JSONRunLength::Short(length);
  owned_ = true;
}

JSONString::~JSONString() {
  if (owned_) delete[] (text_ - JSONRunLength::Room(AsUText().Length()));
}

void JSONString::Accept(JSONValueVisitor& visitor) const { visitor.VisitString(*this); }
void JSONInteger::Accept(JSONValueVisitor& visitor) const { visitor.VisitInteger(*this); }
void JSONUnsignedInteger::Accept(JSONValueVisitor& visitor) const { visitor.VisitUnsignedInteger(*this); }
void JSONFloat::Accept(JSONValueVisitor& visitor) const { visitor.VisitFloat(*this); }
void JSONBool::Accept(JSONValueVisitor& visitor) const { visitor.VisitBool(*this); }
void JSONNull::Accept(JSONValueVisitor& visitor) const { visitor.VisitNull(*this); }
void JSONArray::Accept(JSONValueVisitor& visitor) const { visitor.VisitArray(*this); }
void JSONObject::Accept(JSONValueVisitor& visitor) const { visitor.VisitObject(*this); }

JSONArray::JSONArray(std::vector<Ptr>&& elements)
    : JSONValue(kKind), owned_(new std::vector<Ptr>(std::move(elements))) {}

JSONArray::~JSONArray() {
  if (!inArena_) delete owned_;
}

// A parsed tree is complete: its links hold no counts, so nothing may be put among them.
void JSONArray::AddValue(SharingPtr<JSONValue> value) {
  if (inArena_) JSONValue::AddValue(std::move(value));
  if (!owned_) owned_ = new std::vector<Ptr>();
  owned_->push_back(std::move(value));
}

JSONObject::~JSONObject() {
  if (!inArena_) delete owned_;
}

namespace {

bool KeyBefore(const JSONObject::Member& member, UText key) { return UTextLess::Less(member.first.AsUText(), key); }

}  // namespace

void JSONObject::AddPair(CopiedUString<UTF8> key, SharingPtr<JSONValue> value) {
  if (inArena_) JSONValue::AddPair(std::move(key), std::move(value));
  if (!owned_) owned_ = new Owned();
  std::vector<Member>& members = owned_->members;
  const UText name = key.AsUText();
  auto at = std::lower_bound(members.begin(), members.end(), name, KeyBefore);
  if (at != members.end() && !UTextLess::Less(name, at->first.AsUText())) {
    at->second = std::move(value);
    return;
  }
  std::string& kept = owned_->names.emplace_back(JSONMemberName::kLengthBytes + name.Length(), '\0');
  members.emplace(at, JSONMemberName(JSONMemberName::WriteLengthPrefixed(kept.data(), name)), std::move(value));
}

JSONObject::Members::const_iterator JSONObject::FindMember(UText name) const {
  const Members members = AllMembers();
  const Member* at = std::lower_bound(members.begin(), members.end(), name, KeyBefore);
  if (at == members.end() || UTextLess::Less(name, at->first.AsUText())) return members.end();
  return at;
}

const JSONValue::Ptr* JSONObject::Find(UText key) const {
  const Member* at = FindMember(key);
  return at == AllMembers().end() ? nullptr : &at->second;
}

bool JSONValue::Equals(const Ptr& a, const Ptr& b) {
  if (a->Kind() != b->Kind()) return false;
  switch (a->Kind()) {
    case JSONKind::Array: {
      const auto ea = a->As<JSONArray>()->Elements();
      const auto eb = b->As<JSONArray>()->Elements();
      if (ea.size() != eb.size()) return false;
      for (std::size_t i = 0; i < ea.size(); ++i) {
        if (!Equals(ea[i], eb[i])) return false;
      }
      return true;
    }
    case JSONKind::Object: {
      const auto ma = a->As<JSONObject>()->AllMembers();
      const auto mb = b->As<JSONObject>()->AllMembers();
      if (ma.size() != mb.size()) return false;
      for (auto x = ma.begin(), y = mb.begin(); x != ma.end(); ++x, ++y) {
        if (!UTextEquals(x->first.AsUText(), y->first.AsUText()) || !Equals(x->second, y->second)) return false;
      }
      return true;
    }
    case JSONKind::String: return UTextEquals(a->As<JSONString>()->AsUText(), b->As<JSONString>()->AsUText());
    case JSONKind::Integer: return a->As<JSONInteger>()->Value() == b->As<JSONInteger>()->Value();
    case JSONKind::UnsignedInteger: return a->As<JSONUnsignedInteger>()->Value() == b->As<JSONUnsignedInteger>()->Value();
    case JSONKind::Float: return a->As<JSONFloat>()->Value() == b->As<JSONFloat>()->Value();
    case JSONKind::Bool: return a->As<JSONBool>()->Value() == b->As<JSONBool>()->Value();
    case JSONKind::Null:
    case JSONKind::Other: return true;
  }
  return true;
}

const JSONObject& JSONValue::AsObject(const Ptr& value) {
  const JSONObject* object = value->As<JSONObject>();
  if (!object) throw JSONTypeMismatch("object");
  return *object;
}

const JSONValue::Ptr& JSONValue::AsBool(const Ptr& value, bool& target) {
  const JSONBool* b = value->As<JSONBool>();
  if (!b) throw JSONTypeMismatch("bool");
  target = b->Value();
  return value;
}

const JSONValue::Ptr& JSONValue::AsInteger(const Ptr& value, std::int64_t& target) {
  const JSONInteger* i = value->As<JSONInteger>();
  if (!i) throw JSONTypeMismatch("number");
  target = i->Value();
  return value;
}

const JSONString& JSONValue::AsJSONString(const Ptr& value) {
  const JSONString* s = value->As<JSONString>();
  if (!s) throw JSONTypeMismatch("string");
  return *s;
}

const JSONValue::Ptr& JSONValue::AsString(const Ptr& value, AutoUString<UTF8>& target) {
  target.AssignUText(AsJSONString(value).AsUText());
  return value;
}

const JSONValue::Ptr& JSONValue::AsStringBuffer(const Ptr& value, AutoUString<UTF8>& target) {
  return AsString(value, target);
}

const JSONValue::Ptr& JSONValue::AsCopiedString(const Ptr& value, CopiedUString<UTF8>& target) {
  // Assignment gives a shared target storage of its own before it writes.
  target = AsJSONString(value).AsUText();
  return value;
}

const JSONValue::Ptr& JSONValue::AsStringCopy(const Ptr& value, std::string& target) {
  const AutoUString<Local8Bit> local = ConvertUTF8ToLocal8Bit(AsJSONString(value).AsUText());
  const std::string_view bytes = local.AsUText().View();
  target.assign(bytes.substr(0, bytes.find('\0')));
  return value;
}
