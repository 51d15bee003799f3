#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/registration/relay_chain_log.h"
#include "platform/files/storage_locations.h"
#include "platform/files/stored_inventory.h"

namespace {

TEST(RelayChainText, NodesAppendedOrNotApplicable) {
  const struct {
    const char* chain;
    bool localRelay;
    const char* text;
  } cases[] = {
      {"", false, "N/A"},
      {"", true, "N/A"},
      {"r:5(relayA)", false, "r:5(relayA) - c:123(h)"},
      {"r:5(relayA) - r:7(me)", true, "r:5(relayA) - r:123(h) - c:123(h)"},
      {"r:7(me)", true, "r:123(h) - c:123(h)"},
      {"nocolon", true, "nocolonr:123(h) - c:123(h)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chain);
    EXPECT_EQ(RelayChainText(UText(c.chain), c.localRelay, 123, UText("h")), c.text);
  }
}

// The day files go to the storage's relay-chain folder, emptied for each test.
class RelayChainFile : public CoreTests::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    context_.folder = StorageLocations::RelayChainFolder();
    folder_ = context_.folder.NativePath();
    std::filesystem::remove_all(folder_);
    context_.computerId = 123;
    context_.hostName = "h";
    context_.now.date.year = 2026;
    context_.now.date.month = 3;
    context_.now.date.day = 9;
    context_.now.time.hour = 23;
    context_.now.time.minute = 59;
    context_.now.time.second = 58;
    context_.now.zone = ZoneOffset::FromSeconds(3600);
  }
  std::string folder_;
  RelayChainContext context_;
};

TEST_F(RelayChainFile, LinesByteForByteAndANewFileAfterMidnight) {
  AppendRelayChainLine(context_, UText("r:5(relayA)"), true, false);
  AppendRelayChainLine(context_, UText(""), false, false);
  const std::string firstDay =
      "At 23:59:58 +0100 - S - r:5(relayA) - c:123(h)\n"
      "At 23:59:58 +0100 - F - N/A\n";
  EXPECT_EQ(CoreTests::ReadFile(folder_ + "/20260309.txt"), firstDay);
  context_.now.date.day = 10;
  context_.now.time = TimeOfDay{};
  context_.detailedTimestamps = true;
  AppendRelayChainLine(context_, UText("GetURL failed"), false, false);
  EXPECT_EQ(CoreTests::ReadFile(folder_ + "/20260310.txt"),
            "Tue, 10 Mar 2026 00:00:00 +0100 - F - GetURL failed - c:123(h)\n");
  EXPECT_EQ(CoreTests::ReadFile(folder_ + "/20260309.txt"), firstDay);
}

TEST_F(RelayChainFile, DayFilesOlderThanTheDaysKeptGoFirst) {
  const struct {
    const char* name;
    bool kept;
  } files[] = {
      {"20260226.txt", false},  // 11 days before the line
      {"20260227.txt", true},   // 10 days
      {"20250101.txt", false},
      {"notes.txt", true},      // no date
      {"20250101.log", true},   // another kind
  };
  for (const auto& file : files) CoreTests::WriteFile(folder_ + "/" + file.name, "old\n");
  context_.keepDays = 10;
  AppendRelayChainLine(context_, UText("r:5(relayA)"), true, false);
  for (const auto& file : files) EXPECT_EQ(CoreTests::Exists(folder_ + "/" + file.name), file.kept) << file.name;
  context_.keepDays = 0;
  AppendRelayChainLine(context_, UText(""), false, false);
  EXPECT_FALSE(CoreTests::Exists(folder_ + "/20260227.txt"));
  EXPECT_TRUE(CoreTests::Exists(folder_ + "/20260309.txt"));
}

// The lines said about stored things while the test runs.
std::vector<std::string>& SaidLines() {
  static std::vector<std::string> lines;
  return lines;
}

// What stands at the day's name and is no regular file is never written through or waited on:
// it goes aside with one line naming the path, and the line goes to a new regular file. A file
// outside the storage that a link there names stays as it was.
TEST_F(RelayChainFile, ALinkOrFifoAtTheDaysNameGoesAsideAndTheLineIsWritten) {
  StoredInventory::InstallLineWriter([](UText line) { SaidLines().emplace_back(line.View()); });
  const std::string outside = CoreTests::Root() + "/outside-chain.txt";
  const std::string day = folder_ + "/20260309.txt";
  struct Case {
    const char* name;
    void (*plant)(const std::string& day, const std::string& outside);
  };
  const Case cases[] = {
      {"link to a file outside", [](const std::string& at, const std::string& to) {
         ASSERT_EQ(::symlink(to.c_str(), at.c_str()), 0);
       }},
      {"dangling link", [](const std::string& at, const std::string& to) {
         ASSERT_EQ(::symlink((to + ".none").c_str(), at.c_str()), 0);
       }},
      {"fifo", [](const std::string& at, const std::string&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"folder", [](const std::string& at, const std::string&) { std::filesystem::create_directories(at); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    CoreTests::WriteFile(outside, "precious\n");
    c.plant(day, outside);
    SaidLines().clear();
    AppendRelayChainLine(context_, UText("r:5(relayA)"), true, false);
    EXPECT_EQ(CoreTests::ReadFile(outside), "precious\n");
    struct stat status {};
    ASSERT_EQ(::lstat(day.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(CoreTests::ReadFile(day), "At 23:59:58 +0100 - S - r:5(relayA) - c:123(h)\n");
    ASSERT_EQ(SaidLines().size(), 1u);
    EXPECT_NE(SaidLines()[0].find(day), std::string::npos) << SaidLines()[0];
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(day + ".bak"))) << SaidLines()[0];
    // The next line joins the new file, with no second line about the place.
    AppendRelayChainLine(context_, UText(""), false, false);
    EXPECT_EQ(CoreTests::ReadFile(day),
              "At 23:59:58 +0100 - S - r:5(relayA) - c:123(h)\nAt 23:59:58 +0100 - F - N/A\n");
    EXPECT_EQ(SaidLines().size(), 1u);
  }
  StoredInventory::InstallLineWriter(nullptr);
}

TEST(RelayChainFileName, PaddedDate) {
  Date date;
  date.year = 812;
  date.month = 1;
  date.day = 5;
  EXPECT_EQ(RelayChainFileName(date), "08120105.txt");
}

}  // namespace
