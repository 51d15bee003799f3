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

void JSONString::Accept(JSONValueVisitor& visitor) const { visitor.VisitString(*this); }
void JSONInteger::Accept(JSONValueVisitor& visitor) const { visitor.VisitInteger(*this); }
void JSONUnsignedInteger::Accept(JSONValueVisitor& visitor) const { visitor.VisitUnsignedInteger(*this); }
void JSONFloat::Accept(JSONValueVisitor& visitor) const { visitor.VisitFloat(*this); }
void JSONBool::Accept(JSONValueVisitor& visitor) const { visitor.VisitBool(*this); }
void JSONNull::Accept(JSONValueVisitor& visitor) const { visitor.VisitNull(*this); }
void JSONArray::Accept(JSONValueVisitor& visitor) const { visitor.VisitArray(*this); }
void JSONObject::Accept(JSONValueVisitor& visitor) const { visitor.VisitObject(*this); }

void JSONArray::AddValue(SharingPtr<JSONValue> value) { elements_.push_back(std::move(value)); }

void JSONObject::AddPair(CopiedUString<UTF8> key, SharingPtr<JSONValue> value) {
  AddMember(AutoUString<UTF8>(key.AsUText()), std::move(value));
}

namespace {

bool KeyBefore(const JSONObject::Member& member, UText key) { return UTextLess::Less(member.first.AsUText(), key); }

}  // namespace

void JSONObject::AddMember(AutoUString<UTF8>&& key, SharingPtr<JSONValue> value) {
  if (members_.empty() || UTextLess::Less(members_.back().first.AsUText(), key.AsUText())) {
    members_.emplace_back(std::move(key), std::move(value));
    return;
  }
  auto at = std::lower_bound(members_.begin(), members_.end(), key.AsUText(), KeyBefore);
  if (at != members_.end() && !UTextLess::Less(key.AsUText(), at->first.AsUText())) {
    at->second = std::move(value);
  } else {
    members_.emplace(at, std::move(key), std::move(value));
  }
}

void JSONObject::AppendMember(AutoUString<UTF8>&& key, SharingPtr<JSONValue> value) {
  members_.emplace_back(std::move(key), std::move(value));
}

void JSONObject::Seal() {
  const auto less = [](const Member& a, const Member& b) { return UTextLess::Less(a.first.AsUText(), b.first.AsUText()); };
  bool ordered = true;
  for (std::size_t i = 1; i < members_.size() && ordered; ++i) ordered = less(members_[i - 1], members_[i]);
  if (ordered) return;
  // Objects are mostly small: an insertion sort is stable too and, unlike stable_sort, needs no
  // scratch buffer for every object of a tree.
  if (members_.size() <= 32) {
    for (std::size_t i = 1; i < members_.size(); ++i) {
      Member moving = std::move(members_[i]);
      std::size_t j = i;
      for (; j > 0 && less(moving, members_[j - 1]); --j) members_[j] = std::move(members_[j - 1]);
      members_[j] = std::move(moving);
    }
  } else {
    std::stable_sort(members_.begin(), members_.end(), less);
  }
  // Of a run of equal keys the last one added stays.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (i + 1 < members_.size() && !less(members_[i], members_[i + 1])) continue;
    if (kept != i) members_[kept] = std::move(members_[i]);
    ++kept;
  }
  members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(kept), members_.end());
}

JSONObject::Members::const_iterator JSONObject::FindMember(UText name) const {
  auto at = std::lower_bound(members_.begin(), members_.end(), name, KeyBefore);
  if (at == members_.end() || UTextLess::Less(name, at->first.AsUText())) return members_.end();
  return at;
}

const JSONValue::Ptr* JSONObject::Find(UText key) const {
  const auto at = FindMember(key);
  return at == members_.end() ? nullptr : &at->second;
}

namespace {

template <typename Kind>
const Kind* As(const JSONValue::Ptr& value) {
  return dynamic_cast<const Kind*>(value.Get());
}

// True when exactly one of the two is of the kind; `both` tells whether both are.
template <typename Kind>
bool OnlyOne(const JSONValue::Ptr& a, const JSONValue::Ptr& b, const Kind*& ka, const Kind*& kb) {
  ka = As<Kind>(a);
  kb = As<Kind>(b);
  return (ka == nullptr) != (kb == nullptr);
}

}  // namespace

bool JSONValue::Equals(const Ptr& a, const Ptr& b) {
  if (a->IsNull() != b->IsNull()) return false;
  const JSONArray *aa, *ab;
  if (OnlyOne(a, b, aa, ab)) return false;
  if (aa) {
    const auto& ea = aa->Elements();
    const auto& eb = ab->Elements();
    if (ea.size() != eb.size()) return false;
    for (std::size_t i = 0; i < ea.size(); ++i) {
      if (!Equals(ea[i], eb[i])) return false;
    }
    return true;
  }
  const JSONString *sa, *sb;
  if (OnlyOne(a, b, sa, sb)) return false;
  if (sa) return UTextEquals(sa->AsUText(), sb->AsUText());
  const JSONInteger *ia, *ib;
  if (OnlyOne(a, b, ia, ib)) return false;
  if (ia) return ia->Value() == ib->Value();
  const JSONFloat *fa, *fb;
  if (OnlyOne(a, b, fa, fb)) return false;
  if (fa) return fa->Value() == fb->Value();
  const JSONBool *ba, *bb;
  if (OnlyOne(a, b, ba, bb)) return false;
  if (ba) return ba->Value() == bb->Value();
  const JSONUnsignedInteger *ua, *ub;
  if (OnlyOne(a, b, ua, ub)) return false;
  if (ua) return ua->Value() == ub->Value();
  const JSONObject *oa, *ob;
  if (OnlyOne(a, b, oa, ob)) return false;
  if (oa) {
    const auto& ma = oa->AllMembers();
    const auto& mb = ob->AllMembers();
    if (ma.size() != mb.size()) return false;
    for (auto x = ma.begin(), y = mb.begin(); x != ma.end(); ++x, ++y) {
      if (!UTextEquals(x->first.AsUText(), y->first.AsUText()) || !Equals(x->second, y->second)) return false;
    }
    return true;
  }
  return true;
}

const JSONObject& JSONValue::AsObject(const Ptr& value) {
  const JSONObject* object = As<JSONObject>(value);
  if (!object) throw JSONTypeMismatch("object");
  return *object;
}

const JSONValue::Ptr& JSONValue::AsBool(const Ptr& value, bool& target) {
  const JSONBool* b = As<JSONBool>(value);
  if (!b) throw JSONTypeMismatch("bool");
  target = b->Value();
  return value;
}

const JSONValue::Ptr& JSONValue::AsInteger(const Ptr& value, std::int64_t& target) {
  const JSONInteger* i = As<JSONInteger>(value);
  if (!i) throw JSONTypeMismatch("number");
  target = i->Value();
  return value;
}

const JSONString& JSONValue::AsJSONString(const Ptr& value) {
  const JSONString* s = As<JSONString>(value);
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
