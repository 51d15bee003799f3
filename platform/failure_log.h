// Where the platform layer reports a failure it handles itself (a worker step that raised).
// Lines go to standard error until the agent's log installs its own writer.
#pragma once

#include "platform/text_range.h"

namespace FailureLog {

using Writer = void (*)(UText line);

// A null writer restores standard error.
void Install(Writer writer);
// True while a writer other than standard error is installed.
bool Installed();
void Write(UText line);

// Writes `prefix` followed by the text of the exception being handled; call it only inside a
// handler.
void WriteCurrentException(UText prefix);

}  // namespace FailureLog
