// The nameless world type, whose only value is the world object every world property is
// asked of, and the undefined type, compatible with every type, with the phrases that never
// have a value ("null", "nothing", "nil", "nothings").
#include "relevance/types/static_registrations.h"

namespace {

// No value, said by the return code: the cheap form of NoSuchObject for a property.
int Nothing(void*, void*, void*, void*, void*) { return 0; }

struct WorldFile {
  StaticRegistrations<1, 0> r;
  WorldFile() { r.Type("", 1, nullptr, nullptr); }
};

struct UndefinedFile {
  StaticRegistrations<1, 2> r;
  UndefinedFile() {
    r.Type("undefined", 1, nullptr, nullptr);
    r.Property("null", "nothing", "", "", "undefined", Nothing);
    r.Property("nil", "nothings", "", "", "undefined", Nothing);
  }
};

const WorldFile worldFile;
const UndefinedFile undefinedFile;

}  // namespace
