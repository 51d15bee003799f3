// An inspector needs a facet of the evaluation host (cryptography, storage, transcoding, ...)
// and the evaluating thread has no inspector context, or its context lacks that facet.
#pragma once

#include "platform/exceptions/debuggable_exception.h"

struct NoInspectorContext : DebuggableException {};
