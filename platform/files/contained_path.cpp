/*
 * Reduces a path to plain names before it touches the base, so ".." can only cancel names from the
 * path itself: "a/../../b\c" yields "b" and "c".
 */
#include "platform/files/contained_path.h"

#include <algorithm>

std::vector<std::string> SplitContainedPath(UText path) {
  path.end = std::find(path.begin, path.end, '\0');
  std::vector<std::string> components;
  const char* start = path.begin;
  for (const char* p = path.begin;; ++p) {
    // The end counts as a separator, so the last name is collected too; it is tested before p is
    // read.
    if (p == path.end || *p == '/' || *p == '\\') {
      const UText component(start, p);
      if (component.View() == "..") {
        if (!components.empty()) components.pop_back();
      } else if (!component.IsEmpty() && component.View() != ".") {
        components.emplace_back(component.View());
      }
      if (p == path.end) break;
      start = p + 1;
    }
  }
  return components;
}

FileLocation ResolveContainedPath(const FileLocation& base, UText path) {
  FileLocation result(base);
  for (const std::string& component : SplitContainedPath(path)) result = FileLocation(result, UText(component));
  return result;
}
