// A `setting` command's arguments as its lines show them: a secret setting's value masked in
// every form the command takes, substituted or not.
#include "actions/script/setting_command_mask.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SettingCommandMask, ASecretSettingsValueIsMaskedInEveryFormOfTheCommand) {
  const std::string on = " on \"Sun, 27 Dec 2026 10:00:00 +0000\" for client";
  const struct {
    const char* name;
    std::string arguments, shown;
  } cases[] = {
      {"quoted", "\"_TVKClient_SecureRegistration\"=\"pw-4417\"" + on,
       "\"_TVKClient_SecureRegistration\"=\"********\"" + on},
      {"unquoted", "\"_TVKClient_SecureRegistration\"=pw-4417" + on, "\"_TVKClient_SecureRegistration\"=********" + on},
      {"blanks around the equals sign", "\"_TVKClient_SecureRegistration\" = \"pw-4417\"" + on,
       "\"_TVKClient_SecureRegistration\" = \"********\"" + on},
      {"another letter case", "\"_tvkclient_comm_proxypass\"=\"pw-4417\"" + on,
       "\"_tvkclient_comm_proxypass\"=\"********\"" + on},
      {"a percent-encoded name", "\"%5FTVKClient_SecureRegistration\"=\"pw-4417\"" + on,
       "\"%5FTVKClient_SecureRegistration\"=\"********\"" + on},
      // A value of one digit is masked where it stands, and nothing else of the line.
      {"a one-digit value", "\"_TVKClient_SecureRegistration\"=\"0\"" + on,
       "\"_TVKClient_SecureRegistration\"=\"********\"" + on},
      // Not substituted yet: the relevance may hold quotes of its own, so all after the value goes.
      {"relevance in the value", "\"_TVKClient_SecureRegistration\"=\"{\"pw-\" & \"4417\"}\"" + on,
       "\"_TVKClient_SecureRegistration\"=\"********"},
      {"relevance in the name", "\"{\"_TVKClient_Secure\" & \"Registration\"}\"=\"pw-4417\"" + on,
       "\"{\"_TVKClient_Secure\" & \"Registration\"}\"=\"********"},
      {"relevance in the date", "\"_TVKClient_SecureRegistration\"=\"pw-4417\" on \"{now +}\" for client",
       "\"_TVKClient_SecureRegistration\"=\"********\" on \"{now +}\" for client"},
      // Another setting's value, or a command with no value, is shown as it is.
      {"another setting", "\"_TestPlain\"=\"pw-4417\"" + on, "\"_TestPlain\"=\"pw-4417\"" + on},
      {"no value", "\"_TVKClient_SecureRegistration\"" + on, "\"_TVKClient_SecureRegistration\"" + on},
      {"nothing", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SettingCommandMask::MaskedArguments(UText(c.arguments)), c.shown) << c.name;
}

}  // namespace
