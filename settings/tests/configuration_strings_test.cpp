/*
 * Checks how a setting's kind, application, module and variable turn into a key path and a value
 * name, and how values stored under them read back. The fixture resets the agent configuration
 * before each test, because two tests use the same StoragePath setting and both expect it to be
 * absent at first. Reads hand back their result through an output argument, which is seeded
 * beforehand so that a refused read shows as an unchanged value. The component paths are checked
 * last, first without their settings and then with them.
 */
#include "settings/configuration_strings.h"

#include <gtest/gtest.h>

#include "settings/tests/process_root.h"

namespace {
class ConfigurationStringsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetAgentConfiguration(); }
};
}  // namespace

// Kinds 2 and 3 fold all three names into the last key component, with one or two leading
// underscores, and use the fixed value name "value". Kinds 1 and 0 keep the variable as the value
// name.
TEST_F(ConfigurationStringsTest, KindsMapToKeyPathsAndValueNames) {
  struct Case {
    std::uint32_t kind;
    const char *application, *module, *variable, *keyPath, *valueName;
  } cases[] = {
      {2, "TVKClient", "Log", "Days", "Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKClient_Log_Days", "value"},
      {3, "TVKClient", "Log", "Days", "Software\\Vantor\\MastrelClient\\Settings\\Client\\__TVKClient_Log_Days", "value"},
      {1, "MastrelClient", "GlobalOptions", "StoragePath", "Software\\Vantor\\MastrelClient\\GlobalOptions", "StoragePath"},
      {0, "MastrelClient", "", "MastrelClientFolder", "Software\\Vantor\\MastrelClient", "MastrelClientFolder"},
  };
  for (const Case& c : cases) {
    std::string keyPath, valueName;
    ASSERT_TRUE(MakeConfigurationKey(c.kind, c.application, c.module, c.variable, keyPath, valueName));
    EXPECT_EQ(keyPath, c.keyPath);
    EXPECT_EQ(valueName, c.valueName);
  }
  std::string keyPath = "unchanged", valueName;
  EXPECT_FALSE(MakeConfigurationKey(7, "a", "b", "c", keyPath, valueName));
  EXPECT_EQ(keyPath, "unchanged");
}

TEST_F(ConfigurationStringsTest, ReadsAndWritesLeaveOutputsAloneOnFailure) {
  EXPECT_FALSE(WriteConfigurationText(7, "a", "b", "c", "x"));
  std::string text = "kept";
  ReadConfigurationText(7, "a", "b", "c", text);
  EXPECT_EQ(text, "kept");
  EXPECT_THROW(ConfigurationString(7, "a", "b", "c", "d").Set("x"), ConfigurationStringWriteError);

  // The trailing blank makes "12 " unreadable as a number, so the seeded 99 survives the read.
  ASSERT_TRUE(WriteConfigurationText(2, "TVKClient", "Log", "Days", "12 "));
  std::uint32_t days = 99;
  ReadConfigurationUInt32(2, "TVKClient", "Log", "Days", days);
  EXPECT_EQ(days, 99u);
  ASSERT_TRUE(WriteConfigurationUInt32(2, "TVKClient", "Log", "Days", 12));
  ReadConfigurationUInt32(2, "TVKClient", "Log", "Days", days);
  EXPECT_EQ(days, 12u);
  ASSERT_TRUE(WriteConfigurationUInt64(1, "MastrelClient", "GlobalOptions", "Big", UINT64_MAX));
  std::uint64_t big = 5;
  ReadConfigurationUInt64(1, "MastrelClient", "GlobalOptions", "Big", big);
  EXPECT_EQ(big, 5u);  // written as signed "-1", which the unsigned read refuses

  ConfigurationString setting(1, "MastrelClient", "GlobalOptions", "StoragePath", "fallback");
  EXPECT_EQ(setting.Value(), "fallback");
  setting.Set("/var/opt/TVKClient");
  // A second object with another default shows that Set stored the text and did not only change
  // the first object.
  EXPECT_EQ(ConfigurationString(1, "MastrelClient", "GlobalOptions", "StoragePath", "").Value(), "/var/opt/TVKClient");
  EXPECT_TRUE(HasOwnConfigurationValue(1, "MastrelClient", "GlobalOptions", "StoragePath"));
}

TEST_F(ConfigurationStringsTest, ComponentPathsFollowTheirSettings) {
  // Caught by hand because the message, which names the full path of the absent setting, is
  // checked too.
  try {
    ServerFolder();
    ADD_FAILURE() << "no exception";
  } catch (const MissingRegistrySetting& missing) {
    EXPECT_EQ(missing.GetMessage().View(), "Missing configuration setting Software\\Vantor\\Mastrel Server\\MastrelServerFolder");
  }
  EXPECT_THROW(MirrorServerFolder(), MissingRegistrySetting);
  // Unlike the server folders, an unset client path comes back empty and does not throw.
  EXPECT_TRUE(ClientKeyStorageKeyFile().IsEmpty());

  ASSERT_TRUE(WriteConfigurationText(1, "Mastrel Server", "GlobalOptions", "StoragePath", "/srv/storage"));
  EXPECT_EQ(MirrorServerFolder().Text(), "/srv/storage/Mirror Server");
  EXPECT_EQ(ServerClientKeyFile().Text(), "/srv/storage/OriginalClientCerts/__ClientKey.pvk");
  ASSERT_TRUE(WriteConfigurationText(1, "MastrelClient", "GlobalOptions", "StoragePath", "/var/opt/TVKClient"));
  EXPECT_EQ(ClientKeyStorageCertificateFile().Text(), "/var/opt/TVKClient/KeyStorage/__ClientCertificate.crt");
}
