// The masthead location, read once.
#include "text/charset/action_masthead_path.h"

#include <cstdlib>

#include "platform/system_paths.h"

// Resolves the path inside a static's initialiser, so concurrent first callers share one result
// and later environment changes go unseen.
const std::string& GetActionMastheadPath() {
  static const std::string path = [] {
    const char* named = std::getenv("TVKClientActionMastheadPath");
    // A variable set to nothing still counts as named and gives an empty path.
    return named ? std::string(named) : SystemPaths::Map("/etc/opt/TVKClient/vuzazuvede.kvmh");
  }();
  return path;
}
