// Each line is looked up in the command table as the script runner does it (leading white
// space skipped, the keyword ignoring case), so what counts as a `setting` line is what runs as
// one.
#include "actions/masked_action_script.h"

#include "actions/action_commands.h"
#include "actions/script/setting_command_mask.h"
#include "platform/ascii.h"

std::string MaskedActionScript(UText script) {
  std::string out;
  out.reserve(script.Length());
  const char* p = script.begin;
  const char* const end = script.end;
  while (p < end) {
    const char* lineEnd = p;
    while (lineEnd < end && *lineEnd != '\r' && *lineEnd != '\n') ++lineEnd;
    const char* start = p;
    while (start < lineEnd && WhitespaceSet().Contains(*start)) ++start;
    const ActionCommandRow* row = ActionCommands::FindForLine(UText(start, lineEnd));
    if (row && row->id == ActionCommandId::Setting) {
      const char* arguments = start + row->keyword.Length();
      if (arguments < lineEnd && *arguments == ' ') ++arguments;
      out.append(p, arguments);
      out += SettingCommandMask::MaskedArguments(UText(arguments, lineEnd));
    } else {
      out.append(p, lineEnd);
    }
    p = lineEnd;
    while (p < end && (*p == '\r' || *p == '\n')) out += *p++;
  }
  return out;
}
