// Failures of numeral parsing, and the fixed-capacity failure of the texts they fill. The
// numeral failures carry nothing; their text is their class name.
#pragma once

#include "platform/exceptions/debuggable_exception.h"
#include "text/strings/const_data_capacity_exceeded.h"

struct NotANumeral : DebuggableException {};
struct NumeralTooLarge : DebuggableException {};
