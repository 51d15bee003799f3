// The query tool's version table, filled before main so the module inspectors find it.
#include "platform/version_resource.h"

namespace {

const bool registered = [] {
  RegisterProductVersionResources({"EvalQ", " EvalQ Application"});
  return true;
}();

}  // namespace
