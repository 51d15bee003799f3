// An action's script as the history keeps it: the value of each `setting` line of a secret
// setting masked, the keyword found as the runner finds it, every other byte kept.
#include "actions/masked_action_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MaskedActionScript, EverySecretSettingLineIsMaskedAndTheRestKeptByteForByte) {
  const std::string on = " on \"{now}\" for client";
  const std::string secret = "setting \"_TVKClient_SecureRegistration\"=\"pw-4417\"" + on;
  const std::string masked = "setting \"_TVKClient_SecureRegistration\"=\"********\"" + on;
  const struct {
    const char* name;
    std::string script, kept;
  } cases[] = {
      {"one line", secret, masked},
      {"among other lines, with CRLF breaks", "folder create /tmp/x\r\n" + secret + "\r\n\r\nfolder delete /tmp/x\r\n",
       "folder create /tmp/x\r\n" + masked + "\r\n\r\nfolder delete /tmp/x\r\n"},
      {"indented, the keyword in capitals", "  \tSETTING \"_TVKClient_Comm_ProxyPass\"=s3cret" + on + "\n",
       "  \tSETTING \"_TVKClient_Comm_ProxyPass\"=********" + on + "\n"},
      {"twice", secret + "\n" + secret, masked + "\n" + masked},
      // What holds no secret setting's value is kept.
      {"another setting", "setting \"_TestPlain\"=\"pw-4417\"" + on, "setting \"_TestPlain\"=\"pw-4417\"" + on},
      {"a deleted secret setting", "setting delete \"_TVKClient_SecureRegistration\"" + on,
       "setting delete \"_TVKClient_SecureRegistration\"" + on},
      {"another command naming the setting", "appendfile \"_TVKClient_SecureRegistration\"=\"pw-4417\"",
       "appendfile \"_TVKClient_SecureRegistration\"=\"pw-4417\""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskedActionScript(UText(c.script)), c.kept) << c.name;
}

// The value a secret setting's line carries is masked in every other line that carries it too,
// whichever command's (the text an `appendfile` writes, a path), as the line carries it or
// percent-decoded as the command takes it; the value of another setting is kept.
TEST(MaskedActionScript, ASecretSettingsValueIsMaskedInEveryOtherLineThatCarriesIt) {
  const std::string on = " on \"{now}\" for client";
  const std::string secret = "setting \"_TVKClient_Comm_ProxyPass\"=\"pw%2D4417\"" + on + "\n";
  const std::string masked = "setting \"_TVKClient_Comm_ProxyPass\"=\"********\"" + on + "\n";
  const struct {
    const char* name;
    std::string script, kept;
  } cases[] = {
      {"appendfile after", secret + "appendfile pw-4417 and pw%2D4417\r\n",
       masked + "appendfile **** and ****\r\n"},
      {"appendfile before", "appendfile user=pw-4417\n" + secret, "appendfile user=****\n" + masked},
      {"a path", secret + "folder create \"/tmp/pw-4417\"", masked + "folder create \"/tmp/****\""},
      {"another setting's value", "setting \"_TestPlain\"=\"plain-77\"" + on + "\nappendfile plain-77",
       "setting \"_TestPlain\"=\"plain-77\"" + on + "\nappendfile plain-77"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskedActionScript(UText(c.script)), c.kept) << c.name;
  EXPECT_EQ(SecretSettingValues(UText(secret + secret + "setting \"_TestPlain\"=\"x\"" + on)),
            (std::vector<std::string>{"pw%2D4417", "pw-4417"}));
  EXPECT_TRUE(SecretSettingValues(UText("setting \"{name}\"=\"v\"" + on)).empty());
}

}  // namespace
