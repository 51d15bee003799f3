// The commands that reach the agent from its relay by small integer codes: the table of the
// named ones, the lookups between names and codes, and the two classes of code the command
// switch asks about. Codes the switch knows without a row here have no name.
#pragma once

#include <cstdint>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/text_range.h"

// No row has the name or the code.
struct UnknownClientCommand : DebuggableException {};

// The code of the first row whose name equals `name` ignoring ASCII case.
std::int32_t ClientCommandCode(UText name);
// The name of the first row with the code, as the table writes it.
UText ClientCommandName(std::int32_t code);
// GatherAction (2) and GatherHash (9); their "MV" forms are not.
bool IsGatherCommand(std::int32_t code);
// ForceRefresh (4) and ForceRefreshMV (14).
bool IsForceRefreshCommand(std::int32_t code);
