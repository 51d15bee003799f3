#include "settings/protected_settings.h"

#include <sys/stat.h>

#include <stdexcept>

#include <gtest/gtest.h>

#include "settings/tests/process_root.h"
#include "settings/tests/settings_test_support.h"

namespace {

const char* const kAgentObf = "/var/opt/TVKClient/tvkclient.obf";
const char* const kServerObf = "/var/opt/TVKServer/tvkserver.obf";

class ProtectedSettingsTest : public ::testing::Test {
 protected:
  TestFolder folder;
  ProtectedSettingsFiles files{folder.Path()};
};

}  // namespace

TEST_F(ProtectedSettingsTest, FirstWriteCreatesAPrivateFile) {
  std::filesystem::create_directories(folder.At("/var/opt/TVKClient"));
  ASSERT_TRUE(files.WriteSettingValue(ProtectedSettingsFiles::kAgent, "Secret", "a b"));
  struct stat status {};
  ASSERT_EQ(::stat(folder.At(kAgentObf).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(ReadWhole(folder.At(kAgentObf)), "\n[Secret]\nvalue                          = a%20b\n\n");
  EXPECT_EQ(files.GetSetting("Secret", false), "a b");
  EXPECT_TRUE(files.HasSetting("Secret"));
  EXPECT_TRUE(files.FileExists(ProtectedSettingsFiles::kAgent));
  EXPECT_FALSE(files.FileExists(ProtectedSettingsFiles::kServer));
  EXPECT_FALSE(files.WriteSettingValue(7, "Secret", "x"));
  EXPECT_FALSE(files.WriteSettingValue(ProtectedSettingsFiles::kAgent, "", "x"));
}

TEST_F(ProtectedSettingsTest, FileRemovedBehindTheCacheIsWrittenPrivateAgain) {
  std::filesystem::create_directories(folder.At("/var/opt/TVKClient"));
  ASSERT_TRUE(files.WriteSettingValue(ProtectedSettingsFiles::kAgent, "Secret", "one"));
  std::filesystem::remove(folder.At(kAgentObf));
  ASSERT_TRUE(files.WriteSettingValue(ProtectedSettingsFiles::kAgent, "Secret", "two"));
  struct stat status {};
  ASSERT_EQ(::stat(folder.At(kAgentObf).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_EQ(files.GetSetting("Secret", true), "two");
}

TEST_F(ProtectedSettingsTest, StoredValuesAreDecodedOnce) {
  WriteFileStamped(folder.At(kAgentObf), "[Percent]\nvalue = %2541\n[Plain]\nvalue = %41\n");
  EXPECT_EQ(files.GetSetting("Percent", true), "%41");
  EXPECT_EQ(files.GetSetting("Plain", true), "A");
}

TEST_F(ProtectedSettingsTest, AgentFileFirstAndCachesUntilAskedFresh) {
  WriteFileStamped(folder.At(kAgentObf), "[Both]\nvalue = agent\n[EmptyHere]\nvalue = \"\"\n");
  WriteFileStamped(folder.At(kServerObf), "[Both]\nvalue = server\n[EmptyHere]\nvalue = server\n");
  EXPECT_EQ(files.GetSetting("Both", false), "agent");
  EXPECT_EQ(files.GetSetting("EmptyHere", false), "server");
  WriteFileStamped(folder.At(kAgentObf), "[Both]\nvalue = changed\n");
  EXPECT_EQ(files.GetSetting("Both", false), "agent");
  EXPECT_EQ(files.GetSetting("Both", true), "changed");
  EXPECT_EQ(files.GetSetting("Absent", true), "");
}

TEST_F(ProtectedSettingsTest, RewriteKeepsTheModeAndConversionsRewriteValues) {
  WriteFileStamped(folder.At(kAgentObf), "[One]\nvalue = old1\n[Two]\nvalue = old2\n");
  ::chmod(folder.At(kAgentObf).c_str(), 0640);
  const std::string before = ReadWhole(folder.At(kAgentObf));
  files.ConvertAllValues(ProtectedSettingsFiles::kAgent, [](const std::string&) { return std::string(); });
  EXPECT_EQ(ReadWhole(folder.At(kAgentObf)), before);
  files.ConvertAllValues(ProtectedSettingsFiles::kAgent, [](const std::string& value) { return "new-" + value; });
  EXPECT_EQ(files.GetSetting("One", true), "new-old1");
  EXPECT_EQ(files.GetSetting("Two", true), "new-old2");
  struct stat status {};
  ASSERT_EQ(::stat(folder.At(kAgentObf).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(ProtectedSettingsTest, AValueTheConversionRefusesStaysAndTheOthersAreConverted) {
  WriteFileStamped(folder.At(kAgentObf), "[One]\nvalue = old1\n[Bad]\nvalue = old2\n[Three]\nvalue = old3\n");
  files.ConvertAllValues(ProtectedSettingsFiles::kAgent, [](const std::string& value) {
    if (value == "old2") throw std::runtime_error("cannot");
    return "new-" + value;
  });
  EXPECT_EQ(files.GetSetting("One", true), "new-old1");
  EXPECT_EQ(files.GetSetting("Bad", true), "old2");
  EXPECT_EQ(files.GetSetting("Three", true), "new-old3");
}

TEST_F(ProtectedSettingsTest, TextTheLocalEncodingCannotHoldIsNotWritten) {
  // The local text encoding is US-ASCII until the start-up code names another.
  std::filesystem::create_directories(folder.At("/var/opt/TVKClient"));
  EXPECT_FALSE(files.WriteSettingValue(ProtectedSettingsFiles::kAgent, "Secret", "caf\xC3\xA9"));
  EXPECT_TRUE(files.WriteSettingValue(ProtectedSettingsFiles::kAgent, "Secret", "cafe"));
  EXPECT_EQ(files.GetSetting("Secret", false), "cafe");
}

// What stands in the place of the agent's protected file: a FIFO is never waited on and goes
// aside by the stored things' rule, holding nothing (the other files still answer), and a write
// makes the agent's own private file. A link is followed only along a safe way, to a private file
// of the agent's user (where an administrator placed it): read and written through, and that file
// keeps its mode. Any other link is left as it is, nothing is read through it and no write
// replaces it: the protected values are the agent's state (the start stops on it).
TEST_F(ProtectedSettingsTest, OnlyAPrivateLinkIsFollowedAndNothingElseIsWaitedOnOrRead) {
  WriteFileStamped(folder.At(kServerObf), "[Both]\nvalue = server\n");
  // In a folder of the root in use: the way from "/" to it is the test's own.
  const std::string linked = ProcessRoot() + "/private.obf";
  enum class Then { SetAside, Followed, Kept };
  const struct {
    const char* name;
    bool fifo;
    unsigned mode;  // of the file the link names
    Then then;
  } cases[] = {{"FIFO", true, 0, Then::SetAside},
               {"open link", false, 0666, Then::Kept},
               {"private link", false, 0600, Then::Followed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directories(folder.At("/var/opt/TVKClient"));
    std::filesystem::remove(folder.At(kAgentObf));
    std::filesystem::remove(folder.At(kAgentObf) + ".bak");
    WriteFileStamped(linked, "[Both]\nvalue = linked\n");
    ::chmod(linked.c_str(), c.mode);
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(folder.At(kAgentObf).c_str(), 0600), 0);
    } else {
      std::filesystem::create_symlink(linked, folder.At(kAgentObf));
    }
    ProtectedSettingsFiles fresh{folder.Path()};
    const bool followed = c.then == Then::Followed;
    EXPECT_EQ(fresh.GetSetting("Both", true), followed ? "linked" : "server");
    EXPECT_EQ(fresh.HasSetting("Both"), followed);
    EXPECT_EQ(fresh.WriteSettingValue(ProtectedSettingsFiles::kAgent, "Both", "mine"), c.then != Then::Kept);
    EXPECT_EQ(fresh.GetSetting("Both", true), c.then == Then::Kept ? "server" : "mine");
    EXPECT_EQ(std::filesystem::is_symlink(folder.At(kAgentObf)), c.then != Then::SetAside);
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(folder.At(kAgentObf) + ".bak")),
              c.then == Then::SetAside);
    if (followed)
      EXPECT_EQ(ReadWhole(linked), "\n[Both]\nvalue                          = mine\n\n");
    else
      EXPECT_EQ(ReadWhole(linked), "[Both]\nvalue = linked\n");
    struct stat status {};
    ASSERT_EQ(::stat(folder.At(kAgentObf).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, c.then == Then::Kept ? c.mode : 0600u);
    ASSERT_EQ(::stat(linked.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, followed ? 0600u : c.mode);
    std::filesystem::remove(folder.At(kAgentObf));
  }
  std::filesystem::remove(linked);
}
