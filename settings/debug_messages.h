// EmitDebugMessage: the client's debug messages ("DebugMessage", verbosity 10). The agent's
// message log installs the writer; until then, and in the query tools, they are dropped.
#pragma once

#include "platform/text_range.h"

namespace DebugMessages {
using Writer = void (*)(UText message);
// Null drops the messages again. Returns the writer it replaces.
Writer Install(Writer writer);
}  // namespace DebugMessages

void EmitDebugMessage(UText message);
