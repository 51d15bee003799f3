// The walk of YAML paths, one step per turn of a loop: a path may be long, and the tree it walks
// may lead back into itself through aliases, so nothing here grows the stack.
#include "inspectors/misc/yaml_path.h"

#include <algorithm>
#include <optional>
#include <string>

#include "data/numerals/numerals.h"

namespace {

// The key of a quoted bracket token: the text between the quotes, \' read as a quote.
std::string QuotedKey(UText token) {
  std::string key;
  for (const char* c = token.begin + 1; c + 1 < token.end; ++c) {
    if (*c == '\\' && c + 2 < token.end && c[1] == '\'') continue;
    key.push_back(*c);
  }
  return key;
}

}  // namespace

YamlValue WalkYamlPath(UText rest, const YamlValue& node) {
  std::optional<YamlValue> at(std::in_place, node);
  const char* p = rest.begin;
  const char* const end = rest.end;
  while (p != end) {
    if (*p != '[') {
      const char* stop = p;
      while (stop != end && *stop != '.' && *stop != '[') ++stop;
      const UText key(p, stop);
      if (stop == end) return at->ChildForKey(key);
      if (*stop == '.') {
        if (stop + 1 == end) throw InvalidYAMLPath();
        p = stop + 1;
      } else {
        p = stop;
      }
      at.emplace(at->ChildForKey(key));
      continue;
    }

    const char* token = p + 1;
    while (token != end && *token == ' ') ++token;
    if (token == end) throw InvalidYAMLPath();
    const bool quoted = *token == '\'';
    const char* tokenEnd = token + 1;
    if (quoted) {
      while (tokenEnd != end && !(*tokenEnd == '\'' && tokenEnd[-1] != '\\')) ++tokenEnd;
      if (tokenEnd == end) throw InvalidYAMLPath();
      ++tokenEnd;
    } else {
      while (tokenEnd != end && *tokenEnd != ' ' && *tokenEnd != ']') ++tokenEnd;
    }
    if (tokenEnd == end) throw InvalidYAMLPath();
    const char* close = std::find(tokenEnd, end, ']');
    if (close == end) throw InvalidYAMLPath();
    p = close + 1;
    if (p != end && *p == '.') {
      ++p;
      if (p == end) throw InvalidYAMLPath();
    }

    if (quoted) {
      at.emplace(at->ChildForKey(UText(QuotedKey(UText(token, tokenEnd)))));
    } else {
      const std::uint32_t index = ParseDecimal32(UText(token, tokenEnd));
      if (!at->HasIndex(index)) throw InvalidYAMLPath();
      at.emplace(at->ChildAt(index));
    }
  }
  return *at;
}

YamlValue FollowYamlPath(UText path, const YamlValue& start) {
  if (path.IsEmpty() || *path.begin != '$') throw InvalidYAMLPath();
  const std::size_t skip = path.Length() >= 2 && path.begin[1] == '.' ? 2 : 1;
  return WalkYamlPath(UText(path.begin + skip, path.end), start);
}
