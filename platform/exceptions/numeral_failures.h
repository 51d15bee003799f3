// The failures of numeral parsing: a text that is not a numeral, and one whose value does not
// fit. They sit in the platform layer because the socket layer below the numeral parsers
// raises them too (zone texts of IPv6 literals). Each carries nothing.
#pragma once

#include "platform/exceptions/debuggable_exception.h"

struct NotANumeral : DebuggableException {};
struct NumeralTooLarge : DebuggableException {};
