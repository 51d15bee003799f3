// The per-thread current engine context and the lazily built default one.
#include "relevance/engine/engine_context.h"

namespace {

thread_local EngineContext* currentEngineContext = nullptr;

}  // namespace

EngineContext& EngineContext::Default() {
  static EngineContext context;
  return context;
}

EngineContext& EngineContext::Current() {
  EngineContext* context = currentEngineContext;
  return context ? *context : Default();
}

TypeRegistry& EngineContext::Registry() {
  // Binding asks for every node: once built, one load answers.
  if (registry_.IsBuilt()) return registry_;
  std::call_once(firstBuild_, [this] { registry_.Build(nullptr); });
  if (!registry_.IsBuilt()) registry_.Build(nullptr);
  return registry_;
}

void EngineContext::SetBlacklistText(UText text, InspectorBlacklistLog* log) {
  Registry();
  registry_.SetBlacklistText(text);
  registry_.Build(log);
}

EngineContextScope::EngineContextScope(EngineContext* context) : saved_(currentEngineContext) {
  if (context != saved_) currentEngineContext = context;
}

EngineContextScope::~EngineContextScope() {
  if (currentEngineContext != saved_) currentEngineContext = saved_;
}
