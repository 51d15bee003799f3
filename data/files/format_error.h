// FormatError: stored bytes are not in the format their reader expects. It carries nothing
// (its text is its class name) and is the base of the system's other format failures.
#pragma once

#include "platform/exceptions/debuggable_exception.h"

struct FormatError : DebuggableException {};
