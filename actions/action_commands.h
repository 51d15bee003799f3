// The command table of the action-script language: every keyword with its command id, the two
// class marks that the script classification reads and the lowest agent version that knows
// it. One constant table for every action and thread; the parser is handed it.
#pragma once

#include "actions/script/action_command_row.h"

namespace ActionCommands {

// The 95 rows in their binding order: a keyword that begins another stands after it.
ActionCommandTable Table();

// The row of the command that begins `line` (leading whitespace removed), or null.
const ActionCommandRow* FindForLine(UText line);
// The id of the command whose keyword is the whole of `text`, ignoring case.
bool IdOfKeyword(UText text, ActionCommandId& id);
// The keyword of an id; "unknown" for an id no row has (0, 81, above 96).
UText KeywordOf(ActionCommandId id);

}  // namespace ActionCommands
