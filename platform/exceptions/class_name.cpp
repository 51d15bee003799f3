#include "platform/exceptions/class_name.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace {

const char* EncodedName(const std::type_info& type) noexcept {
  // Classes local to a function are recorded with a leading '*'; it is not part of the name.
  const char* name = type.name();
  return *name == '*' ? name + 1 : name;
}

// Never destroyed: failures are described while the program exits too.
struct NameCache {
  std::mutex mutex;
  std::unordered_map<std::type_index, const char*> names;
};

NameCache& Cache() {
  static auto* cache = new NameCache;
  return *cache;
}

}  // namespace

std::string_view UnqualifiedName(std::string_view decoded) noexcept {
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    const char c = decoded[i];
    if (c == '<' || c == '(' || c == '{' || c == '[') {
      ++depth;
    } else if (c == '>' || c == ')' || c == '}' || c == ']') {
      if (depth > 0) --depth;
    } else if (depth == 0 && c == ':' && i + 1 < decoded.size() && decoded[i + 1] == ':') {
      start = i + 2;
      ++i;
    }
  }
  return decoded.substr(start);
}

const char* ClassNameOf(const std::type_info& type) noexcept {
  const char* encoded = EncodedName(type);
  try {
    NameCache& cache = Cache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto found = cache.names.find(std::type_index(type));
    if (found != cache.names.end()) return found->second;
    int status = 0;
    char* decoded = abi::__cxa_demangle(encoded, nullptr, nullptr, &status);
    if (status != 0 || decoded == nullptr) {
      std::free(decoded);
      return encoded;
    }
    const std::string_view name = UnqualifiedName(decoded);
    char* kept = name.empty() ? nullptr : strndup(name.data(), name.size());
    std::free(decoded);
    if (kept == nullptr) return encoded;
    cache.names.emplace(std::type_index(type), kept);
    return kept;
  } catch (...) {
    return encoded;
  }
}
