// Failures of numeral parsing and of fixed-capacity texts. Each carries nothing; its text is
// its class name.
#pragma once

#include "platform/exceptions/debuggable_exception.h"

struct NotANumeral : DebuggableException {};
struct NumeralTooLarge : DebuggableException {};
// A text does not fit a fixed-capacity value.
struct ConstDataCapacityExceeded : DebuggableException {};
