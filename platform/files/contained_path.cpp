#include "platform/files/contained_path.h"

#include <algorithm>
#include <vector>

FileLocation ResolveContainedPath(const FileLocation& base, UText path) {
  path.end = std::find(path.begin, path.end, '\0');
  std::vector<UText> components;
  const char* start = path.begin;
  for (const char* p = path.begin;; ++p) {
    if (p == path.end || *p == '/' || *p == '\\') {
      const UText component(start, p);
      if (component.View() == "..") {
        if (!components.empty()) components.pop_back();
      } else if (!component.IsEmpty() && component.View() != ".") {
        components.push_back(component);
      }
      if (p == path.end) break;
      start = p + 1;
    }
  }
  FileLocation result(base);
  for (UText component : components) result = FileLocation(result, component);
  return result;
}
