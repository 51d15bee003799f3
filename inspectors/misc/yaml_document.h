// Loading YAML documents for the YAML inspectors: the first document of a text or file is
// parsed by yaml-cpp, checked, and every map reachable through maps alone is rebuilt with one
// entry per key text (the last occurrence wins), in the order an unordered hash map of the
// key texts, filled in document order, lists them.
//
// yaml-cpp resolves aliases to shared nodes, so a document can hold a cycle ("&a {x: *a}") or
// name one small node a vast number of times. Before anything walks it, the loaded tree is
// checked within a depth and a node budget, and a cycle, a tree too deep or one that expands
// beyond its budget is refused as InvalidYAML; every walk after that ends, and quickly.
#pragma once

#include <cstddef>

#include "inspectors/misc/yaml_value.h"
#include "platform/files/file_location.h"
#include "platform/text_range.h"

struct YamlLimits {
  // A text or file beyond this is not loaded.
  static constexpr std::size_t kMaxDocumentBytes = 16u << 20;
  // Collections nested deeper than this, aliases followed, are refused.
  static constexpr std::size_t kMaxDepth = 1000;
  // Nodes a walk of the whole tree may visit, a node reached through several aliases counted
  // each time: twice the text's length (more than any document without aliases holds) and
  // room for ordinary reuse of anchors.
  static std::size_t NodeBudget(std::size_t textLength) { return 2 * textLength + (256u << 10); }
};

// Refuses (InvalidYAML) a tree with a cycle, deeper than the depth limit or with more node
// visits than `budget`. Every map that the normalisation rebuilds must have only scalar or null
// keys (yaml-cpp's bad conversion otherwise, with the key's line and column).
void CheckYamlTree(const YAML::Node& root, std::size_t budget);

// The loaded tree with its maps rebuilt, for a tree that CheckYamlTree accepted. Sequences,
// and the maps below them, come back unchanged; YAML::InvalidNode for an invalid handle.
// `withoutAliases`: the text held no alias, which lets the rebuilt maps share the key nodes.
YamlValue NormalizeYamlMaps(const YamlValue& loaded, bool withoutAliases = false);

class YAMLDocument : public YamlValue {
 public:
  // InvalidYAML for an empty, comment-only or null document, text yaml-cpp's parser rejects,
  // or one beyond the limits; yaml-cpp's bad conversion for a collection as a map key. The
  // document is left as it was by any failure.
  bool ParseText(UText text);
  // Reads the whole file and parses it; InvalidYAML for a file beyond kMaxDocumentBytes,
  // the file layer's failures for one that cannot be opened or read.
  bool LoadFile(const FileLocation& location);
};
