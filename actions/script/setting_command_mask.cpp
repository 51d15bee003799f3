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

namespace {

// The name and value tokens of a `setting` command's arguments; no value token when there is no
// "=".
struct SettingTokens {
  UText name, value;
  bool hasValue = false;
  // Relevance in the name: which setting it is is known only once substituted.
  bool nameUnknown = false;
};

SettingTokens Tokens(UText arguments) {
  SettingTokens tokens;
  ActionTokenCursor words;
  tokens.name = ActionTokenCursor::First(words, arguments, false);
  if (tokens.name.IsEmpty()) return tokens;
  const char* equals = words.position;
  while (equals && equals < words.end && *equals != '=') ++equals;
  if (!equals || equals >= words.end) return tokens;
  tokens.value = ActionTokenCursor::First(words, UText(equals + 1, words.end), false);
  tokens.hasValue = true;
  tokens.nameUnknown = std::find(arguments.begin, equals, '{') != equals;
  return tokens;
}

}  // namespace

std::string MaskedArguments(UText arguments) {
  const SettingTokens tokens = Tokens(arguments);
  if (!tokens.hasValue) return arguments.ToStdString();
  if (!tokens.nameUnknown && !IsSecretName(tokens.name)) return arguments.ToStdString();
  UText valueToken = tokens.value;
  if (std::find(valueToken.begin, valueToken.end, '{') != valueToken.end || tokens.nameUnknown)
    valueToken = UText(valueToken.begin, arguments.end);
  return WithValueMasked(arguments, valueToken);
}

UText SecretValue(UText arguments) {
  const SettingTokens tokens = Tokens(arguments);
  if (!tokens.hasValue || tokens.nameUnknown || !IsSecretName(tokens.name)) return UText();
  return tokens.value;
}

}  // namespace SettingCommandMask
