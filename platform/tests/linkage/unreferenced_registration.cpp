// A registration in a library file that nothing references. The static-registration test
// proves the build links it anyway (relevance registrations live in files like this one).
#include "platform/version_resource.h"

namespace {
const VersionResourceRegistration registration{{"LinkageProbe", "registered"}};
}
