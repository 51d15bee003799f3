// The agent's version table, filled before main so that the module inspectors ("version of
// client") and the version lookups find it.
#include "platform/version_resource.h"

namespace {

const bool registered = [] {
  RegisterProductVersionResources({"TVKClient", " TVKClient Application"});
  return true;
}();

}  // namespace
