// The two "header" plural properties (every header line, and those of one name) of a type
// whose values carry a content item: the tarnel itself, and the action.
#pragma once

#include <new>

#include "inspectors/agent/inspector_family.h"
#include "inspectors/agent/tarnel_context.h"
#include "relevance/types/string_value_access.h"

template <const TarnelRecord& (*ItemOf)(void* value)>
struct TarnelHeaderSteps {
  // Without a name argument the engine hands the operand in both places: no filter then.
  template <bool Named>
  static UText Filter(void* name) {
    return Named ? StringValueBytes(name) : UText();
  }
  template <bool Named>
  static int First(void* result, HeaderIterationState& state, void* name, void* value) {
    new (result) TarnelHeader(TarnelHeaders::First(state, ItemOf(value), Filter<Named>(name)));
    return 1;
  }
  template <bool Named>
  static int Next(void* result, HeaderIterationState& state, void* name, void*) {
    new (result) TarnelHeader(TarnelHeaders::Next(state, Filter<Named>(name)));
    return 1;
  }
  template <bool Named>
  using Steps = PluralSteps<HeaderIterationState, nullptr, nullptr, First<Named>, Next<Named>>;

  template <typename Registrations>
  static void Register(Registrations& r, const char* operand) {
    Steps<false>::Register(r, "header", "headers", "", operand, "tarnel_header", PassThroughCacheHook);
    Steps<true>::Register(r, "header", "headers", "string", operand, "tarnel_header", PassThroughCacheHook);
  }
};
