// The hash-verify acceleration guard over a recording mode switch with real client settings,
// and the move of an action's named downloads into its destination folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "actions/downloads/download_manager.h"
#include "actions/downloads/hash_verify_acceleration.h"
#include "agent/core/tests/core_test_support.h"
#include "data/system/tests/scratch_tree.h"
#include "platform/files/storage_locations.h"
#include "settings/client_option_table.h"
#include "settings/debug_messages.h"

namespace {

class RecordingModes : public ResourceModeSwitch {
 public:
  explicit RecordingModes(std::int32_t start) : mode(start) {}
  std::int32_t CurrentMode() override { return mode; }
  void SwitchTo(std::int32_t next) override {
    mode = next;
    switches.push_back(next);
  }
  std::int32_t mode;
  std::vector<std::int32_t> switches;
};

std::vector<std::string> gDebug;
void Collect(UText text) { gDebug.push_back(text.ToStdString()); }

void UseShares(const std::vector<std::pair<std::string, std::string>>& settings) {
  CoreTests::UseClientSettings(settings);
  for (const auto& [name, value] : settings) InvalidateClientOption(UText(name));
}

}  // namespace

TEST(HashVerifyAcceleration, SwitchesToTheFasterModeOnceAndRestores) {
  DebugMessages::Install(Collect);
  const std::vector<std::pair<std::string, std::string>> faster = {
      {"_TVKClient_Resource_WorkNormal", "10"}, {"_TVKClient_Resource_SleepNormal", "90"},
      {"_TVKClient_Resource_WorkUI", "50"},     {"_TVKClient_Resource_SleepUI", "50"},
      {"_TVKClient_Resource_WorkFastHashVerify", "50"}, {"_TVKClient_Resource_SleepFastHashVerify", "50"}};
  const std::vector<std::pair<std::string, std::string>> equal = {
      {"_TVKClient_Resource_WorkNormal", "50"}, {"_TVKClient_Resource_SleepNormal", "50"},
      {"_TVKClient_Resource_WorkUI", "20"},     {"_TVKClient_Resource_SleepUI", "20"},
      {"_TVKClient_Resource_WorkFastHashVerify", "30"}, {"_TVKClient_Resource_SleepFastHashVerify", "30"}};
  struct Case {
    const char* name;
    std::int32_t kind;
    std::int32_t start;
    bool fasterShares;
    std::vector<std::int32_t> switches;  // by Begin, then by End
    const char* message;
  };
  const Case cases[] = {
      {"ChildUIFromIdle", 1, 0, false, {2, 0}, "SSA - Starting childUI acceleration for hash verify."},
      {"ChildUIFromNormalFaster", 1, 1, true, {2, 1}, "SSA - Starting childUI acceleration for hash verify."},
      {"ChildUIFromNormalEqual", 1, 1, false, {}, nullptr},
      {"ChildUIFromUI", 1, 2, true, {}, nullptr},
      {"FastFromIdle", 2, 0, false, {3, 0}, "Fast Verify Hash - Starting acceleration for hash verify."},
      {"FastFromUIFaster", 2, 2, true, {}, nullptr},  // UI 50/50 equals fast 50/50
      {"FastFromNormalFaster", 2, 1, true, {3, 1}, "Fast Verify Hash - Starting acceleration for hash verify."},
      {"OtherKind", 7, 0, true, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseShares(c.fasterShares ? faster : equal);
    gDebug.clear();
    RecordingModes modes(c.start);
    HashVerifyAcceleration guard(modes, c.kind);
    guard.Begin();
    guard.Begin();  // acts once
    guard.End();
    EXPECT_EQ(modes.switches, c.switches);
    if (c.message) {
      ASSERT_EQ(gDebug.size(), 2u);
      EXPECT_EQ(gDebug[0], c.message);
      EXPECT_EQ(gDebug[1], "Ending childUI acceleration for hash verify.");
    } else {
      EXPECT_TRUE(gDebug.empty());
    }
  }
  // End without Begin does nothing; a guard that saved mode 2 ends in mode 0, not 2.
  RecordingModes modes(2);
  HashVerifyAcceleration idle(modes, 1);
  idle.End();
  EXPECT_TRUE(modes.switches.empty());
  HashVerifyAcceleration saved(modes, 2);
  saved.savedMode = 2;
  modes.mode = 3;
  saved.End();
  EXPECT_EQ(modes.switches, std::vector<std::int32_t>{0});
  DebugMessages::Install(nullptr);
}

TEST(MoveNamedDownloads, MovesTheNamedFilesAndRemovesTheActionFolder) {
  ScratchTree tree;
  const std::string storage = tree.Folder("storage");
  StorageLocations::SetStorageLocation(FileLocation(storage));
  ClientDownloadManager manager;
  manager.SetDownloadRoot(FileLocation(storage + "/__Download"));
  const std::string action = storage + "/__Download/site/42";
  std::filesystem::create_directories(action + "/named/sub");
  std::ofstream(action + "/named/tool.bin") << "tool";
  std::ofstream(action + "/named/sub/kept") << "stays";
  std::ofstream(action + "/content") << "c";
  // The site's own folder of downloads, where its action's script finds them.
  const std::string destination = storage + "/__TVKData/site/__Download";
  std::filesystem::create_directories(destination);
  std::ofstream(destination + "/tool.bin") << "old";

  EXPECT_FALSE(manager.MoveNamedDownloads(42, UText(""), FileLocation(destination)));
  EXPECT_TRUE(std::filesystem::exists(action + "/named/tool.bin"));

  EXPECT_TRUE(manager.MoveNamedDownloads(42, UText("site"), FileLocation(destination)));
  std::ifstream moved(destination + "/tool.bin");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(moved), {}), "tool");
  EXPECT_FALSE(std::filesystem::exists(destination + "/sub"));
  EXPECT_FALSE(std::filesystem::exists(action));
  // A destination that does not exist yet is made.
  std::filesystem::create_directories(storage + "/__Download/site/43/named");
  std::ofstream(storage + "/__Download/site/43/named/x") << "x";
  const std::string fresh = storage + "/__TVKData/other/__Download";
  EXPECT_TRUE(manager.MoveNamedDownloads(43, UText("site"), FileLocation(fresh)));
  EXPECT_TRUE(std::filesystem::exists(fresh + "/x"));
}
