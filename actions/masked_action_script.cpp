// Each line is looked up in the command table as the script runner does it (leading white
// space skipped, the keyword ignoring case), so what counts as a `setting` line is what runs as
// one.
#include "actions/masked_action_script.h"

#include <algorithm>

#include "actions/action_commands.h"
#include "actions/script/setting_command_mask.h"
#include "agent/core/log_secrets.h"
#include "data/url/url_encoding.h"
#include "platform/ascii.h"

namespace {

// Calls `line` with each line of the script (its break not included), the arguments of a
// `setting` line (null for any other line) and the line's break.
template <typename Visit>
void EachLine(UText script, Visit line) {
  const char* p = script.begin;
  const char* const end = script.end;
  while (p < end) {
    const char* lineEnd = p;
    while (lineEnd < end && *lineEnd != '\r' && *lineEnd != '\n') ++lineEnd;
    const char* start = p;
    while (start < lineEnd && WhitespaceSet().Contains(*start)) ++start;
    const ActionCommandRow* row = ActionCommands::FindForLine(UText(start, lineEnd));
    const bool setting = row && row->id == ActionCommandId::Setting;
    const char* from = setting ? start + row->keyword.Length() : lineEnd;
    if (from < lineEnd && *from == ' ') ++from;
    const UText arguments(from, lineEnd);
    const char* next = lineEnd;
    while (next < end && (*next == '\r' || *next == '\n')) ++next;
    line(UText(p, lineEnd), setting ? &arguments : nullptr, UText(lineEnd, next));
    p = next;
  }
}

}  // namespace

std::vector<std::string> SecretSettingValues(UText script) {
  std::vector<std::string> values;
  EachLine(script, [&](UText, const UText* arguments, UText) {
    if (!arguments) return;
    const UText value = SettingCommandMask::SecretValue(*arguments);
    if (value.IsEmpty()) return;
    for (std::string form : {value.ToStdString(), UrlDecodeToString(value)})
      if (!form.empty() && std::find(values.begin(), values.end(), form) == values.end())
        values.push_back(std::move(form));
  });
  return values;
}

std::string MaskedActionScript(UText script) {
  const std::vector<std::string> secrets = SecretSettingValues(script);
  std::string out;
  out.reserve(script.Length());
  EachLine(script, [&](UText line, const UText* arguments, UText lineBreak) {
    if (arguments) {
      out.append(line.begin, arguments->begin);
      out += SettingCommandMask::MaskedArguments(*arguments);
    } else if (!secrets.empty()) {
      out += LogSecrets::MaskedOf(line, secrets);
    } else {
      out.append(line.begin, line.Length());
    }
    out.append(lineBreak.begin, lineBreak.Length());
  });
  return out;
}
