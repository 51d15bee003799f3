// An action's script as the history keeps it: the value of each `setting` line of a secret
// setting masked, the keyword found as the runner finds it, every other byte kept.
#include "actions/masked_action_script.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
