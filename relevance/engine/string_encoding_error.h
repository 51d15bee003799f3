// A string constant's percent escapes do not decode to text in the content encoding: raised
// by the parser for constants and by the binary_string creation from text alike.
#pragma once

#include "platform/exceptions/debuggable_exception.h"

struct StringEncodingError : DebuggableException {};
