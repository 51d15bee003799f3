#include "platform/system_paths.h"

#include <cstdlib>

namespace SystemPaths {

std::string Root() {
  // Read on every call: tests set TVK_ROOT per case, and a getenv is cheap next to file I/O.
  const char* value = std::getenv("TVK_ROOT");
  std::string root = value ? value : "";
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (root == "/") root.clear();
  return root;
}

std::string Map(std::string_view builtIn) {
  if (builtIn.empty() || builtIn.front() != '/') return std::string(builtIn);
  return Root() + std::string(builtIn);
}

}  // namespace SystemPaths
