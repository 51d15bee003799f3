// The tuple types' "string" cast: the registry offers it for every tuple type whose component
// types all cast to "string"; its evaluator comes from the layer that owns the string values,
// which installs it here while its registrations are made.
#pragma once

#include "relevance/engine/registration.h"

// The user data of a tuple type's "string" cast.
struct TupleStringCast {
  const CastRecord* first = nullptr;  // the first component type's "string" cast
  const CastRecord* rest = nullptr;   // the rest type's, null when the rest is the world
};

void SetTupleStringEvaluator(CastCallback evaluate);
// Null until installed: tuple types then offer no "string" cast.
CastCallback TupleStringEvaluator();
