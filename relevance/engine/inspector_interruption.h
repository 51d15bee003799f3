// The exception through which the current interrupter abandons an evaluation that has run
// past its time slice; every node and every caller of a compiled expression lets it through.
#pragma once

#include "platform/exceptions/debuggable_exception.h"

struct InspectorInterruption : DebuggableException {};
