// Keyword look-ups over a command table, in table order.
#include "actions/script/action_command_row.h"

const ActionCommandRow* ActionKeywordTable::FindPrefix(ActionCommandTable table, UText line) {
  for (const ActionCommandRow& row : table) {
    if (!row.enabled) continue;
    const std::size_t length = row.keyword.Length();
    if (length == 0) return &row;
    if (length <= line.Length() && UTextEqualsIgnoringCase(row.keyword, UText(line.begin, length))) return &row;
  }
  return nullptr;
}

bool ActionKeywordTable::Match(ActionCommandTable table, UText text, ActionCommandId& id) {
  for (const ActionCommandRow& row : table) {
    if (UTextEqualsIgnoringCase(row.keyword, text)) {
      id = row.id;
      return true;
    }
  }
  return false;
}
