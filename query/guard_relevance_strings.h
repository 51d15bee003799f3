// The evaluation of relevance to strings over the relevance engine: each compiled expression
// is a CompiledGuard bound to an inspector context, every call into it made with the given
// engine and inspector contexts current, its failures worded by ExpressionMessageMaker.
#pragma once

#include <memory>

#include "relevance/engine/engine_context.h"
#include "xml/mime/relevance_strings.h"

class InspectorContext;

class GuardRelevanceStringContext : public RelevanceStringContext {
 public:
  explicit GuardRelevanceStringContext(InspectorContext& inspectors, EngineContext& engine = EngineContext::Current())
      : inspectors_(&inspectors), engine_(&engine) {}

  std::unique_ptr<CompiledRelevance> Create() override;

 private:
  InspectorContext* inspectors_;
  EngineContext* engine_;
};
