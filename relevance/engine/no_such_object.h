// The "no value" signal of the relevance language: evaluators, operators, casts and aggregate
// steps raise it when they have nothing to give, and the expression nodes take it as the
// absence of a value for that object.
#pragma once

#include "platform/exceptions/debuggable_exception.h"

struct NoSuchObject : DebuggableException {};
