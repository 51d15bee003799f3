// The failure of an inspector whose evaluating thread has no evaluation context, or whose
// context lacks the facet the inspector asks for (cryptography, storage, transcoding, the
// agent-only facets the query tools do not offer), and the narrowing of the thread's context to
// a facet that raises it.
#pragma once

#include "platform/exceptions/debuggable_exception.h"
#include "relevance/engine/inspector_context.h"

struct NoInspectorContext : DebuggableException {};

// The evaluating thread's context as `Facet`; NoInspectorContext without one.
template <typename Facet>
Facet& CurrentInspectorFacet() {
  auto* facet = dynamic_cast<Facet*>(InspectorContext::Current());
  if (!facet) throw NoInspectorContext();
  return *facet;
}
