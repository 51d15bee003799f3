// Tree building from parser events.
#include "data/json/json_value_maker.h"

#include <algorithm>
#include <cstring>

JSONValueMaker::~JSONValueMaker() {
  if (arena_) SharingArena::ReleaseOwner(arena_);
}

SharingArena& JSONValueMaker::Arena() {
  // A parsed tree takes about twice the bytes of its text.
  if (!arena_) arena_ = SharingArena::Create(expectedSize_ * 2);
  return *arena_;
}

template <typename T>
T* JSONValueMaker::AllocateRun(std::size_t count) {
  const std::size_t room = JSONRunLength::Room(count);
  static_assert(JSONRunLength::kLongRunBytes % alignof(T) == 0);
  T* run = reinterpret_cast<T*>(static_cast<char*>(Arena().Allocate(room + count * sizeof(T), alignof(T))) + room);
  JSONRunLength::WriteBefore(run, count);
  return run;
}

void JSONValueMaker::Open(bool object) {
  frames_.push_back({object, object ? members_.size() : values_.size(), keys_.size()});
}
void JSONValueMaker::BeginObject() { Open(true); }
void JSONValueMaker::BeginArray() { Open(false); }

namespace {

// Equal texts laid out once are one pointer.
bool NameLess(const char* a, const char* b) {
  return a != b && UTextLess::Less(JSONMemberName(a).AsUText(), JSONMemberName(b).AsUText());
}

// Names are short: a byte loop ends before a call to memcmp would have begun.
bool SameText(UText a, UText b) {
  const std::size_t length = a.Length();
  if (length != b.Length()) return false;
  if (length > 16) return std::memcmp(a.begin, b.begin, length) == 0;
  for (std::size_t i = 0; i < length; ++i) {
    if (a.begin[i] != b.begin[i]) return false;
  }
  return true;
}

}  // namespace

void JSONValueMaker::Expect(std::size_t depth, std::size_t position, const char* name) {
  if (position >= kShapeMembers || depth >= kShapeDepths) return;
  const std::size_t at = depth * kShapeMembers + position;
  if (at >= expected_.size()) expected_.resize((depth + 1) * kShapeMembers, nullptr);
  expected_[at] = name;
}

bool JSONValueMaker::ReorderByShape(std::size_t depth, NamedValue* members, std::size_t count, std::size_t& kept) {
  if (count > kShapeMembers || depth >= kShapeDepths) return false;
  if (depth >= shapes_.size()) shapes_.resize(depth + 1);
  Shape& shape = shapes_[depth];
  bool same = shape.count == count;
  for (std::size_t i = 0; i < count && same; ++i) same = shape.names[i] == members[i].name;
  if (!same) {
    // The order of this sequence of names: a stable insertion sort of the positions.
    shape.count = static_cast<std::uint32_t>(count);
    std::uint8_t order[kShapeMembers];
    for (std::size_t i = 0; i < count; ++i) {
      shape.names[i] = members[i].name;
      std::size_t j = i;
      for (; j > 0 && NameLess(members[i].name, members[order[j - 1]].name); --j) order[j] = order[j - 1];
      order[j] = static_cast<std::uint8_t>(i);
    }
    // Of a run of equal names the last one added stays.
    std::size_t k = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (i + 1 < count && !NameLess(members[order[i]].name, members[order[i + 1]].name)) continue;
      shape.order[k++] = order[i];
    }
    shape.kept = static_cast<std::uint32_t>(k);
  }
  NamedValue copy[kShapeMembers];
  std::copy(members, members + count, copy);
  for (std::size_t i = 0; i < shape.kept; ++i) members[i] = copy[shape.order[i]];
  kept = shape.kept;
  return true;
}

void JSONValueMaker::SortMembers(std::size_t first) {
  NamedValue* members = members_.data() + first;
  const std::size_t count = members_.size() - first;
  if (count < 2) return;
  std::size_t reordered;
  if (ReorderByShape(frames_.size(), members, count, reordered)) {
    members_.resize(first + reordered);
    return;
  }
  const auto less = [](const NamedValue& a, const NamedValue& b) { return NameLess(a.name, b.name); };
  bool ordered = true;
  for (std::size_t i = 1; i < count && ordered; ++i) ordered = less(members[i - 1], members[i]);
  if (ordered) return;
  // Objects are mostly small: an insertion sort is stable too and needs no scratch buffer.
  if (count <= 32) {
    for (std::size_t i = 1; i < count; ++i) {
      const NamedValue moving = members[i];
      std::size_t j = i;
      for (; j > 0 && less(moving, members[j - 1]); --j) members[j] = members[j - 1];
      members[j] = moving;
    }
  } else {
    std::stable_sort(members, members + count, less);
  }
  // Of a run of equal keys the last one added stays.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (i + 1 < count && !less(members[i], members[i + 1])) continue;
    members[kept++] = members[i];
  }
  members_.resize(first + kept);
}

void JSONValueMaker::EndObject() {
  // A name still waiting for its value has no member to go with.
  if (frames_.empty() || !frames_.back().object || keys_.size() != frames_.back().keys) throw NoJSONValue();
  const std::size_t first = frames_.back().first;
  frames_.pop_back();
  SortMembers(first);
  const std::size_t count = members_.size() - first;
  SharingArena& arena = Arena();
  auto* members = AllocateRun<JSONObject::Member>(count);
  for (std::size_t i = 0; i < count; ++i) {
    const NamedValue& member = members_[first + i];
    new (members + i) JSONObject::Member(JSONMemberName(member.name), JSONValue::Ptr::OwnerLink(member.value, &arena));
  }
  members_.resize(first);
  AddToTree(arena.New<JSONObject>(JSONValue::InArena(), members, members + count));
}

void JSONValueMaker::EndArray() {
  if (frames_.empty() || frames_.back().object) throw NoJSONValue();
  const std::size_t first = frames_.back().first;
  frames_.pop_back();
  const std::size_t count = values_.size() - first;
  SharingArena& arena = Arena();
  auto* elements = AllocateRun<JSONValue::Ptr>(count);
  for (std::size_t i = 0; i < count; ++i) {
    new (elements + i) JSONValue::Ptr(JSONValue::Ptr::OwnerLink(values_[first + i], &arena));
  }
  values_.resize(first);
  AddToTree(arena.New<JSONArray>(JSONValue::InArena(), elements, elements + count));
}

void JSONValueMaker::EndKey() { ReceiveKey(pending_.AsUText()); }
void JSONValueMaker::EndString() { ReceiveString(pending_.AsUText()); }

void JSONValueMaker::ReceiveKey(UText text) {
  const std::size_t length = text.Length();
  if (length > UINT32_MAX) throw DataOverflow();
  // Where the object is, among its frames, and which of its members this key names.
  const std::size_t depth = frames_.size();
  const std::size_t position = frames_.empty() ? 0 : members_.size() - frames_.back().first;
  const std::size_t at = depth * kShapeMembers + position;
  if (position < kShapeMembers && at < expected_.size() && expected_[at]) {
    const char* expected = expected_[at];
    if (SameText(JSONMemberName(expected).AsUText(), text)) {
      keys_.push_back(expected);
      return;
    }
  }
  char* storage = static_cast<char*>(Arena().Allocate(JSONMemberName::kLengthBytes + length, 1));
  const char* name = JSONMemberName::WriteLengthPrefixed(storage, text);
  Expect(depth, position, name);
  keys_.push_back(name);
}

// The node and its text share one allocation; a long text has its length before it.
void JSONValueMaker::ReceiveString(UText text) {
  const std::size_t length = text.Length();
  const std::size_t lengthRoom = JSONRunLength::Room(length);
  char* node =
      static_cast<char*>(Arena().Allocate(sizeof(JSONString) + lengthRoom + length, alignof(JSONString)));
  char* copy = node + sizeof(JSONString) + lengthRoom;
  JSONRunLength::WriteBefore(copy, length);
  if (length) std::memcpy(copy, text.begin, length);
  AddToTree(new (node) JSONString(JSONValue::InArena(), UText(copy, length)));
}

void JSONValueMaker::ReceiveInteger(std::int64_t value) { AddToTree(Arena().New<JSONInteger>(value)); }
void JSONValueMaker::ReceiveUnsignedInteger(std::uint64_t value) {
  AddToTree(Arena().New<JSONUnsignedInteger>(value));
}
void JSONValueMaker::ReceiveFloat(const JSONQuad& value) { AddToTree(Arena().New<JSONFloat>(value)); }
// One node of each literal per tree serves every place it occurs.
void JSONValueMaker::ReceiveBool(bool value) {
  JSONValue*& shared = value ? true_ : false_;
  if (!shared) shared = Arena().New<JSONBool>(value);
  AddToTree(shared);
}
void JSONValueMaker::ReceiveNull() {
  if (!null_) null_ = Arena().New<JSONNull>();
  AddToTree(null_);
}

JSONValue::Ptr JSONValueMaker::TopValue() const {
  if (values_.empty()) throw NoJSONValue();
  return JSONValue::Ptr(values_.back(), arena_);
}

JSONValue::Ptr JSONValueMaker::PopValue() {
  JSONValue::Ptr top = TopValue();
  values_.pop_back();
  return top;
}

// Inside an object every value takes the name that came before it.
void JSONValueMaker::AddToTree(JSONValue* value) {
  if (frames_.empty() || !frames_.back().object) {
    values_.push_back(value);
    return;
  }
  if (keys_.size() == frames_.back().keys) throw NoJSONValue();
  members_.push_back({keys_.back(), value});
  keys_.pop_back();
}
