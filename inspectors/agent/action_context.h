// The action facet of the evaluation context: the host's running action, the action being
// evaluated and a lookup by id, each possibly left empty by a host that cannot supply it.
#pragma once

#include <cstdint>

#include "inspectors/agent/action_snapshot.h"
#include "platform/exceptions/debuggable_exception.h"

// A needed entry of the action facet is empty.
struct InspectorActionContextError : DebuggableException {};

struct InspectorActionContext {
  using Self = InspectorActionContext;
  // False when no action is running.
  bool (*GetActiveAction)(Self&, ActionSnapshot& out) = nullptr;
  // False when no action is being evaluated.
  bool (*GetCurrentAction)(Self&, ActionSnapshot& out) = nullptr;
  // False when the host has no such action; a long search calls `mayContinue` and stops on false.
  bool (*FindActionById)(Self&, std::uint32_t idHigh, std::uint32_t idLow, ActionSnapshot& out,
                         bool (*mayContinue)()) = nullptr;

  virtual ~InspectorActionContext() = default;
};

// The action being evaluated: NoInspectorContext without the facet, InspectorActionContextError
// when its entry is empty, NoSuchObject when no action is current.
ActionSnapshot CurrentActionInContext();
