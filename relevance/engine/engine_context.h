// The engine context owns the registry of types and operations that an evaluation uses. Each
// thread has a current one (the process default when none was made current); registrations
// go to the current one's lists, and its registry is built on first use after a change.
#pragma once

#include <cstdint>
#include <mutex>

#include "relevance/engine/type_registry.h"

class EngineContext {
 public:
  EngineContext() = default;
  virtual ~EngineContext() = default;
  EngineContext(const EngineContext&) = delete;
  EngineContext& operator=(const EngineContext&) = delete;

  // Inline: binding asks for every node.
  static EngineContext& Current() { return current_ ? *current_ : Default(); }
  // Never destroyed: the registrations of files whose statics end after it still find it,
  // and the end of the process spends nothing on freeing its tables.
  static EngineContext& Default() {
    static EngineContext* const context = new EngineContext;
    return *context;
  }

  // The built registry. The first build runs once, guarded against concurrent first users;
  // registrations after it (during static initialisation or destruction, on one thread)
  // make the next call rebuild. Nothing compiled against a registry may outlive a rebuild.
  TypeRegistry& Registry() { return registry_.IsBuilt() ? registry_ : BuildRegistry(); }
  // Builds the registry if needed, then rebuilds it with the inspector blacklist `text`,
  // reporting every blacklisted property and cast to `log`.
  void SetBlacklistText(UText text, InspectorBlacklistLog* log);

  // The registration lists, without building anything.
  TypeRegistry& Lists() { return registry_; }

  // The evaluation budget a host hands the engine for the evaluations made under this context
  // (0: none); the host sets it with the context current.
  void SetEvaluationBudget(std::int64_t value) { evaluationBudget_ = value; }
  std::int64_t EvaluationBudget() const { return evaluationBudget_; }

 private:
  friend class EngineContextScope;
  TypeRegistry& BuildRegistry();

  static inline thread_local EngineContext* current_ = nullptr;
  TypeRegistry registry_;
  std::once_flag firstBuild_;
  std::int64_t evaluationBudget_ = 0;
};

// Makes an engine context current for the calling thread (null: the default one) and puts
// the previous one back when it ends.
class EngineContextScope {
 public:
  explicit EngineContextScope(EngineContext* context);
  ~EngineContextScope();
  EngineContextScope(const EngineContextScope&) = delete;
  EngineContextScope& operator=(const EngineContextScope&) = delete;

 private:
  EngineContext* saved_;
};
