// JSON values in relevance: strings parsed into shared trees, taken apart by kind, element,
// member and path, compared deeply and written back as text. Trees never change once parsed,
// so values share them freely across threads; only the handles' counts move.
#include <new>

#include "data/binary/binary_primitives.h"
#include "data/json/json_parse.h"
#include "data/json/json_path.h"
#include "data/json/json_type_mismatch.h"
#include "data/json/json_writer.h"
#include "inspectors/general/json_values.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/floating_value.h"
#include "relevance/types/substring_support.h"
#include "text/strings/ustring_builder.h"

std::string JSONValueAsString(const JSONValue::Ptr& value) {
  if (const auto* string = value->As<JSONString>()) return string->AsUText().ToStdString();
  AutoUString<UTF8> text;
  UStringReceiver<AutoUString<UTF8>> collector(text);
  JSONWriter writer(&collector.AsReceiver());
  writer.Start();
  writer.WriteValue(value);
  writer.Finish();
  return text.AsUText().ToStdString();
}

namespace {

using namespace EvaluatorAdapters;
using Ptr = JSONValue::Ptr;

const Ptr& V(const void* value) { return ValueOf<Ptr>(value); }

template <typename Kind>
const Kind& Require(const Ptr& value) {
  const auto* kind = value->As<Kind>();
  if (!kind) throw NoSuchObject();
  return *kind;
}

Ptr Parse(UText text) { return ParseJSONText(text); }

std::string TypeName(const Ptr& value) {
  switch (value->Kind()) {
    case JSONKind::Bool: return "json bool";
    case JSONKind::String: return "json string";
    // An integer from 2^63 up is held unsigned, and is an integer all the same.
    case JSONKind::Integer:
    case JSONKind::UnsignedInteger: return "json integer";
    case JSONKind::Object: return "json object";
    case JSONKind::Array: return "json array";
    case JSONKind::Float: return "json float";
    case JSONKind::Null: return "json null";
    case JSONKind::Other: break;
  }
  throw NoSuchObject();
}

std::int64_t AsInteger(const Ptr& value) { return Require<JSONInteger>(value).Value(); }
FloatingValue AsFloat(const Ptr& value) {
  return FloatingValue{static_cast<double>(Require<JSONFloat>(value).Value()), FloatingValue::SmallestNormal, 0};
}
bool AsBoolean(const Ptr& value) { return Require<JSONBool>(value).Value(); }
bool Equal(const Ptr& a, const Ptr& b) { return JSONValue::Equals(a, b); }

Ptr Element(std::int64_t index, const Ptr& value) {
  if (index < 0 || index > 4294967295) throw RequiredValueWouldOverflow();
  return JSONValue::ElementAt(static_cast<std::uint32_t>(index), value);
}

int Key(void* result, void* index, void* directObject, void*, void*) {
  const inspector_string& name = ValueOf<inspector_string>(index);
  Ptr member = JSONValue::MemberNamed(JSONString(name.View()), V(directObject));
  new (result) JSONKey{name, std::move(member)};
  return 1;
}

Ptr Path(UText path, const Ptr& value) { return EvaluateJSONPath(path, value); }

// The members of an object in name order; the walk keeps a share of the object.
struct KeyWalk {
  Ptr object;
  JSONObject::Members::const_iterator at;
};
KeyWalk& K(void* state) { return *static_cast<KeyWalk*>(state); }
const JSONObject& ObjectOf(const KeyWalk& w) { return JSONValue::AsObject(w.object); }

int NextKey(void* result, void*, void*, void* state, void*) {
  KeyWalk& w = K(state);
  if (w.at == ObjectOf(w).AllMembers().end()) throw NoSuchObject();
  new (result) JSONKey{inspector_string(w.at->first.AsUText()), w.at->second};
  ++w.at;
  return 1;
}
int FirstKey(void* result, void* index, void* directObject, void* state, void* user) {
  KeyWalk& w = K(state);
  w.object = V(directObject);
  w.at = ObjectOf(w).AllMembers().begin();
  return NextKey(result, index, directObject, state, user);
}

// The elements of an array; the count is taken when the walk starts.
struct ElementWalk {
  Ptr array;
  std::uint32_t next = 0;
  std::uint32_t count = 0;
};
ElementWalk& E(void* state) { return *static_cast<ElementWalk*>(state); }

int NextElement(void* result, void*, void*, void* state, void*) {
  ElementWalk& w = E(state);
  if (w.next >= w.count) throw NoSuchObject();
  new (result) Ptr(static_cast<const JSONArray&>(*w.array).Elements()[w.next++]);
  return 1;
}
int FirstElement(void* result, void* index, void* directObject, void* state, void* user) {
  ElementWalk& w = E(state);
  const auto* array = V(directObject)->As<JSONArray>();
  if (!array) throw JSONTypeMismatch("array");
  w.array = V(directObject);
  w.next = 0;
  w.count = static_cast<std::uint32_t>(array->Elements().size());
  return NextElement(result, index, directObject, state, user);
}

void DestroyValue(void* value) { static_cast<Ptr*>(value)->~Ptr(); }

struct JSONValueFile {
  StaticRegistrations<1, 12> r;
  JSONValueFile() {
    const char* t = "json value";
    const char* k = "json key";
    const char* s = "string";
    r.Type(t, sizeof(Ptr), nullptr, nullptr, DestroyValue);
    r.Cast(s, t, s, Unary<&JSONValueAsString>);
    r.Cast("integer", t, "integer", Unary<&AsInteger>);
    r.Cast("float", t, "floating point", Unary<&AsFloat>);
    r.Cast("boolean", t, "boolean", Unary<&AsBoolean>);
    r.Binary(BinaryOperator::Equal, t, t, "boolean", Binary<&Equal>);
    // Parsing and taking trees apart is not cached: the trees are not folded into keys.
    r.Property("json", "jsons", "", s, t, OfDirectObject<&Parse>, nullptr, nullptr);
    r.Property("type", "types", "", t, s, OfDirectObject<&TypeName>, nullptr, nullptr);
    r.Property("element", "elements", "integer", t, t, WithArgument<&Element>, nullptr, nullptr);
    r.Property("key", "keys", s, t, k, Key, nullptr, nullptr);
    r.Property("path", "paths", s, t, t, WithArgument<&Path>, nullptr, nullptr);
    r.PluralProperty("key", "keys", "", t, k, sizeof(KeyWalk), FirstKey, NextKey, ConstructState<KeyWalk>,
                     DestroyState<KeyWalk>, nullptr);
    r.PluralProperty("element", "elements", "", t, t, sizeof(ElementWalk), FirstElement, NextElement,
                     ConstructState<ElementWalk>, DestroyState<ElementWalk>, nullptr);
  }
};

const JSONValueFile jsonValueFile;

}  // namespace
