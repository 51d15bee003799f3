// The YAML loader: parsing, the check that bounds every later walk, and the rebuilding of maps.
#include "inspectors/misc/yaml_document.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/streams/read_all.h"
#include "platform/files/file_paths.h"
#include "platform/files/computer_files.h"
#include "platform/files/file_streams.h"

namespace {

// One collection on the path from the root to the node being checked.
struct CheckFrame {
  CheckFrame(const YAML::Node& collection, bool rebuilt)
      : node(collection),
        at(collection.begin()),
        end(collection.end()),
        isMap(collection.IsMap()),
        rebuilt(rebuilt) {}
  CheckFrame(const CheckFrame&) = default;
  // Assigning a YAML::Node writes into its tree.
  CheckFrame& operator=(const CheckFrame&) = delete;

  YAML::Node node;
  YAML::const_iterator at;
  YAML::const_iterator end;
  bool isMap;
  // The normalisation rebuilds this map: its keys must have texts.
  bool rebuilt;
  // A map entry's value, checked after its key.
  std::optional<YAML::Node> value;
};

class TreeCheck {
 public:
  explicit TreeCheck(std::size_t budget) : budget_(budget) {}

  void Run(const YAML::Node& root) {
    Enter(root, true);
    while (!path_.empty()) {
      CheckFrame& frame = path_.back();
      if (frame.value) {
        const YAML::Node value = *frame.value;
        const bool rebuilt = frame.rebuilt;
        frame.value.reset();
        Enter(value, rebuilt);
      } else if (frame.at == frame.end) {
        path_.pop_back();
      } else if (frame.isMap) {
        const auto entry = *frame.at;
        ++frame.at;
        // A collection key raises yaml-cpp's bad conversion here, where the rebuilding would.
        if (frame.rebuilt) static_cast<void>(YamlKeyText(entry.first));
        frame.value.emplace(entry.second);
        Enter(entry.first, false);
      } else {
        const YAML::Node element = *frame.at;
        ++frame.at;
        Enter(element, false);
      }
    }
  }

 private:
  // `rebuilt`: the node is a map the normalisation would rebuild (the root, or a value of one).
  void Enter(const YAML::Node& node, bool rebuilt) {
    if (++visits_ > budget_) throw InvalidYAML();
    const YAML::NodeType::value kind = node.Type();
    if (kind != YAML::NodeType::Sequence && kind != YAML::NodeType::Map) return;
    if (path_.size() == YamlLimits::kMaxDepth) throw InvalidYAML();
    for (const CheckFrame& frame : path_) {
      if (frame.node.is(node)) throw InvalidYAML();
    }
    path_.emplace_back(node, rebuilt && kind == YAML::NodeType::Map);
  }

  std::vector<CheckFrame> path_;
  std::size_t visits_ = 0;
  std::size_t budget_;
};

// Whether a rebuilt map may hold the loaded key node itself rather than a new scalar of its
// text: only where nothing tells the two apart, a scalar without an explicit tag that no alias
// can share (an anchored key would carry its anchor into the emitted text).
bool KeyNodeReusable(const YAML::Node& key, bool withoutAliases) {
  if (!withoutAliases || !key.IsScalar()) return false;
  const std::string& tag = key.Tag();
  return tag.empty() || tag == "?" || tag == "!";
}

// Rebuilds `source` into `target`, a new map, and the maps below it likewise, with a list of
// maps still to fill rather than recursion: chains of maps nested through aliases can be deep.
// A rebuilt map joins its parent before it is filled: yaml-cpp merges a node's memory into the
// memory of what it is put into, and this way every new node joins the one memory of the
// loaded tree at once. Each such entry costs a search of that large memory: reusing the loaded
// key nodes saves most of them.
void FillNormalized(const YAML::Node& source, const YAML::Node& target, bool withoutAliases) {
  struct Pending {
    YAML::Node source;
    YAML::Node target;
  };
  struct Entry {
    std::optional<YAML::Node> key;  // the loaded key node, where it can stand for its text
    YAML::Node value;
  };
  std::vector<Pending> pending;
  pending.push_back({source, target});
  while (!pending.empty()) {
    const YAML::Node from = pending.back().source;
    YAML::Node into = pending.back().target;
    pending.pop_back();
    std::unordered_map<std::string, Entry> entries;
    entries.max_load_factor(1.0f);
    for (const auto& entry : from) {
      auto [slot, inserted] = entries.try_emplace(YamlKeyText(entry.first));
      if (inserted && KeyNodeReusable(entry.first, withoutAliases)) slot->second.key.emplace(entry.first);
      slot->second.value.reset(entry.second);
    }
    // Keys are unique now: entries are appended without yaml-cpp's search for an equal key.
    for (const auto& [text, entry] : entries) {
      const YAML::Node value = entry.value.IsMap() ? YAML::Node(YAML::NodeType::Map) : entry.value;
      if (entry.key) {
        into.force_insert(*entry.key, value);
      } else {
        into.force_insert(text, value);
      }
      if (entry.value.IsMap()) pending.push_back({entry.value, value});
    }
  }
}

// The first document of the text; InvalidYAML for what the parser rejects (its nesting limit
// included), and only for that.
YAML::Node Load(UText text) {
  try {
    return YAML::Load(text.ToStdString());
  } catch (const YAML::ParserException&) {
    throw InvalidYAML();
  }
}

}  // namespace

void CheckYamlTree(const YAML::Node& root, std::size_t budget) { TreeCheck(budget).Run(root); }

YamlValue NormalizeYamlMaps(const YamlValue& loaded, bool withoutAliases) {
  const YAML::Node& node = loaded.Node();
  if (node.Type() != YAML::NodeType::Map) return loaded;
  const YAML::Node rebuilt(YAML::NodeType::Map);
  // yaml-cpp has no call that makes a node in a given tree's memory, but a lookup with a node
  // as its key merges the key's memory into the memory of the node looked in. That puts the
  // one new node into the loaded tree's memory, rather than, at the first merge the rebuilding
  // does, every node of the loaded tree into the new one's.
  static_cast<void>(node[rebuilt]);
  FillNormalized(node, rebuilt, withoutAliases);
  return YamlValue(rebuilt);
}

bool YAMLDocument::ParseText(UText text) {
  if (text.Length() > YamlLimits::kMaxDocumentBytes) throw InvalidYAML();
  const YAML::Node loaded = Load(text);
  // Null for no node at all (an empty or comment-only text) and for a null document.
  if (loaded.Type() == YAML::NodeType::Null) throw InvalidYAML();
  CheckYamlTree(loaded, YamlLimits::NodeBudget(text.Length()));
  // An alias needs a "*": a text without one has none.
  const bool withoutAliases = std::find(text.begin, text.end, '*') == text.end;
  Rebind(NormalizeYamlMaps(YamlValue(loaded), withoutAliases).Node());
  return true;
}

bool YAMLDocument::LoadFile(const FileLocation& location) {
  UnixPlatform::FileReadingPath path;
  ComputerFiles::Open(location, path);
  FileReader reader(path, 0);
  std::string text;
  if (!path.sizeUnavailable) {
    if (reader.size > YamlLimits::kMaxDocumentBytes) throw InvalidYAML();
    text.reserve(static_cast<std::size_t>(reader.size));
  }
  if (!ReadAllToStdString(reader, text, YamlLimits::kMaxDocumentBytes)) throw InvalidYAML();
  return ParseText(UText(text));
}
