// The JSON value tree: an abstract JSONValue with eight concrete kinds, each held through a
// shared handle. Arrays keep insertion order; objects keep their members sorted by key in
// UTextLess order, which is the order every walk sees. Trees change only while they are built.
// A parsed tree lives in one SharingArena: its nodes, texts and child arrays are carved from
// the arena's chunks, the links between them hold no count, and every handle given out shares
// the arena's count, so the tree is freed whole when the last handle to any part of it goes.
// Values made one by one (new JSONObject, AddPair) own their storage as usual.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/json/utext_less.h"
#include "data/sharing/sharing_ptr.h"
#include "platform/exceptions/debuggable_exception.h"
#include "text/strings/auto_ustring.h"
#include "text/strings/copied_ustring.h"

using JSONQuad = __float128;

class JSONValueVisitor;
class JSONObject;
class JSONString;

// What a value is, kept in the value itself so that the typed accessors need no cast search.
enum class JSONKind : std::uint8_t { String, Integer, UnsignedInteger, Float, Bool, Null, Array, Object, Other };

// A read-only run of children (array elements or object members).
template <typename T>
class JSONRange {
 public:
  using value_type = T;
  using const_iterator = const T*;
  using iterator = const T*;

  JSONRange() = default;
  JSONRange(const T* begin, const T* end) : begin_(begin), end_(end) {}
  const T* begin() const { return begin_; }
  const T* end() const { return end_; }
  std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
  bool empty() const { return begin_ == end_; }
  const T& operator[](std::size_t i) const { return begin_[i]; }
  const T& front() const { return *begin_; }
  const T& back() const { return end_[-1]; }

 private:
  const T* begin_ = nullptr;
  const T* end_ = nullptr;
};

// A member's name: one pointer to its text, whose length sits in the four bytes before it, so
// that a member takes three words. The text belongs to the object (or the arena of its tree).
class JSONMemberName {
 public:
  static constexpr std::size_t kLengthBytes = sizeof(std::uint32_t);
  // `text` is preceded by its length, as WriteLengthPrefixed lays it out.
  explicit JSONMemberName(const char* text) : text_(text) {}
  UText AsUText() const {
    std::uint32_t length;
    std::memcpy(&length, text_ - kLengthBytes, kLengthBytes);
    return UText(text_, length);
  }
  // Writes the length and the text of `name` at `storage` (room for kLengthBytes more than
  // the text) and returns where the text begins.
  static const char* WriteLengthPrefixed(char* storage, UText name) {
    const auto length = static_cast<std::uint32_t>(name.Length());
    std::memcpy(storage, &length, kLengthBytes);
    if (length) std::memcpy(storage + kLengthBytes, name.begin, length);
    return storage + kLengthBytes;
  }

 private:
  const char* text_;
};

// The lengths of arena texts and child runs take 32 bits in their node; kLongRun says that
// the full length sits in the kLongRunBytes right before the text or run.
struct JSONRunLength {
  static constexpr std::uint32_t kLongRun = UINT32_MAX;
  static constexpr std::size_t kLongRunBytes = sizeof(std::uint64_t);
  static std::uint32_t Short(std::size_t length) {
    return length < kLongRun ? static_cast<std::uint32_t>(length) : kLongRun;
  }
  static std::size_t Full(std::uint32_t length, const void* run) {
    if (length != kLongRun) return length;
    std::uint64_t full;
    std::memcpy(&full, static_cast<const char*>(run) - kLongRunBytes, sizeof full);
    return static_cast<std::size_t>(full);
  }
  // Room the run needs before it for `length`.
  static std::size_t Room(std::size_t length) { return length < kLongRun ? 0 : kLongRunBytes; }
  // Writes the full length before `run` when it needs it there.
  static void WriteBefore(void* run, std::size_t length) {
    if (length < kLongRun) return;
    const std::uint64_t full = length;
    std::memcpy(static_cast<char*>(run) - kLongRunBytes, &full, sizeof full);
  }
};

class JSONValue {
 public:
  using Ptr = SharingPtr<JSONValue>;

  virtual ~JSONValue() = default;
  // Calls the one visit operation of this value's kind; children are not visited.
  virtual void Accept(JSONValueVisitor& visitor) const = 0;
  JSONKind Kind() const { return kind_; }
  // This value as the concrete kind `K`, or null when it is of another kind.
  template <typename K>
  const K* As() const {
    return kind_ == K::kKind ? static_cast<const K*>(this) : nullptr;
  }
  bool IsNull() const { return kind_ == JSONKind::Null; }
  bool IsObject() const { return kind_ == JSONKind::Object; }
  bool IsArray() const { return kind_ == JSONKind::Array; }
  // Arrays made one by one append; everything else refuses with CannotAddJSONValue.
  virtual void AddValue(SharingPtr<JSONValue> value);
  // Objects made one by one insert or replace; everything else refuses with CannotAddJSONPair.
  virtual void AddPair(CopiedUString<UTF8> key, SharingPtr<JSONValue> value);

  // Deep equality; values of different kinds are never equal.
  static bool Equals(const Ptr& a, const Ptr& b);

  // Typed accessors: JSONTypeMismatch with the expected kind's name, target unchanged.
  static const JSONObject& AsObject(const Ptr& value);
  static const Ptr& AsBool(const Ptr& value, bool& target);
  static const Ptr& AsInteger(const Ptr& value, std::int64_t& target);
  static const JSONString& AsJSONString(const Ptr& value);
  static const Ptr& AsString(const Ptr& value, AutoUString<UTF8>& target);
  static const Ptr& AsStringBuffer(const Ptr& value, AutoUString<UTF8>& target);
  static const Ptr& AsCopiedString(const Ptr& value, CopiedUString<UTF8>& target);
  // The text in the local 8-bit encoding, up to its first NUL byte.
  static const Ptr& AsStringCopy(const Ptr& value, std::string& target);

  // The value of the member whose key is byte-identical to `name`.
  static Ptr MemberNamed(const JSONString& name, const Ptr& value);
  static Ptr ElementAt(std::uint32_t index, const Ptr& value);

  // The tag of the constructors that take storage an arena owns and keeps while the value
  // lives: texts and child runs are kept as given, never copied or freed.
  struct InArena {};

 protected:
  JSONValue() = default;
  explicit JSONValue(JSONKind kind) : kind_(kind) {}

 private:
  JSONKind kind_ = JSONKind::Other;
};

class JSONString final : public JSONValue {
 public:
  static constexpr JSONKind kKind = JSONKind::String;

  JSONString() : JSONValue(kKind) {}
  // Copies the text.
  explicit JSONString(UText text);
  // A text of JSONRunLength::kLongRun bytes or more has its length written before it.
  JSONString(InArena, UText text) : JSONValue(kKind), length_(JSONRunLength::Short(text.Length())), text_(text.begin) {}
  JSONString(const JSONString&) = delete;
  JSONString& operator=(const JSONString&) = delete;
  ~JSONString() override;
  void Accept(JSONValueVisitor& visitor) const override;
  UText AsUText() const { return UText(text_, JSONRunLength::Full(length_, text_)); }

 private:
  // Declared first, so that they fill the padding behind the kind: a string takes three words.
  bool owned_ = false;
  std::uint32_t length_ = 0;
  const char* text_ = nullptr;
};

class JSONInteger final : public JSONValue {
 public:
  static constexpr JSONKind kKind = JSONKind::Integer;
  explicit JSONInteger(std::int64_t value) : JSONValue(kKind), value_(value) {}
  void Accept(JSONValueVisitor& visitor) const override;
  std::int64_t Value() const { return value_; }

 private:
  std::int64_t value_;
};

class JSONUnsignedInteger final : public JSONValue {
 public:
  static constexpr JSONKind kKind = JSONKind::UnsignedInteger;
  explicit JSONUnsignedInteger(std::uint64_t value) : JSONValue(kKind), value_(value) {}
  void Accept(JSONValueVisitor& visitor) const override;
  std::uint64_t Value() const { return value_; }

 private:
  std::uint64_t value_;
};

class JSONFloat final : public JSONValue {
 public:
  static constexpr JSONKind kKind = JSONKind::Float;
  explicit JSONFloat(JSONQuad value) : JSONValue(kKind), value_(value) {}
  void Accept(JSONValueVisitor& visitor) const override;
  JSONQuad Value() const { return value_; }

 private:
  JSONQuad value_;
};

class JSONBool final : public JSONValue {
 public:
  static constexpr JSONKind kKind = JSONKind::Bool;
  explicit JSONBool(bool value) : JSONValue(kKind), value_(value ? 1 : 0) {}
  void Accept(JSONValueVisitor& visitor) const override;
  bool Value() const { return value_ != 0; }

 private:
  std::uint8_t value_;
};

class JSONNull final : public JSONValue {
 public:
  static constexpr JSONKind kKind = JSONKind::Null;
  JSONNull() : JSONValue(kKind) {}
  void Accept(JSONValueVisitor& visitor) const override;
};

class JSONArray final : public JSONValue {
 public:
  static constexpr JSONKind kKind = JSONKind::Array;
  JSONArray() : JSONValue(kKind) {}
  explicit JSONArray(std::vector<Ptr>&& elements);
  // Elements linked within the arena that owns both them and this array; a run of
  // JSONRunLength::kLongRun or more has its count written before it.
  JSONArray(InArena, const Ptr* begin, const Ptr* end)
      : JSONValue(kKind), inArena_(true), count_(JSONRunLength::Short(static_cast<std::size_t>(end - begin))), run_(begin) {}
  JSONArray(const JSONArray&) = delete;
  JSONArray& operator=(const JSONArray&) = delete;
  ~JSONArray() override;
  void Accept(JSONValueVisitor& visitor) const override;
  void AddValue(SharingPtr<JSONValue> value) override;
  JSONRange<Ptr> Elements() const {
    if (inArena_) return {run_, run_ + JSONRunLength::Full(count_, run_)};
    if (!owned_) return {};
    return {owned_->data(), owned_->data() + owned_->size()};
  }

 private:
  // Declared first, so that they fill the padding behind the kind: an array takes three words.
  bool inArena_ = false;
  std::uint32_t count_ = 0;
  union {
    const Ptr* run_;
    std::vector<Ptr>* owned_ = nullptr;
  };
};

// The members sit in one run sorted by key, found by binary search.
class JSONObject final : public JSONValue {
 public:
  static constexpr JSONKind kKind = JSONKind::Object;
  using Member = std::pair<JSONMemberName, Ptr>;
  using Members = JSONRange<Member>;

  JSONObject() : JSONValue(kKind) {}
  // Members already in key order without equal keys, linked within the arena that owns both
  // them and this object; a run of JSONRunLength::kLongRun or more has its count written
  // before it.
  JSONObject(InArena, const Member* begin, const Member* end)
      : JSONValue(kKind), inArena_(true), count_(JSONRunLength::Short(static_cast<std::size_t>(end - begin))), run_(begin) {}
  JSONObject(const JSONObject&) = delete;
  JSONObject& operator=(const JSONObject&) = delete;
  ~JSONObject() override;
  void Accept(JSONValueVisitor& visitor) const override;
  // Inserts the member, or replaces the value of the member of that name.
  void AddPair(CopiedUString<UTF8> key, SharingPtr<JSONValue> value) override;
  Members AllMembers() const;
  // The member whose name equals `name` byte for byte, or the end of AllMembers().
  Members::const_iterator FindMember(UText name) const;
  // The member's value, or null when there is none.
  const Ptr* Find(UText key) const;

 private:
  struct Owned {
    std::vector<Member> members;
    // The names' texts; a deque keeps each where it is while others are added.
    std::deque<std::string> names;
  };

  // Declared first, so that they fill the padding behind the kind: an object takes three words.
  bool inArena_ = false;
  std::uint32_t count_ = 0;
  union {
    const Member* run_;
    Owned* owned_ = nullptr;
  };
};

inline JSONObject::Members JSONObject::AllMembers() const {
  if (inArena_) return {run_, run_ + JSONRunLength::Full(count_, run_)};
  if (!owned_) return {};
  return {owned_->members.data(), owned_->members.data() + owned_->members.size()};
}

// Every visit does nothing unless overridden.
class JSONValueVisitor {
 public:
  virtual ~JSONValueVisitor() = default;
  virtual void VisitString(const JSONString&) {}
  virtual void VisitInteger(const JSONInteger&) {}
  virtual void VisitUnsignedInteger(const JSONUnsignedInteger&) {}
  virtual void VisitFloat(const JSONFloat&) {}
  virtual void VisitBool(const JSONBool&) {}
  virtual void VisitNull(const JSONNull&) {}
  virtual void VisitArray(const JSONArray&) {}
  virtual void VisitObject(const JSONObject&) {}
};
