// The per-thread current engine context and the lazily built default one.
#include "relevance/engine/engine_context.h"

// Builds the registry on demand and switches the thread's current context in nested scopes, each
// putting back the one it found.
TypeRegistry& EngineContext::BuildRegistry() {
  std::call_once(firstBuild_, [this] { registry_.Build(nullptr); });
  // call_once has no effect after the first build, so a registry changed since then is rebuilt
  // here.
  if (!registry_.IsBuilt()) registry_.Build(nullptr);
  return registry_;
}

void EngineContext::SetBlacklistText(UText text, InspectorBlacklistLog* log) {
  Registry();
  registry_.SetBlacklistText(text);
  registry_.Build(log);
}

EngineContextScope::EngineContextScope(EngineContext* context) : saved_(EngineContext::current_) {
  if (context != saved_) EngineContext::current_ = context;
}

EngineContextScope::~EngineContextScope() {
  if (EngineContext::current_ != saved_) EngineContext::current_ = saved_;
}
