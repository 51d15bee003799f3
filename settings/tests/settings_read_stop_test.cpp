// A stop asked for while a settings file is read: the reader gives up when asked, and the agent's
// first read of its file gives way to the stop, leaving nothing read in part and nothing written,
// while a file it holds already is read whole again, so that the stop's own writes keep it.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/threads/stop_query.h"
#include "settings/ini_dictionary.h"
#include "settings/settings_file.h"
#include "settings/tests/settings_test_support.h"

namespace {

const char* const kAgent = "/var/opt/TVKClient/tvkclient.config";
const char* const kRelay = "/var/opt/TVKRelay/tvkrelay.config";

std::string KeyPath(int i) { return "Software\\Vantor\\MastrelClient\\Settings\\Client\\_Test_" + std::to_string(i); }

std::string ManySettings(int count, const std::string& value) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "\n[" + KeyPath(i) + "]\nvalue = " + value + std::to_string(i) + "\n";
  return text;
}

int asked = 0;
int askedUntilTrue = 0;
bool AbandonAfterAsking() { return ++asked >= askedUntilTrue; }
bool Stopping() { return true; }

class SettingsReadStop : public ::testing::Test {
 protected:
  ~SettingsReadStop() override { InstallStopQuery(nullptr); }
  void Write(const char* file, const std::string& text) { WriteFileStamped(folder.At(file), text); }
  std::string Get(int i, bool* fromAgent = nullptr) {
    std::string text;
    return chain.GetValue(UText(KeyPath(i)), UText("value"), text, fromAgent) ? text : "<absent>";
  }

  TestFolder folder;
  SettingsFileChain chain{folder.Path()};
};

}  // namespace

TEST(IniDictionary, AReadAskedToGiveUpDropsWhatItReadAndOtherwiseReadsTheWhole) {
  TestFolder folder;
  const std::string path = folder.At("/file.ini");
  WriteFileStamped(path, ManySettings(3000, "v"));
  struct Case {
    int askedUntilTrue;
    bool whole;
  } cases[] = {{1, false}, {3, false}, {1 << 30, true}};
  for (const Case& c : cases) {
    asked = 0;
    askedUntilTrue = c.askedUntilTrue;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    const IniDictionaryPtr read(IniDictionary::LoadFromDescriptor(descriptor, AbandonAfterAsking));
    ::close(descriptor);
    EXPECT_EQ(read != nullptr, c.whole) << c.askedUntilTrue;
    // Asked now and then, not at every line.
    EXPECT_LT(asked, 100) << c.askedUntilTrue;
    if (read) {
      EXPECT_EQ(read->count, 6000);
      EXPECT_STREQ(IniDictionary::GetString(read.get(), (KeyPath(2999) + ":value").c_str()), "v2999");
    }
  }
}

TEST_F(SettingsReadStop, AStopDuringTheFirstReadLeavesTheFileUnreadAndUnwrittenUntilItIsReadAgain) {
  const std::string text = ManySettings(5000, "v");
  Write(kAgent, text);
  InstallStopQuery(Stopping);
  EXPECT_EQ(Get(4999), "<absent>");
  EXPECT_FALSE(chain.SetValue(UText(KeyPath(1)), UText("value"), UText("changed")));
  EXPECT_EQ(ReadWhole(folder.At(kAgent)), text);
  EXPECT_FALSE(std::filesystem::exists(folder.At(kAgent) + ".tmp"));

  // Without the stop the file is still to be read, and is read whole.
  InstallStopQuery(nullptr);
  chain.ReloadIfChanged();
  EXPECT_EQ(Get(4999), "v4999");
  EXPECT_TRUE(chain.SetValue(UText(KeyPath(1)), UText("value"), UText("changed")));
  EXPECT_EQ(Get(1), "changed");
}

TEST_F(SettingsReadStop, AFileTheAgentHoldsIsReadWholeAgainWhileItStops) {
  Write(kAgent, ManySettings(5000, "v"));
  EXPECT_EQ(Get(4999), "v4999");
  InstallStopQuery(Stopping);
  Write(kAgent, ManySettings(5000, "edited"));
  chain.ReloadIfChanged();
  EXPECT_EQ(Get(4999), "edited4999");
  EXPECT_TRUE(chain.SetValue(UText(KeyPath(0)), UText("value"), UText("at the stop")));
  const IniDictionaryPtr saved(IniDictionary::Load(folder.At(kAgent).c_str()));
  EXPECT_STREQ(IniDictionary::GetString(saved.get(), (KeyPath(0) + ":value").c_str()), "at the stop");
  EXPECT_STREQ(IniDictionary::GetString(saved.get(), (KeyPath(4999) + ":value").c_str()), "edited4999");
}

// A value deleted from the agent's file of many settings is found in the next file of the chain;
// the others still come from the agent's file.
TEST_F(SettingsReadStop, AValueDeletedFromTheAgentsFileIsFoundInTheNextFile) {
  Write(kAgent, ManySettings(5000, "agent"));
  Write(kRelay, ManySettings(5000, "relay"));
  for (int i = 0; i < 5000; i += 1000) EXPECT_TRUE(chain.DeleteValue(UText(KeyPath(i)), UText("value")));
  for (int i = 0; i < 5000; i += 500) {
    bool fromAgent = true;
    EXPECT_EQ(Get(i, &fromAgent), (i % 1000 == 0 ? "relay" : "agent") + std::to_string(i));
    EXPECT_EQ(fromAgent, i % 1000 != 0) << i;
  }
}
