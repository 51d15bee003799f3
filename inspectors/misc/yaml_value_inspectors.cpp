// YAML values in relevance: documents parsed from strings, taken apart by type, element, key
// and path, listed by key and by element, compared deeply, written back as text and converted
// to integers, floats and booleans. Nothing is cached: every evaluation parses anew.
#include <optional>

#include "inspectors/misc/yaml_document.h"
#include "inspectors/misc/yaml_path.h"
#include "inspectors/misc/yaml_value.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/substring_support.h"

namespace {

using namespace EvaluatorAdapters;

const YamlValue& V(const void* value) { return ValueOf<YamlValue>(value); }

YamlValue Parse(UText text) {
  YAMLDocument document;
  document.ParseText(text);
  return document;
}

std::string TypeName(const YamlValue& v) { return YamlValue::TypeName(v); }

YamlValue Element(std::int64_t index, const YamlValue& v) {
  const YAML::Node& node = v.Node();
  if (node.Type() != YAML::NodeType::Sequence) throw NoSuchObject();
  if (index < 0 || static_cast<std::uint64_t>(index) >= node.size()) throw NoSuchObject();
  const YAML::Node& sequence = node;
  return YamlValue(sequence[static_cast<std::size_t>(index)]);
}

int Key(void* result, void* name, void* directObject, void*, void*) {
  const inspector_string& key = ValueOf<inspector_string>(name);
  YamlValue child = V(directObject).ChildForKey(key.View());
  new (result) YamlKey{key, std::move(child)};
  return 1;
}

YamlValue Path(UText path, const YamlValue& v) { return FollowYamlPath(path, v); }

// The entries of a map in its order; the iterators share the tree.
struct KeyWalk {
  YAML::const_iterator at;
  YAML::const_iterator end;
};
KeyWalk& K(void* state) { return *static_cast<KeyWalk*>(state); }

int NextKey(void* result, void*, void*, void* state, void*) {
  KeyWalk& w = K(state);
  if (w.at == w.end) throw NoSuchObject();
  const auto entry = *w.at;
  // A sequence's elements have no keys: their first one fails here with yaml-cpp's invalid node.
  inspector_string name = inspector_string::FromNormalized(UText(YamlKeyText(entry.first)));
  new (result) YamlKey{std::move(name), YamlValue(entry.second)};
  ++w.at;
  return 1;
}
int FirstKey(void* result, void* index, void* directObject, void* state, void* user) {
  KeyWalk& w = K(state);
  // Empty iterators for an invalid handle, a handle without a node and a scalar.
  w.at = V(directObject).Node().begin();
  w.end = V(directObject).Node().end();
  return NextKey(result, index, directObject, state, user);
}

// A map yields the value of each key that reads as an index below its size, and an invalid
// handle for an index it lacks.
struct ElementWalk {
  std::optional<YamlValue> value;
  std::uint32_t next = 0;
  std::uint32_t size = 0;
};
ElementWalk& E(void* state) { return *static_cast<ElementWalk*>(state); }

int NextElement(void* result, void*, void*, void* state, void*) {
  ElementWalk& w = E(state);
  if (w.next >= w.size) throw NoSuchObject();
  new (result) YamlValue(w.value->ChildAt(w.next++));
  return 1;
}
int FirstElement(void* result, void* index, void* directObject, void* state, void* user) {
  ElementWalk& w = E(state);
  const YamlValue& v = V(directObject);
  w.size = static_cast<std::uint32_t>(v.Node().size());
  w.value.emplace(v);
  w.next = 0;
  return NextElement(result, index, directObject, state, user);
}

void DestroyValue(void* value) { static_cast<YamlValue*>(value)->~YamlValue(); }

struct YamlValueFile {
  StaticRegistrations<1, 13> r;
  YamlValueFile() {
    const char* t = "yaml value";
    const char* k = "yaml key";
    const char* s = "string";
    r.Type(t, sizeof(YamlValue), nullptr, nullptr, DestroyValue);
    r.Cast(s, t, s, Unary<&YamlValue::AsString>);
    r.Cast("integer", t, "integer", Unary<&YamlValue::AsInteger>);
    r.Cast("float", t, "floating point", Unary<&YamlValue::AsFloat>);
    r.Cast("boolean", t, "boolean", Unary<&YamlValue::AsBoolean>);
    r.Binary(BinaryOperator::Equal, t, t, "boolean", Binary<&YamlNodesEqual>);
    // Trees are not folded into keys: nothing made from them is cached.
    r.Property("yaml", "yamls", "", s, t, OfDirectObject<&Parse>, nullptr, nullptr);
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

const YamlValueFile yamlValueFile;

}  // namespace
