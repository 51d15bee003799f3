// The nameless world type, whose only value is the world object every world property is
// asked of, and the undefined type, compatible with every type, with the phrases that never
// have a value ("null", "nothing", "nil", "nothings") and the one that raises the user's own
// error ("error").
#include "relevance/engine/evaluation_errors.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/static_registrations.h"
#include "relevance/types/string_value_access.h"

namespace {

// No value, said by the return code: the cheap form of NoSuchObject for a property.
int Nothing(void*, void*, void*, void*, void*) { return 0; }

[[noreturn]] int UserError(void*, void* index, void*, void*, void*) {
  throw UserDefinedInspectionError(StringValueBytes(index));
}

[[noreturn]] void AsString(void*, void*, void*) { throw NoSuchObject(); }

struct WorldFile {
  StaticRegistrations<1, 0> r;
  WorldFile() { r.Type("", 1, nullptr, nullptr); }
};

struct UndefinedFile {
  StaticRegistrations<1, 4> r;
  UndefinedFile() {
    r.Type("undefined", 1, nullptr, nullptr);
    r.Property("null", "nothing", "", "", "undefined", Nothing);
    r.Property("nil", "nothings", "", "", "undefined", Nothing);
    r.Property("error", "errors", "string", "", "undefined", UserError);
    r.Cast("string", "undefined", "string", AsString);
  }
};

const WorldFile worldFile;
const UndefinedFile undefinedFile;

}  // namespace
