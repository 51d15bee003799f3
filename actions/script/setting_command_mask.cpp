// The value of a `setting` command is found as the command itself finds it: the first token,
// then the first token after the next "=".
#include "actions/script/setting_command_mask.h"

#include <algorithm>

#include "actions/script/action_tokens.h"
#include "data/url/url_encoding.h"
#include "settings/sensitive_setting_names.h"

namespace SettingCommandMask {

bool IsSecretName(UText nameToken) {
  const std::string name = UrlDecodeToString(nameToken);
  return !SensitiveSettingNames::Instance().ProtectedValueNameIgnoringCase(UText(name)).IsEmpty();
}

std::string WithValueMasked(UText arguments, UText valueToken) {
  const char* from = valueToken.begin;
  const char* to = valueToken.end;
  if (!from || from < arguments.begin || to > arguments.end) from = to = arguments.end;
  return std::string(arguments.begin, from) + kMask + std::string(to, arguments.end);
}

std::string MaskedArguments(UText arguments) {
  ActionTokenCursor words;
  const UText nameToken = ActionTokenCursor::First(words, arguments, false);
  if (nameToken.IsEmpty()) return arguments.ToStdString();
  const char* equals = words.position;
  while (equals && equals < words.end && *equals != '=') ++equals;
  if (!equals || equals >= words.end) return arguments.ToStdString();
  UText valueToken = ActionTokenCursor::First(words, UText(equals + 1, words.end), false);
  const bool nameUnknown = std::find(arguments.begin, equals, '{') != equals;
  if (!nameUnknown && !IsSecretName(nameToken)) return arguments.ToStdString();
  if (std::find(valueToken.begin, valueToken.end, '{') != valueToken.end || nameUnknown)
    valueToken = UText(valueToken.begin, arguments.end);
  return WithValueMasked(arguments, valueToken);
}

}  // namespace SettingCommandMask
