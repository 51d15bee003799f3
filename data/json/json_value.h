// The JSON value tree: an abstract JSONValue with eight concrete kinds, each held through a
// shared handle. Arrays keep insertion order; objects keep their members sorted by key in
// UTextLess order, which is the order every walk sees. Trees change only while they are built.
#pragma once

#include <cstdint>
#include <utility>
#include <string>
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

class JSONValue {
 public:
  using Ptr = SharingPtr<JSONValue>;

  virtual ~JSONValue() = default;
  // Calls the one visit operation of this value's kind; children are not visited.
  virtual void Accept(JSONValueVisitor& visitor) const = 0;
  virtual bool IsNull() const { return false; }
  virtual bool IsObject() const { return false; }
  virtual bool IsArray() const { return false; }
  // Arrays append; everything else refuses with CannotAddJSONValue.
  virtual void AddValue(SharingPtr<JSONValue> value);
  // Objects insert or replace; everything else refuses with CannotAddJSONPair.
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
};

class JSONString final : public JSONValue {
 public:
  JSONString() = default;
  explicit JSONString(UText text) : text_(text) {}
  explicit JSONString(AutoUString<UTF8>&& text) : text_(std::move(text)) {}
  void Accept(JSONValueVisitor& visitor) const override;
  const AutoUString<UTF8>& Text() const { return text_; }
  UText AsUText() const { return text_.AsUText(); }

 private:
  AutoUString<UTF8> text_;
};

class JSONInteger final : public JSONValue {
 public:
  explicit JSONInteger(std::int64_t value) : value_(value) {}
  void Accept(JSONValueVisitor& visitor) const override;
  std::int64_t Value() const { return value_; }

 private:
  std::int64_t value_;
};

class JSONUnsignedInteger final : public JSONValue {
 public:
  explicit JSONUnsignedInteger(std::uint64_t value) : value_(value) {}
  void Accept(JSONValueVisitor& visitor) const override;
  std::uint64_t Value() const { return value_; }

 private:
  std::uint64_t value_;
};

class JSONFloat final : public JSONValue {
 public:
  explicit JSONFloat(JSONQuad value) : value_(value) {}
  void Accept(JSONValueVisitor& visitor) const override;
  JSONQuad Value() const { return value_; }

 private:
  JSONQuad value_;
};

class JSONBool final : public JSONValue {
 public:
  explicit JSONBool(bool value) : value_(value ? 1 : 0) {}
  void Accept(JSONValueVisitor& visitor) const override;
  bool Value() const { return value_ != 0; }

 private:
  std::uint8_t value_;
};

class JSONNull final : public JSONValue {
 public:
  void Accept(JSONValueVisitor& visitor) const override;
  bool IsNull() const override { return true; }
};

class JSONArray final : public JSONValue {
 public:
  JSONArray() = default;
  explicit JSONArray(std::vector<Ptr>&& elements) : elements_(std::move(elements)) {}
  void Accept(JSONValueVisitor& visitor) const override;
  bool IsArray() const override { return true; }
  void AddValue(SharingPtr<JSONValue> value) override;
  const std::vector<Ptr>& Elements() const { return elements_; }

 private:
  std::vector<Ptr> elements_;
};

// The members sit in one array sorted by key, which costs one allocation per object rather
// than one per member, and frees as fast.
class JSONObject final : public JSONValue {
 public:
  using Member = std::pair<AutoUString<UTF8>, Ptr>;
  using Members = std::vector<Member>;

  JSONObject() = default;
  // Members in any order, put in key order as Seal does.
  explicit JSONObject(Members&& members) : members_(std::move(members)) { Seal(); }
  void Accept(JSONValueVisitor& visitor) const override;
  bool IsObject() const override { return true; }
  void AddPair(CopiedUString<UTF8> key, SharingPtr<JSONValue> value) override;
  // Moves the key in; the same insert-or-replace as AddPair.
  void AddMember(AutoUString<UTF8>&& key, SharingPtr<JSONValue> value);
  // A builder's pair of calls: members appended in any order, then put in key order with the
  // last of equal keys kept, before the object is read or shared.
  void AppendMember(AutoUString<UTF8>&& key, SharingPtr<JSONValue> value);
  void Seal();
  const Members& AllMembers() const { return members_; }
  // The member whose name equals `name` byte for byte, or the end of AllMembers().
  Members::const_iterator FindMember(UText name) const;
  // The member's value, or null when there is none.
  const Ptr* Find(UText key) const;

 private:
  Members members_;
};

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
