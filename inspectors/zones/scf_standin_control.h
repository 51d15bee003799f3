// The test controls of the stand-in service configuration library (the library built from
// inspectors/zones/scf_standin on systems without one): failures injected into its calls,
// and what it was asked. The stand-in exports these beside the library's own functions.
#pragma once

#include <cstdint>

#include "inspectors/zones/scf_library.h"

extern "C" {
// Forgets injected failures and call counts.
void scf_standin_reset(void);
// The next `times` calls of `function` (every call when negative) fail with `code`, with the
// function's failure answer: null for a create, -1 for a call answering a number, the
// invalid type for scf_value_type.
void scf_standin_fail(const char* function, ScfErrorCode code, std::int32_t times);
// How often `function` was called since the last reset.
std::int32_t scf_standin_calls(const char* function);
// How often scf_limit was asked for the limit `code` since the last reset.
std::int32_t scf_standin_limit_calls(std::int32_t code);
// Library objects (handles, scopes, iterators and the rest) made and not yet destroyed.
std::int32_t scf_standin_live_objects(void);
}
