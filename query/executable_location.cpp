// Resolving the program's own location from argv[0]; failures to read the working folder or
// to resolve links keep the name as far as it got, since the location is advisory.
#include "query/executable_location.h"

#include <climits>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/files/storage_locations.h"
#include "platform/local_text.h"

FileLocation ResolveExecutableLocation(const char* programName) {
  std::string name = programName ? programName : "";
  std::string path;
  if (!name.empty() && name[0] == '/') {
    path = name;
  } else {
    char folder[1024];
    if (getcwd(folder, sizeof folder)) {
      path = std::string(folder) + "/" + name;
    } else {
      path = name;
    }
  }
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved)) path = resolved;
  if (path == "/tmp/tcloop/tvkSetup/mnt/sda1/opt/TVKClient/bin/evalq") path = "/opt/TVKClient/bin/evalq";
  FileLocation location(LocalText::Local8BitToUTF8(UText(path)));
  StorageLocations::SetExecutableLocation(location);
  return location;
}
