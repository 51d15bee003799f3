// What a save of the agent's file does with what stands at its scratch name ("<file>.tmp"), and
// what the chain does with the agent's own file made unreadable while the agent runs: the save
// goes on, or the change is held, and each is told once with its path.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files/stored_inventory.h"
#include "settings/settings_file.h"
#include "settings/settings_notices.h"
#include "settings/tests/process_root.h"
#include "settings/tests/settings_test_support.h"
#include "testsupport/immutable_file.h"
#include "testsupport/permission_override.h"

namespace {

namespace fs = std::filesystem;

const char* const kAgent = "/var/opt/TVKClient/tvkclient.config";
const UText kKey("Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKClient_Log_Days");
const std::string kSection = "[Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKClient_Log_Days]\n";

std::vector<std::string>& Said() {
  static std::vector<std::string> lines;
  return lines;
}
void Capture(UText line) { Said().push_back(line.ToStdString()); }

std::size_t SaidWith(const std::string& part) {
  std::size_t count = 0;
  for (const std::string& line : Said()) count += line.find(part) != std::string::npos ? 1 : 0;
  return count;
}

// What may stand at a save's scratch name: a folder goes aside by the rule, the rest is the save's
// own leftover.
struct ScratchStand {
  const char* name;
  std::function<void(const std::string& scratch, const std::string& outside)> make;
  bool setAside;
};
const ScratchStand kScratchStands[] = {
    {"folder with a file inside",
     [](const std::string& scratch, const std::string&) {
       fs::create_directory(scratch);
       WriteFileStamped(scratch + "/inside", "kept");
     },
     true},
    {"empty folder", [](const std::string& scratch, const std::string&) { fs::create_directory(scratch); }, true},
    {"FIFO", [](const std::string& scratch, const std::string&) { ASSERT_EQ(::mkfifo(scratch.c_str(), 0600), 0); },
     false},
    {"link to a file outside",
     [](const std::string& scratch, const std::string& outside) { fs::create_symlink(outside, scratch); }, false},
    {"file an earlier save left", [](const std::string& scratch, const std::string&) { WriteFileStamped(scratch, "x"); },
     false},
};

class SettingsFileFaultsTest : public ::testing::Test {
 protected:
  SettingsFileFaultsTest() {
    // The settings' own lines and the door's, in one list.
    SettingsNotices::Install(&Capture);
    StoredInventory::InstallLineWriter(&Capture);
    Said().clear();
  }
  ~SettingsFileFaultsTest() override {
    SettingsNotices::Install(nullptr);
    StoredInventory::InstallLineWriter(nullptr);
  }

  std::string File() const { return folder.At(kAgent); }
  std::string Scratch() const { return File() + ".tmp"; }
  std::string Get(const char* name = "value") {
    std::string text;
    return chain.GetValue(kKey, UText(name), text) ? text : "<absent>";
  }
  bool Set(const char* name, const char* value) { return chain.SetValue(kKey, UText(name), UText(value)); }
  // Whether the file holds `name = value` in the section.
  bool Holds(const std::string& name, const std::string& value) const {
    std::istringstream lines(ReadWhole(File()));
    for (std::string line; std::getline(lines, line);) {
      const std::size_t equals = line.find('=');
      if (equals == std::string::npos || line.compare(0, name.size(), name) != 0) continue;
      if (line.find_first_not_of(' ', name.size()) == equals && line.substr(equals + 1) == " " + value) return true;
    }
    return false;
  }

  TestFolder folder;
  SettingsFileChain chain{folder.Path()};
};

}  // namespace

// A folder at the scratch name goes aside by the rule with one line naming it, what it held kept;
// a file, a FIFO or a link there is the save's own leftover and is removed without a word (what a
// link names is never written). Each save goes on.
TEST_F(SettingsFileFaultsTest, ASaveSetsAsideAFolderAtItsScratchNameWithOneLineAndGoesOn) {
  const std::string outside = folder.At("/outside");
  WriteFileStamped(outside, "untouched");
  int round = 0;
  for (const ScratchStand& c : kScratchStands) {
    SCOPED_TRACE(c.name);
    const std::string value = std::to_string(++round);
    WriteFileStamped(File(), kSection + "value = 0\n");
    chain.ReloadIfChanged();
    ASSERT_EQ(Get(), "0");
    fs::remove_all(Scratch() + ".bak");
    Said().clear();
    c.make(Scratch(), outside);
    EXPECT_TRUE(Set("value", value.c_str()));
    EXPECT_TRUE(Set("other", value.c_str()));
    EXPECT_TRUE(Holds("value", value)) << ReadWhole(File());
    EXPECT_TRUE(Holds("other", value)) << ReadWhole(File());
    EXPECT_EQ(ReadWhole(outside), "untouched");
    EXPECT_FALSE(fs::exists(fs::symlink_status(Scratch())));
    if (c.setAside) {
      ASSERT_EQ(Said().size(), 1u) << ::testing::PrintToString(Said());
      EXPECT_EQ(Said()[0], Scratch() + " was no regular file: moved aside to " + Scratch() +
                               ".bak, and the file is made anew.");
      EXPECT_TRUE(fs::is_directory(Scratch() + ".bak"));
      if (std::string(c.name) == "folder with a file inside") {
        EXPECT_EQ(ReadWhole(Scratch() + ".bak/inside"), "kept");
      }
    } else {
      EXPECT_TRUE(Said().empty()) << ::testing::PrintToString(Said());
    }
  }
}

// The save by path keeps the same rule at its scratch name: a folder goes aside with one line, a
// FIFO, a link or a leftover file is removed without a word (nothing is written through the link),
// and the file is saved. What cannot go (an immutable folder) fails the save, told once.
TEST_F(SettingsFileFaultsTest, TheSaveByPathSetsAsideAFolderAtItsScratchNameAndSaves) {
  const std::string saved = folder.At("/elsewhere/saved.config");
  const std::string scratch = saved + ".tmp";
  const std::string outside = folder.At("/outside");
  WriteFileStamped(outside, "untouched");
  fs::create_directories(fs::path(saved).parent_path());
  int round = 0;
  for (const ScratchStand& c : kScratchStands) {
    SCOPED_TRACE(c.name);
    const std::string value = std::to_string(++round);
    IniDictionaryPtr dictionary(IniDictionary::Create(0));
    IniDictionary::Set(dictionary.get(), "S", nullptr);
    IniDictionary::Set(dictionary.get(), "S:value", value.c_str());
    fs::remove_all(scratch + ".bak");
    Said().clear();
    c.make(scratch, outside);
    EXPECT_TRUE(SettingsFileChain::SaveFile(dictionary.get(), FileLocation(saved)));
    EXPECT_EQ(ReadWhole(saved), "\n[S]\nvalue                          = " + value + "\n\n");
    EXPECT_EQ(ReadWhole(outside), "untouched");
    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch)));
    if (c.setAside) {
      ASSERT_EQ(Said().size(), 1u) << ::testing::PrintToString(Said());
      EXPECT_EQ(Said()[0], scratch + " was no regular file: moved aside to " + scratch + ".bak, and the file is made anew.");
      if (std::string(c.name) == "folder with a file inside") {
        EXPECT_EQ(ReadWhole(scratch + ".bak/inside"), "kept");
      }
    } else {
      EXPECT_TRUE(Said().empty()) << ::testing::PrintToString(Said());
    }
  }

  fs::remove_all(scratch + ".bak");
  Said().clear();
  const std::string before = ReadWhole(saved);
  fs::create_directory(scratch);
  TestPeer::ImmutableFile pinned(scratch);
  ASSERT_TRUE(pinned.Made());
  IniDictionaryPtr dictionary(IniDictionary::Create(0));
  IniDictionary::Set(dictionary.get(), "S", nullptr);
  IniDictionary::Set(dictionary.get(), "S:value", "held");
  for (int pass = 0; pass < 2; ++pass) EXPECT_FALSE(SettingsFileChain::SaveFile(dictionary.get(), FileLocation(saved)));
  EXPECT_EQ(ReadWhole(saved), before);
  EXPECT_EQ(SaidWith(scratch + " cannot be written (Operation not permitted): "), 1u) << ::testing::PrintToString(Said());
}

// What stands at the scratch name and cannot go aside (a folder made immutable) is told once with
// its path, and the changes are held in memory rather than refused; once it can go, it goes aside
// with its line and the next save writes everything held. Put there again after that save, it is
// told again.
TEST_F(SettingsFileFaultsTest, AScratchNameThatCannotBeClearedIsToldOnceAndTheChangesHeldUntilItCan) {
  WriteFileStamped(File(), kSection + "value = 0\n");
  ASSERT_EQ(Get(), "0");
  const std::string before = ReadWhole(File());
  const std::string told = Scratch() + " cannot be written (Operation not permitted): ";
  fs::create_directory(Scratch());
  std::optional<TestPeer::ImmutableFile> pinned(std::in_place, Scratch());
  ASSERT_TRUE(pinned->Made());
  EXPECT_TRUE(Set("value", "1"));
  EXPECT_TRUE(Set("added", "2"));
  EXPECT_EQ(Get(), "1");
  EXPECT_EQ(Get("added"), "2");
  EXPECT_EQ(ReadWhole(File()), before);
  EXPECT_EQ(SaidWith(told), 1u) << ::testing::PrintToString(Said());
  // Only the scratch name is named: the settings file itself takes writes.
  EXPECT_EQ(SaidWith(File() + " cannot be written"), 0u) << ::testing::PrintToString(Said());

  pinned.reset();
  EXPECT_TRUE(Set("third", "3"));
  EXPECT_TRUE(Holds("value", "1")) << ReadWhole(File());
  EXPECT_TRUE(Holds("added", "2")) << ReadWhole(File());
  EXPECT_TRUE(Holds("third", "3")) << ReadWhole(File());
  EXPECT_EQ(SaidWith(Scratch() + " was no regular file: moved aside to "), 1u) << ::testing::PrintToString(Said());

  fs::remove_all(Scratch() + ".bak");
  fs::create_directory(Scratch());
  pinned.emplace(Scratch());
  ASSERT_TRUE(pinned->Made());
  EXPECT_TRUE(Set("fourth", "4"));
  EXPECT_TRUE(Set("fifth", "5"));
  EXPECT_EQ(SaidWith(told), 2u) << ::testing::PrintToString(Said());
}

// Where a private link places the agent's file, its save's scratch is beside the file the link
// names: a folder there goes aside with its line, the save goes on through the link, and nothing
// is made beside the link.
TEST_F(SettingsFileFaultsTest, AFolderAtTheScratchBesideTheFileALinkNamesGoesAsideThere) {
  // In a folder of the root in use: the way from "/" to it is the test's own.
  const std::string linked = ProcessRoot() + "/linked.config";
  const std::string scratch = linked + ".tmp";
  WriteFileStamped(linked, kSection + "value = 0\n");
  ASSERT_EQ(::chmod(linked.c_str(), 0600), 0);
  fs::create_directories(fs::path(File()).parent_path());
  fs::create_symlink(linked, File());
  fs::create_directory(scratch);
  WriteFileStamped(scratch + "/inside", "kept");
  chain.ReloadIfChanged();
  ASSERT_EQ(Get(), "0");
  Said().clear();
  EXPECT_TRUE(Set("value", "1"));
  EXPECT_TRUE(Set("other", "2"));
  EXPECT_TRUE(Holds("value", "1")) << ReadWhole(linked);
  EXPECT_TRUE(Holds("other", "2")) << ReadWhole(linked);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(File())));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Scratch())));
  ASSERT_EQ(Said().size(), 1u) << ::testing::PrintToString(Said());
  EXPECT_EQ(Said()[0], scratch + " was no regular file: moved aside to " + scratch + ".bak, and the file is made anew.");
  EXPECT_EQ(ReadWhole(scratch + ".bak/inside"), "kept");
  fs::remove_all(scratch + ".bak");
  fs::remove(linked);
}

// The agent's own file made unreadable while it runs (mode 000, to an agent without root's
// override) keeps what the agent read: reads and changes go on from it, said once, and the file is
// kept as it is. Given its mode back, the file takes what was held, the changes included; edited
// meanwhile, the edit is read instead. Run in a child without the override.
TEST_F(SettingsFileFaultsTest, TheAgentsFileMadeUnreadableKeepsWhatTheAgentHeldUntilItCanBeReadAgain) {
  struct Case {
    const char* name;
    bool editedMeanwhile;
  } cases[] = {{"mode given back", false}, {"edited while unreadable", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Nothing an earlier case's saves left beside the file.
    fs::remove_all(fs::path(File()).parent_path());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const std::string failure = TestPeer::GiveUpPermissionOverride();
      EXPECT_EQ(failure, "");
      WriteFileStamped(File(), kSection + "value = 1\n");
      chain.ReloadIfChanged();
      EXPECT_EQ(Get(), "1");
      Said().clear();
      const std::string held = "The settings file " + File() +
                               " can no longer be read (Permission denied): it is kept as it is, and the agent goes "
                               "on with the settings it holds";
      // The agent's own save just before: the file is no longer the one it read last.
      EXPECT_TRUE(Set("saved", "0"));
      EXPECT_EQ(::chmod(File().c_str(), 0), 0);
      chain.ReloadIfChanged();
      EXPECT_EQ(Get(), "1");
      EXPECT_TRUE(Set("added", "2"));
      chain.ReloadIfChanged();
      EXPECT_EQ(Get("added"), "2");
      EXPECT_TRUE(Set("more", "3"));
      EXPECT_EQ(Said().size(), 1u) << ::testing::PrintToString(Said());
      EXPECT_EQ(SaidWith(held), 1u) << ::testing::PrintToString(Said());
      struct stat status {};
      EXPECT_EQ(::stat(File().c_str(), &status), 0);
      EXPECT_EQ(status.st_mode & 07777, 0u);

      EXPECT_EQ(::chmod(File().c_str(), 0644), 0);
      if (c.editedMeanwhile) WriteFileStamped(File(), kSection + "value = 9\n");
      chain.ReloadIfChanged();
      const std::string again = "The settings file " + File() + " can be read again: ";
      if (c.editedMeanwhile) {
        EXPECT_EQ(Get(), "9");
        EXPECT_EQ(Get("added"), "<absent>");
        EXPECT_EQ(SaidWith(again), 0u) << ::testing::PrintToString(Said());
      } else {
        EXPECT_EQ(Get(), "1");
        EXPECT_TRUE(Holds("value", "1")) << ReadWhole(File());
        EXPECT_TRUE(Holds("added", "2")) << ReadWhole(File());
        EXPECT_TRUE(Holds("more", "3")) << ReadWhole(File());
        EXPECT_TRUE(Holds("saved", "0")) << ReadWhole(File());
        EXPECT_EQ(SaidWith(again), 1u) << ::testing::PrintToString(Said());
      }
      EXPECT_EQ(SaidWith(held), 1u) << ::testing::PrintToString(Said());
      ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's failures are above";
  }
}
