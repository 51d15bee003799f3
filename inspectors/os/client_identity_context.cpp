// Reading the client state record through the thread's identity facet.
#include "inspectors/os/client_identity_context.h"

#include "relevance/engine/no_inspector_context.h"

ActionLockRecord CurrentClientRecord() {
  ActionLockRecord record;
  CurrentInspectorFacet<InspectorClientIdentityContext>().FillClientRecord(record);
  return record;
}
