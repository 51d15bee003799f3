// PendingRestartList: the list file across agent restarts and a computer restart (a fixture
// /proc tree whose boot time changes), names ignoring case, and the file's XML.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/files/storage_locations.h"
#include "xml/content/pending_restart_list.h"

namespace {

struct MemoryOption : BootTimeOption {
  std::string Get() const override { return text; }
  void Set(const std::string& value) override { text = value; }
  std::string text;
};

class PendingRestart : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pending_restart_XXXXXX";
    // The list in the agent's global folder, below a storage folder of the test's own.
    root = ::mkdtemp(pattern);
    folder = root + "/__TVKData/__Global";
    std::filesystem::create_directories(folder);
    StorageLocations::SetStorageLocation(FileLocation(root));
    // The stored text is local time: the fixture's boot reads the same on every machine.
    UseZone("UTC");
  }
  void TearDown() override {
    std::filesystem::remove_all(root);
    ::unsetenv("TZ");
    ::tzset();
  }
  static void UseZone(const char* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  std::string File() const { return folder + "/__PendingRestartList"; }
  std::string Read() const {
    std::ifstream in(File());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string root, folder;
  MemoryOption option;
  LinuxProcessFacts before{std::string(TVK_TEST_DATA_DIR) + "/boot_before"};
  LinuxProcessFacts after{std::string(TVK_TEST_DATA_DIR) + "/boot_after"};
};

}  // namespace

TEST_F(PendingRestart, SurvivesTheAgentUntilTheComputerRestarts) {
  {
    RestartMarker list(FileLocation(folder), option, before);
    EXPECT_FALSE(list.IsRestartPending());
    list.Save("Action 12");
    list.Save("action 12");  // the same name in other letter case
    list.Save("Patch <B> & C");
    EXPECT_EQ(option.text, "Tue Nov 14 22:13:20 2023");
    EXPECT_TRUE(list.IsRestartPending());
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_TRUE(list.Contains("ACTION 12"));
    EXPECT_FALSE(list.Contains("action 1"));
  }
  EXPECT_EQ(std::system(("xmllint --noout " + File()).c_str()), 0);
  {
    // The agent starts again on the same boot.
    PendingRestartList list(FileLocation(folder), option, before);
    ASSERT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.NameAt(0).ToStdString(), "Action 12");
    EXPECT_EQ(list.NameAt(1).ToStdString(), "Patch <B> & C");
    try {
      list.NameAt(2);
      ADD_FAILURE();
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "vector::_M_range_check: __n (which is 2) >= this->size() (which is 2)");
    }
  }
  {
    // The computer has restarted: the file goes and nothing is pending, whatever it held.
    PendingRestartList list(FileLocation(folder), option, after);
    EXPECT_FALSE(list.IsRestartPending());
    EXPECT_FALSE(list.Contains("Action 12"));
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(File()));
  }
}

TEST_F(PendingRestart, ARestartAskedWithoutANameAfterTheComputerRestartedForgetsTheEarlierNames) {
  {
    PendingRestartList list(FileLocation(folder), option, before);
    list.Save("Action 12");
  }
  // The next boot: a restart asked without a name first clears what the old boot left.
  PendingRestartList list(FileLocation(folder), option, after);
  list.SetPending();
  EXPECT_TRUE(list.IsRestartPending());
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_FALSE(list.Contains("Action 12"));
  EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(PendingRestart, BootTimeIsReadAsCtimeTextOrAsTheSecondsEarlierAgentsStored) {
  struct Case {
    const char* zone;
    const char* stored;
    bool pending;
  };
  const Case cases[] = {
      {"UTC", "Tue Nov 14 22:13:20 2023", true},
      {"UTC", "1700000000", true},
      // Only the first 24 characters count.
      {"UTC", "Tue Nov 14 22:13:20 2023\n", true},
      {"UTC", "Tue Nov 14 23:13:20 2023", false},
      {"UTC", "1700003600", false},
      {"UTC", "1700000000 ", false},
      {"UTC", "", false},
      {"UTC", "Tue Nov 14", false},
      // Seconds name the moment in any zone; the text is that of the zone it is read in.
      {"Pacific/Kiritimati", "1700000000", true},
      {"Pacific/Kiritimati", "Wed Nov 15 12:13:20 2023", true},
      {"Pacific/Kiritimati", "Tue Nov 14 22:13:20 2023", false},
  };
  PendingRestartList list(FileLocation(folder), option, before);
  for (const Case& c : cases) {
    UseZone(c.zone);
    option.text = c.stored;
    EXPECT_EQ(list.BootTimeMatches(), c.pending) << c.zone << " '" << c.stored << "'";
  }
}

TEST_F(PendingRestart, ARestartAnEarlierAgentRecordedInSecondsStaysPendingAndIsRewrittenAsText) {
  option.text = "1700000000";
  {
    std::ofstream out(File());
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PendingRestartList><Name>Action 7</Name></PendingRestartList>\n";
  }
  PendingRestartList list(FileLocation(folder), option, before);
  EXPECT_TRUE(list.IsRestartPending());
  EXPECT_TRUE(list.Contains("action 7"));
  list.Save("Action 8");
  EXPECT_EQ(option.text, "Tue Nov 14 22:13:20 2023");
  EXPECT_EQ(list.Count(), 2u);
  // The next boot ends it in either form.
  PendingRestartList rebooted(FileLocation(folder), option, after);
  EXPECT_FALSE(rebooted.IsRestartPending());
  EXPECT_EQ(rebooted.Count(), 0u);
}

TEST_F(PendingRestart, ForeignRootNameIsReadAndOtherChildrenIgnored) {
  option.text = "1700000000";
  {
    std::ofstream out(File());
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Other><Name>one</Name><Note>x</Note><Name>two</Name></Other>\n";
  }
  PendingRestartList list(FileLocation(folder), option, before);
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.NameAt(1).ToStdString(), "two");
}

TEST_F(PendingRestart, UnreadableFileGivesAnEmptyList) {
  option.text = "1700000000";
  { std::ofstream out(File()); out << "not xml at all"; }
  PendingRestartList list(FileLocation(folder), option, before);
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_TRUE(list.IsRestartPending());
}

TEST_F(PendingRestart, ALinkBesideTheFileIsNeverWrittenThrough) {
  // Whatever sits next to the list under a name the writer might pick stays as it is.
  const std::string victim = folder + "/victim";
  std::ofstream(victim) << "keep";
  std::filesystem::create_symlink(victim, File() + ".tmp");
  PendingRestartList list(FileLocation(folder), option, before);
  list.Save("Action 12");
  EXPECT_EQ(std::system(("xmllint --noout " + File()).c_str()), 0);
  std::ifstream in(victim);
  std::stringstream kept;
  kept << in.rdbuf();
  EXPECT_EQ(kept.str(), "keep");
  EXPECT_TRUE(std::filesystem::is_symlink(File() + ".tmp"));
}

// A link planted at the list's own name is never written through: the list of an earlier boot
// goes as a link, and the list is written in its place.
TEST_F(PendingRestart, ALinkAtTheListsNameIsSetAsideNotWrittenThrough) {
  const std::string victim = root + "/victim";
  std::ofstream(victim) << "keep";
  std::filesystem::create_symlink(victim, File());
  PendingRestartList list(FileLocation(folder), option, before);
  list.Save("Action 12");
  std::ifstream in(victim);
  std::stringstream kept;
  kept << in.rdbuf();
  EXPECT_EQ(kept.str(), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(File()));
  EXPECT_NE(Read().find("<Name>Action 12</Name>"), std::string::npos) << Read();
}
