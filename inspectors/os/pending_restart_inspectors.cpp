// Whether the computer waits for a restart, from the agent's own list of pending restarts,
// and "pending login", which nothing on this platform ever sets.
#include <cstdint>
#include <string>

#include "inspectors/os/pending_restart_context.h"
#include "relevance/engine/no_inspector_context.h"
#include "relevance/types/static_registrations.h"
#include "relevance/types/string_value_access.h"

namespace {

PendingRestartInspectorContext& Facet() { return CurrentInspectorFacet<PendingRestartInspectorContext>(); }

int PutBoolean(void* result, bool value) {
  *static_cast<unsigned char*>(result) = value ? 1 : 0;
  return 1;
}

int IsPending(void* result, void*, void*, void*, void*) { return PutBoolean(result, Facet().IsPending() != 0); }
int IsPendingFor(void* result, void* name, void*, void*, void*) {
  return PutBoolean(result, Facet().IsPendingFor(StringValueBytes(name)));
}
int PendingLogin(void* result, void*, void*, void*, void*) { return PutBoolean(result, false); }

// The state of "pending restart names": the index of the next name. The facet's NoSuchObject
// past the last name ends the list.
int NextName(void* result, void*, void*, void* state, void*) {
  auto& index = *static_cast<std::uint32_t*>(state);
  const std::string name = Facet().NameAt(index);
  ++index;
  MakeStringValue(result, UText(name));
  return 1;
}
int FirstName(void* result, void* argument, void* directObject, void* state, void* data) {
  *static_cast<std::uint32_t*>(state) = 0;
  return NextName(result, argument, directObject, state, data);
}

struct PendingRestartFile {
  StaticRegistrations<0, 4> r;
  PendingRestartFile() {
    // Only the list of names is cached; the other answers are asked afresh each time.
    r.Property("pending restart", "pending restarts", "", "", "boolean", IsPending, nullptr, nullptr);
    r.Property("pending restart", "pending restarts", "string", "", "boolean", IsPendingFor, nullptr, nullptr);
    r.PluralProperty("pending restart name", "pending restart names", "", "", "string", sizeof(std::uint32_t),
                     FirstName, NextName);
    r.Property("pending login", "pending logins", "", "", "boolean", PendingLogin, nullptr, nullptr);
  }
};

const PendingRestartFile pendingRestartFile;

}  // namespace
