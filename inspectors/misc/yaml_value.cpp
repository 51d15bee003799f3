// Lookups, equality, text and conversions of yaml values. Every tree they see was accepted by
// the loader, which bounds its depth and size and refuses cycles, so every walk here ends.
#include "inspectors/misc/yaml_value.h"

#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "relevance/engine/no_such_object.h"
#include "text/format/format_message.h"

namespace {

const YAML::Node& ConstNode(const YAML::Node& node) { return node; }

// A const subscript found its key: the handle is valid (IsDefined is false for an invalid
// one) and its node defined.
bool SubscriptFound(const YAML::Node& child) { return child.IsDefined(); }

// Maps this large are looked up through an index of their scalar keys rather than yaml-cpp's
// linear search, so that comparing two large maps is not quadratic.
constexpr std::size_t kIndexedMapSize = 16;

class MapLookup {
 public:
  explicit MapLookup(const YAML::Node& map) : map_(map) {
    if (map.size() < kIndexedMapSize) return;
    for (const auto& entry : map) {
      // yaml-cpp's own lookup by text matches scalar keys only, the first one first.
      if (entry.first.IsScalar()) index_.try_emplace(entry.first.Scalar(), entry.second);
    }
    indexed_ = true;
  }
  // The value under the key text, if the map has one.
  std::optional<YAML::Node> Find(const std::string& key) const {
    if (!indexed_) {
      YAML::Node found = ConstNode(map_)[key];
      if (!SubscriptFound(found)) return std::nullopt;
      return found;
    }
    const auto found = index_.find(key);
    if (found == index_.end()) return std::nullopt;
    return found->second;
  }

 private:
  YAML::Node map_;
  // Views of the key texts, which live in the tree as long as map_ holds it.
  std::unordered_map<std::string_view, YAML::Node> index_;
  bool indexed_ = false;
};

// One pair of collections being compared, and how far.
struct EqualFrame {
  EqualFrame(const YAML::Node& left, const YAML::Node& right)
      : a(left), b(right), isMap(left.IsMap()), size(left.size()), at(left.begin()), end(left.end()) {
    if (isMap) lookup = std::make_unique<MapLookup>(right);
  }
  EqualFrame(EqualFrame&&) = default;
  // Assigning a YAML::Node writes into its tree.
  EqualFrame& operator=(EqualFrame&&) = delete;

  YAML::Node a;
  YAML::Node b;
  bool isMap;
  std::size_t size;
  std::size_t next = 0;
  YAML::const_iterator at;
  YAML::const_iterator end;
  std::unique_ptr<MapLookup> lookup;
};

// Compares two nodes without looking below them; a pair of non-empty collections goes on the
// stack to be compared child by child, in the order a recursion would take.
bool Open(const YAML::Node& a, const YAML::Node& b, std::vector<EqualFrame>& stack) {
  const YAML::NodeType::value kind = a.Type();
  if (kind != b.Type()) return false;
  switch (kind) {
    case YAML::NodeType::Undefined:
    case YAML::NodeType::Null:
      return true;
    case YAML::NodeType::Scalar:
      return a.Scalar() == b.Scalar();
    case YAML::NodeType::Sequence:
    case YAML::NodeType::Map:
      if (a.size() != b.size()) return false;
      if (a.size() != 0) stack.emplace_back(a, b);
      return true;
  }
  return false;
}

// The loader bounds the depth of every tree, but deep chains of aliases still call for a stack
// of frames on the heap rather than recursion.
bool NodesEqual(const YAML::Node& a, const YAML::Node& b) {
  std::vector<EqualFrame> stack;
  if (!Open(a, b, stack)) return false;
  while (!stack.empty()) {
    EqualFrame& frame = stack.back();
    if (frame.isMap) {
      if (frame.at == frame.end) {
        stack.pop_back();
        continue;
      }
      const auto entry = *frame.at;
      ++frame.at;
      const std::optional<YAML::Node> found = frame.lookup->Find(YamlKeyText(entry.first));
      if (!found || !Open(entry.second, *found, stack)) return false;
    } else {
      if (frame.next == frame.size) {
        stack.pop_back();
        continue;
      }
      const std::size_t i = frame.next++;
      const YAML::Node left = ConstNode(frame.a)[i];
      const YAML::Node right = ConstNode(frame.b)[i];
      if (!Open(left, right, stack)) return false;
    }
  }
  return true;
}

template <typename T>
bool Decode(const YAML::Node& node, T& out) {
  try {
    out = node.as<T>();
    return true;
  } catch (const YAML::Exception&) {
    return false;
  }
}

}  // namespace

std::string YamlKeyText(const YAML::Node& key) { return key.as<std::string>(); }

bool YamlValue::HasKey(UText key) const {
  return SubscriptFound(ConstNode(node_)[key.ToStdString()]);
}

bool YamlValue::HasIndex(std::uint32_t index) const { return SubscriptFound(ConstNode(node_)[index]); }

YamlValue YamlValue::ChildForKey(UText key) const {
  if (!HasKey(key)) throw InvalidYAMLPath();
  return YamlValue(ConstNode(node_)[key.ToStdString()]);
}

YamlValue YamlValue::ChildAt(std::uint32_t index) const { return YamlValue(ConstNode(node_)[index]); }

// Both kinds are read before anything is compared, so either invalid handle raises.
bool YamlNodesEqual(const YamlValue& a, const YamlValue& b) { return NodesEqual(a.Node(), b.Node()); }

std::string YamlNodeText(const YamlValue& v) {
  YAML::Emitter emitter;
  emitter << v.Node();
  return std::string(emitter.c_str(), emitter.size());
}

inspector_string YamlValue::AsString(const YamlValue& v) {
  return inspector_string::FromNormalized(UText(YamlNodeText(v)));
}

// Integers convert as yaml-cpp's int and floats as its float, as content written for the
// agent expects: 2147483648 is no integer, and 0.1 reads as the float nearest to it.
std::int64_t YamlValue::AsInteger(const YamlValue& v) {
  int n = 0;
  if (!Decode(v.node_, n)) throw InvalidYAMLIntegerConversion();
  return n;
}

FloatingValue YamlValue::AsFloat(const YamlValue& v) {
  float x = 0;
  if (!Decode(v.node_, x)) throw InvalidYAMLFloatConversion();
  return FloatingValue{static_cast<double>(x), FloatingValue::SmallestNormal, 0};
}

bool YamlValue::AsBoolean(const YamlValue& v) {
  bool b = false;
  if (!Decode(v.node_, b)) throw InvalidYAMLBooleanConversion();
  return b;
}

std::string YamlValue::TypeName(const YamlValue& v) {
  switch (v.node_.Type()) {
    case YAML::NodeType::Undefined:
      throw NoSuchObject();
    case YAML::NodeType::Null:
      return "yaml null";
    case YAML::NodeType::Scalar: {
      bool b;
      if (Decode(v.node_, b)) return "yaml boolean";
      int n;
      if (Decode(v.node_, n)) return "yaml integer";
      float x;
      if (Decode(v.node_, x)) return "yaml float";
      return "yaml string";
    }
    case YAML::NodeType::Sequence:
      return "yaml sequence";
    case YAML::NodeType::Map:
      return "yaml map";
  }
  throw NoSuchObject();
}

bool YamlKey::Equals(const YamlKey& a, const YamlKey& b) {
  return StringEqualsText(a.name, b.name.View()) && YamlNodesEqual(a.value, b.value);
}

inspector_string YamlKey::AsString(const YamlKey& key) {
  const inspector_string value = YamlValue::AsString(key.value);
  return inspector_string(FormatText(UText("{n} : {v}"), key.name.View(), value.View()).AsUText());
}
