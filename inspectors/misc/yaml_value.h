// The relevance values of YAML: a "yaml value" is one yaml-cpp node handle, shared with the
// tree it came from (the tree lives as long as any handle to it); a "yaml key" is one entry of
// a map, its name beside a handle to its value. Lookups, deep equality, the text form and the
// scalar conversions are here; loading is in yaml_document.h, the path language in yaml_path.h.
//
// Trees are never changed once loaded, and a YAML::Node must never be assigned to another
// (yaml-cpp's assignment writes through into the tree): handles are copied or reset only.
#pragma once

#include <cstdint>
#include <string>

#include <yaml-cpp/yaml.h>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/text_range.h"
#include "relevance/types/floating_value.h"
#include "relevance/types/inspector_string.h"

// A text is empty, holds only a null document, is not YAML, or is beyond what may be loaded.
struct InvalidYAML : DebuggableException {};
// A path is malformed, or a key or index on its way does not exist.
struct InvalidYAMLPath : DebuggableException {};
struct InvalidYAMLIntegerConversion : DebuggableException {};
struct InvalidYAMLFloatConversion : DebuggableException {};
struct InvalidYAMLBooleanConversion : DebuggableException {};

class YamlValue {
 public:
  // A valid handle without a node, which reads as a null.
  YamlValue() = default;
  explicit YamlValue(const YAML::Node& node) : node_(node) {}
  YamlValue(const YamlValue&) = default;
  // Values are built in place and never rebound.
  YamlValue& operator=(const YamlValue&) = delete;

  const YAML::Node& Node() const { return node_; }

  // Whether the node has the key (by its text) or the index (a sequence position, or a map key
  // that reads as that number). A handle without a node first gets a null node of its own;
  // a scalar raises YAML::BadSubscript, an invalid handle YAML::InvalidNode.
  bool HasKey(UText key) const;
  bool HasIndex(std::uint32_t index) const;
  // InvalidYAMLPath when the node has no such key.
  YamlValue ChildForKey(UText key) const;
  // The child at an index HasIndex accepted (an invalid handle otherwise).
  YamlValue ChildAt(std::uint32_t index) const;

  // yaml-cpp's default emitter text of the node, normalised.
  static inspector_string AsString(const YamlValue& v);
  // Integers through a 32-bit int, floats through a single-precision float widened to a
  // double (decimal, hexadecimal and octal numerals as yaml-cpp reads them; .inf and .nan in
  // their spellings). Each failure, an invalid handle included, raises the conversion's own
  // failure.
  static std::int64_t AsInteger(const YamlValue& v);
  static FloatingValue AsFloat(const YamlValue& v);
  // yaml-cpp's words only: y, yes, true, on and their opposites (not 0 and 1).
  static bool AsBoolean(const YamlValue& v);
  // "yaml null", "yaml boolean", "yaml integer", "yaml float", "yaml string", "yaml sequence"
  // or "yaml map"; NoSuchObject for an undefined node, YAML::InvalidNode for an invalid handle.
  static std::string TypeName(const YamlValue& v);

 protected:
  // Points this handle at another node (both handles valid), leaving the old tree untouched.
  void Rebind(const YAML::Node& node) { node_.reset(node); }

 private:
  YAML::Node node_;
};

// Deep equality: same kinds; scalars by their texts byte for byte; sequences element by
// element; maps by size and by the text of each key, in any order. YAML::InvalidNode when
// either handle is invalid; a collection key in the left map raises yaml-cpp's bad conversion.
bool YamlNodesEqual(const YamlValue& a, const YamlValue& b);

// The text yaml-cpp's emitter writes for the node with its default settings.
std::string YamlNodeText(const YamlValue& v);

struct YamlKey {
  inspector_string name;
  YamlValue value;

  // Names first; values only when the names are equal.
  static bool Equals(const YamlKey& a, const YamlKey& b);
  // "{name} : {value as string}".
  static inspector_string AsString(const YamlKey& key);
};

// A map key's text as the loaded maps and the equality read it: "null" for a null key, a
// scalar's text; yaml-cpp's bad conversion for a collection key.
std::string YamlKeyText(const YAML::Node& key);
