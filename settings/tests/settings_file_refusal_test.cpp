// What the chain does with a settings file it must not read as it stands: a link, a FIFO, a
// folder in a file's place; a line too long to be written back; the agent's own file emptied or
// damaged. Each is refused or left out, the rest goes on, and the log is told once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "platform/files/process_umask.h"
#include "platform/files/stored_inventory.h"
#include "settings/own_file_losses.h"
#include "settings/settings_file.h"
#include "settings/settings_notices.h"
#include "settings/tests/process_root.h"
#include "settings/tests/settings_test_support.h"
#include "testsupport/immutable_file.h"

namespace {

const char* const kAgent = "/var/opt/TVKClient/tvkclient.config";
const char* const kRelay = "/var/opt/TVKRelay/tvkrelay.config";
const UText kKey("Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKClient_Log_Days");
const std::string kSection = "[Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKClient_Log_Days]\n";
const std::string kGlobal = "[Software\\Vantor\\MastrelClient\\GlobalOptions]\n";

std::vector<std::string>& Said() {
  static std::vector<std::string> lines;
  return lines;
}
void Capture(UText line) { Said().push_back(line.ToStdString()); }

// The door's lines of the stored things, as the agent's log takes them too.
std::vector<std::string>& DoorSaid() {
  static std::vector<std::string> lines;
  return lines;
}
void CaptureDoor(UText line) { DoorSaid().push_back(line.ToStdString()); }

std::size_t SaidWith(const std::string& part) {
  std::size_t count = 0;
  for (const std::string& line : Said()) count += line.find(part) != std::string::npos ? 1 : 0;
  return count;
}

mode_t ModeOf(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

class SettingsFileRefusalTest : public ::testing::Test {
 protected:
  SettingsFileRefusalTest() {
    // Lines other tests left held go to this writer first.
    SettingsNotices::Install(&Capture);
    StoredInventory::InstallLineWriter(&CaptureDoor);
    Said().clear();
    DoorSaid().clear();
  }
  ~SettingsFileRefusalTest() override {
    SettingsNotices::Install(nullptr);
    StoredInventory::InstallLineWriter(nullptr);
  }

  std::string Get(UText valueName = UText("value")) {
    std::string text;
    return chain.GetValue(kKey, valueName, text) ? text : "<absent>";
  }
  // Runs `step` on another thread: a read that waits on a FIFO fails the test instead of hanging it.
  static bool Finishes(const std::function<void()>& step) {
    auto done = std::async(std::launch::async, step);
    return done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  }

  TestFolder folder;
  SettingsFileChain chain{folder.Path()};
};

struct Stand {
  const char* name;
  const char* kind;
  // Puts the thing at `path`; `secret` is a private file a link may name.
  std::function<void(const std::string& path, const std::string& secret)> make;
};

// A file others may write, beside the private one: no link to it is followed.
std::string OpenCopyOf(const std::string& secret) {
  const std::string open = secret + ".open";
  WriteFileStamped(open, ReadWhole(secret));
  ::chmod(open.c_str(), 0666);
  return open;
}

const Stand kStands[] = {
    {"FIFO", "a FIFO", [](const std::string& p, const std::string&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    {"link to a file others may write", "a symbolic link",
     [](const std::string& p, const std::string& secret) {
       ASSERT_EQ(::symlink(OpenCopyOf(secret).c_str(), p.c_str()), 0);
     }},
    {"link that names nothing", "a symbolic link",
     [](const std::string& p, const std::string& secret) {
       ASSERT_EQ(::symlink((secret + ".none").c_str(), p.c_str()), 0);
     }},
    {"folder", "a folder", [](const std::string& p, const std::string&) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }},
};

}  // namespace

// In place of the agent's file while it runs: not read (no wait on a FIFO, nothing read through a
// link other than one to a private file of the agent's user along a safe way), the settings held
// kept, said once. The next write puts the agent's own file in place of a FIFO, with the agent's
// mode; a folder goes aside by the rule at once, with the rule's line alone, and the settings held
// are written in its place; a link is left as it is (another user could have pointed it anywhere,
// and the start stops on it): the write is held in memory and said once, and what the link named
// stays as it was.
TEST_F(SettingsFileRefusalTest, NoRegularFileInTheAgentsPlaceIsReadAndItsSettingsAreKept) {
  const std::string path = folder.At(kAgent);
  const std::string secret = folder.At("/secret");
  for (const Stand& stand : kStands) {
    SCOPED_TRACE(stand.name);
    Said().clear();
    DoorSaid().clear();
    std::filesystem::remove_all(path);
    WriteFileStamped(path, kSection + "value = 5\n");
    WriteFileStamped(secret, kSection + "value = secret\n");
    ::chmod(secret.c_str(), 0600);
    chain.ReloadIfChanged();
    ASSERT_EQ(Get(), "5");
    // A write that goes through: what an earlier stand held is written, and told anew after it.
    ASSERT_TRUE(chain.SetValue(kKey, "value", "5"));
    std::filesystem::remove(path);
    stand.make(path, secret);
    ASSERT_TRUE(chain.FileChanged(1));
    EXPECT_TRUE(Finishes([&] {
      for (int pass = 0; pass < 3; ++pass) chain.ReloadIfChanged();
      EXPECT_EQ(Get(), "5");
    }));
    if (std::string(stand.kind) == "a folder") {
      EXPECT_TRUE(Said().empty()) << ::testing::PrintToString(Said());
      EXPECT_EQ(DoorSaid(), std::vector<std::string>{path + " was no regular file: moved aside to " + path +
                                                     ".bak, and the file is made anew."});
      EXPECT_TRUE(std::filesystem::is_directory(path + ".bak"));
      EXPECT_TRUE(S_ISREG(ModeOf(path)));
      EXPECT_NE(ReadWhole(path).find("= 5\n"), std::string::npos);
      EXPECT_TRUE(Finishes([&] { EXPECT_TRUE(chain.SetValue(kKey, "other", "6")); }));
      EXPECT_EQ(Get(UText("other")), "6");
      EXPECT_EQ(DoorSaid().size(), 1u) << ::testing::PrintToString(DoorSaid());
      std::filesystem::remove_all(path + ".bak");
      continue;
    }
    EXPECT_FALSE(chain.AnyChanged());
    EXPECT_EQ(SaidWith(std::string("is ") + stand.kind + ", not a regular file: it is not read, and the agent keeps"), 1u)
        << ::testing::PrintToString(Said());
    EXPECT_TRUE(Finishes([&] { EXPECT_TRUE(chain.SetValue(kKey, "other", "6")); }));
    if (std::string(stand.kind) == "a symbolic link") {
      const auto doorSaidWith = [](const std::string& part) {
        std::size_t count = 0;
        for (const std::string& line : DoorSaid()) count += line.find(part) != std::string::npos ? 1 : 0;
        return count;
      };
      EXPECT_TRUE(S_ISLNK(ModeOf(path)));
      EXPECT_EQ(doorSaidWith(path + " is a symbolic link the agent does not follow, as "), 1u)
          << ::testing::PrintToString(DoorSaid());
      EXPECT_EQ(doorSaidWith("cannot be written") + SaidWith("cannot be written"), 0u)
          << ::testing::PrintToString(DoorSaid());
      EXPECT_TRUE(Finishes([&] { EXPECT_TRUE(chain.SetValue(kKey, "other", "7")); }));
      EXPECT_EQ(doorSaidWith(" does not follow"), 1u) << ::testing::PrintToString(DoorSaid());
      EXPECT_EQ(Get(UText("other")), "7");
      EXPECT_EQ(ReadWhole(secret), kSection + "value = secret\n");
      continue;
    }
    EXPECT_TRUE(S_ISREG(ModeOf(path)));
    EXPECT_EQ(ModeOf(path) & 07777, (0666 & ~ProcessUmask::Get()) | 0444);
    EXPECT_NE(ReadWhole(path).find("= 5\n"), std::string::npos);
    EXPECT_EQ(ReadWhole(path).find("secret"), std::string::npos);
    EXPECT_EQ(ReadWhole(secret), kSection + "value = secret\n");
    EXPECT_EQ(ModeOf(secret) & 07777, 0600u);
  }
}

// The same at the first load: nothing is read, and the agent, holding no settings, writes none
// until a regular file is there; the relay's file is refused the same way.
TEST_F(SettingsFileRefusalTest, NoRegularFileIsReadAtTheFirstLoadAndARegularOneIsTakenOnceThere) {
  const std::string path = folder.At(kAgent);
  const std::string secret = folder.At("/secret");
  WriteFileStamped(secret, kSection + "value = secret\n");
  ::chmod(secret.c_str(), 0600);
  std::filesystem::create_directories(folder.At("/var/opt/TVKClient"));
  std::filesystem::create_directories(folder.At("/var/opt/TVKRelay"));
  // A template is no way around the refusal.
  WriteFileStamped(path + ".default", kSection + "value = template\n");
  ASSERT_EQ(::symlink(OpenCopyOf(secret).c_str(), path.c_str()), 0);
  ASSERT_EQ(::mkfifo(folder.At(kRelay).c_str(), 0600), 0);
  EXPECT_TRUE(Finishes([&] { EXPECT_EQ(Get(), "<absent>"); }));
  EXPECT_FALSE(chain.SetValue(kKey, "value", "1"));
  EXPECT_EQ(SaidWith("is a symbolic link, not a regular file: it is not read, and the agent can keep no setting"), 1u)
      << ::testing::PrintToString(Said());
  EXPECT_EQ(SaidWith(folder.At(kRelay) + " is a FIFO, not a regular file: it is not read."), 1u)
      << ::testing::PrintToString(Said());
  EXPECT_TRUE(S_ISLNK(ModeOf(path)));
  EXPECT_EQ(ModeOf(secret) & 07777, 0600u);

  ::unlink(path.c_str());
  WriteFileStamped(path, kSection + "value = 9\n");
  chain.ReloadIfChanged();
  EXPECT_EQ(Get(), "9");
  EXPECT_TRUE(chain.SetValue(kKey, "value", "10"));
  EXPECT_EQ(Said().size(), 2u) << ::testing::PrintToString(Said());
}

// A link in the agent's file's place to a private file of the agent's user (where an
// administrator placed the configuration) is followed: the file is read, watched and written
// where it is, the link stays, and the file keeps its mode: nothing is widened.
TEST_F(SettingsFileRefusalTest, ALinkToAPrivateFileIsReadAndWrittenThroughAndKeepsItsMode) {
  const std::string path = folder.At(kAgent);
  // In a folder of the root in use: the way from "/" to it is the test's own.
  const std::string secret = ProcessRoot() + "/secret";
  std::filesystem::create_directories(folder.At("/var/opt/TVKClient"));
  WriteFileStamped(secret, kSection + "value = secret\n");
  ::chmod(secret.c_str(), 0600);
  ASSERT_EQ(::symlink(secret.c_str(), path.c_str()), 0);
  EXPECT_TRUE(Finishes([&] { EXPECT_EQ(Get(), "secret"); }));
  EXPECT_TRUE(chain.SetValue(kKey, "value", "kept"));
  EXPECT_TRUE(S_ISLNK(ModeOf(path)));
  EXPECT_NE(ReadWhole(secret).find("= kept\n"), std::string::npos) << ReadWhole(secret);
  EXPECT_EQ(ModeOf(secret) & 07777, 0600u);
  chain.ReloadIfChanged();
  EXPECT_EQ(Get(), "kept");
  EXPECT_FALSE(chain.AnyChanged());
  // Another writer's edit of the file is seen through the link.
  WriteFileStamped(secret, kSection + "value = edited\n");
  ::chmod(secret.c_str(), 0600);
  EXPECT_TRUE(chain.AnyChanged());
  chain.ReloadIfChanged();
  EXPECT_EQ(Get(), "edited");
  EXPECT_EQ(SaidWith("not a regular file"), 0u) << ::testing::PrintToString(Said());
  std::filesystem::remove(secret);
}

// A setting too long for a line of the file: one read from the file is left out and said once,
// the rest of the file going on taking writes; one a write brings is refused and said.
TEST_F(SettingsFileRefusalTest, ALongSettingIsLeftOutOnceAndBlocksNoOtherWrite) {
  const std::string path = folder.At(kAgent);
  const std::string longLine = "[Software\\Long]\nvalue = " + std::string(3100, 'x') + "\n";
  WriteFileStamped(path, kSection + "value = 1\n" + longLine);
  EXPECT_EQ(Get(), "1");
  EXPECT_EQ(SaidWith(" holds 1 setting whose line is longer than the 3071 bytes the file may hold (Software\\Long:value)"),
            1u)
      << ::testing::PrintToString(Said());
  for (int write = 0; write < 3; ++write) {
    ASSERT_TRUE(chain.SetValue(kKey, "value", std::to_string(write)));
    chain.ReloadIfChanged();
    EXPECT_EQ(Get(), std::to_string(write));
  }
  EXPECT_EQ(ReadWhole(path).find("xxxx"), std::string::npos);
  EXPECT_EQ(Said().size(), 1u) << ::testing::PrintToString(Said());

  EXPECT_FALSE(chain.SetValue(kKey, "other", std::string(3100, 'y')));
  EXPECT_EQ(SaidWith("_TVKClient_Log_Days \"other\" is not stored: its line would be longer than the 3071 bytes"), 1u)
      << ::testing::PrintToString(Said());
  EXPECT_EQ(Get("other"), "<absent>");
  EXPECT_TRUE(chain.SetValue(kKey, "other", std::string(3000, 'y')));

  // One a dictionary holds all the same is left out of its save, which writes the rest.
  IniDictionaryPtr dictionary(IniDictionary::Create(0));
  IniDictionary::Set(dictionary.get(), "S", nullptr);
  IniDictionary::Set(dictionary.get(), "S:long", std::string(3100, 'z').c_str());
  IniDictionary::Set(dictionary.get(), "S:short", "1");
  const std::string saved = folder.At("/saved.config");
  EXPECT_TRUE(SaveDictionaryReplacing(dictionary.get(), FileLocation(saved), 0));
  EXPECT_EQ(ReadWhole(saved), "\n[S]\nshort                          = 1\n\n");
  EXPECT_EQ(SaidWith(saved + " cannot hold 1 setting on a line of 3071 bytes at most (S:long): left out of the file."), 1u)
      << ::testing::PrintToString(Said());
}

// A hand-written value whose line fits but whose bytes above 0x7F would take three characters
// each in the file: read and answered as it stands, said once for what it is, and left out only
// by the next save, which says so.
TEST_F(SettingsFileRefusalTest, AValueWhoseLineFitsOnlyUnencodedIsKeptUntilTheNextSave) {
  const std::string path = folder.At(kAgent);
  std::string accents;
  for (int i = 0; i < 550; ++i) accents += "\xC3\xA9";
  WriteFileStamped(path, kSection + "value = " + accents + "\nother = 1\n");
  EXPECT_EQ(Get(), accents);
  EXPECT_EQ(Get("other"), "1");
  EXPECT_EQ(SaidWith(" holds 1 setting whose value is taken as read, but percent-encoded as the file is written its "
                     "line would be longer than the 3071 bytes the file may hold (Software\\Vantor\\MastrelClient\\"
                     "Settings\\Client\\_TVKClient_Log_Days:value): left out of the file when it is next written."),
            1u)
      << ::testing::PrintToString(Said());
  EXPECT_EQ(SaidWith("left out whole"), 0u) << ::testing::PrintToString(Said());
  EXPECT_EQ(Said().size(), 1u) << ::testing::PrintToString(Said());

  ASSERT_TRUE(chain.SetValue(kKey, "other", "2"));
  EXPECT_EQ(SaidWith(" cannot hold 1 setting on a line of 3071 bytes at most"), 1u) << ::testing::PrintToString(Said());
  EXPECT_EQ(ReadWhole(path).find("%C3%A9"), std::string::npos);
  EXPECT_NE(ReadWhole(path).find("other"), std::string::npos);
  SettingsFileChain again(folder.Path());
  std::string text;
  EXPECT_FALSE(again.GetValue(kKey, UText("value"), text));
}

// The agent's own file read again without what the agent read from it before: one line says what
// is gone, the computer id first; an ordinary edit says nothing. An emptied file keeps the agent's
// GlobalOptions, which its next write puts back; one of lines none of which is a setting (nothing
// but garbage) is kept as it is, and the agent goes on with every setting it held, writing nothing
// over it; any other loss is taken as the file says.
TEST_F(SettingsFileRefusalTest, TheAgentsOwnFileFoundEmptiedOrDamagedIsSaidInOneLine) {
  const std::string path = folder.At(kAgent);
  const std::string held = kGlobal + "ComputerId = 4242\nRegCount = 3\n" + kSection + "value = 1\n";
  const std::string kept = ": the agent keeps the GlobalOptions it read and writes them back with its next change of the file.";
  const struct {
    const char* name;
    std::function<void()> damage;
    std::string said;  // "" for nothing said
    const char* idAfterAWrite;
  } cases[] = {
      {"emptied", [&] { WriteFileStamped(path, ""); },
       " was emptied or holds no setting: 3 of the 3 settings the agent read from it are gone, its computer id 4242 "
       "among them" + kept, "4242"},
      {"cut before the computer id", [&] { WriteFileStamped(path, kSection + "value = 1\n" + kGlobal + "Comp"); },
       " was cut short or replaced: 2 of the 3 settings the agent read from it are gone, its computer id 4242 among "
       "them, and 1 of its lines are no settings: started again without it, the agent registers as a new computer "
       "unless the file is put back.", nullptr},
      {"garbage", [&] { WriteFileStamped(path, std::string(5000, '\x01') + "\n\x02\x03\n"); },
       " holds 2 lines and not one setting the agent can read: it is kept aside as " + path + ".replaced-",
       "4242"},
      {"every setting another", [&] { WriteFileStamped(path, "[Other]\nvalue = 1\n"); },
       " was cut short or replaced: 3 of the 3 settings the agent read from it are gone, its computer id 4242 among "
       "them: started again without it, the agent registers as a new computer unless the file is put back.", nullptr},
      {"computer id cut short", [&] { WriteFileStamped(path, kSection + "value = 1\n" + kGlobal + "ComputerId = 42"); },
       " was cut short or replaced: 1 of the 3 settings the agent read from it are gone, and its computer id 4242 now "
       "reads 42: started again", "42"},
      {"unreadable",
       [&] {
         ::chmod(path.c_str(), 0);
         struct timespec later[2] = {{2100000000, 0}, {2100000000, 0}};
         ::utimensat(AT_FDCWD, path.c_str(), later, 0);
       },
       "", nullptr},
      {"removed", [&] { ::unlink(path.c_str()); }, " is gone: the agent writes the 3 settings it holds back in its place.",
       "4242"},
      {"removed, a template beside",
       [&] {
         WriteFileStamped(path + ".default", kGlobal + "ComputerId = 1\n");
         ::unlink(path.c_str());
       },
       " is gone: the agent writes the 3 settings it holds back in its place.", "4242"},
      {"a setting removed by hand", [&] { WriteFileStamped(path, kGlobal + "ComputerId = 4242\n"); }, "", "4242"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(path.c_str());
    ::unlink((path + ".default").c_str());
    WriteFileStamped(path, held);
    chain.ReloadIfChanged();
    ASSERT_EQ(Get(), "1");
    Said().clear();
    c.damage();
    chain.ReloadIfChanged();
    Get();
    chain.ReloadIfChanged();
    Get();
    if (std::string(c.name) == "unreadable") {
      // Root reads it all the same; anyone else is told it can no longer be read.
      if (::geteuid() == 0) {
        EXPECT_TRUE(Said().empty()) << ::testing::PrintToString(Said());
      } else {
        EXPECT_EQ(SaidWith(" can no longer be read ("), 1u) << ::testing::PrintToString(Said());
      }
      continue;
    }
    if (c.said.empty()) {
      EXPECT_TRUE(Said().empty()) << ::testing::PrintToString(Said());
      continue;
    }
    ASSERT_EQ(Said().size(), 1u) << ::testing::PrintToString(Said());
    EXPECT_EQ(Said()[0].rfind("The settings file " + path + c.said, 0), 0u) << Said()[0];
    if (std::string(c.name) == "garbage") {
      // The file's bytes stand aside as they were, and every setting held is written in its place.
      const std::size_t named = Said()[0].find(path + ".replaced-");
      const std::string aside = Said()[0].substr(named, Said()[0].find(", and the settings") - named);
      EXPECT_EQ(ReadWhole(aside), std::string(5000, '\x01') + "\n\x02\x03\n");
      EXPECT_EQ(ModeOf(aside) & 0777, 0600u);
      const std::string text = ReadWhole(path);
      EXPECT_NE(text.find("ComputerId"), std::string::npos) << text;
      EXPECT_NE(text.find("RegCount"), std::string::npos) << text;
      EXPECT_EQ(Get(), "1");
      ::unlink(aside.c_str());
    }
    if (std::string(c.name).rfind("removed", 0) == 0) {
      // Written back whole at once, before any change of the agent's.
      const std::string text = ReadWhole(path);
      EXPECT_NE(text.find("= 4242\n"), std::string::npos) << text;
      EXPECT_NE(text.find("RegCount"), std::string::npos) << text;
    }
    if (!c.idAfterAWrite) continue;
    ASSERT_TRUE(chain.SetValue(kKey, "value", "2"));
    const std::string text = ReadWhole(path);
    EXPECT_NE(text.find(kGlobal), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("= ") + c.idAfterAWrite + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("RegCount") != std::string::npos,
              std::string(c.said).find(kept) != std::string::npos || std::string(c.name) == "garbage" ||
                  std::string(c.name).rfind("removed", 0) == 0)
        << text;
  }
}

// A file of lines and no setting, read while the agent runs, that cannot be copied aside (its
// folder takes no new file) is kept as it is: every setting held is read still, a change is held
// in memory, and the file takes it once it holds settings again.
TEST_F(SettingsFileRefusalTest, AnOwnFileOfNoSettingThatCannotBeCopiedAsideIsKeptAsItIs) {
  const std::string path = folder.At(kAgent);
  const std::string held = kGlobal + "ComputerId = 4242\n" + kSection + "value = 1\n";
  WriteFileStamped(path, held);
  ASSERT_EQ(Get(), "1");
  const std::string garbage = "ComputerId: 4242\nvalue: 1\n";
  WriteFileStamped(path, garbage);
  Said().clear();
  {
    TestPeer::ImmutableFile pinned(path.substr(0, path.rfind('/')));
    if (!pinned.Made()) GTEST_SKIP() << "chattr +i is not available here";
    chain.ReloadIfChanged();
    EXPECT_EQ(Get(), "1");
    ASSERT_EQ(Said().size(), 1u) << ::testing::PrintToString(Said());
    EXPECT_EQ(Said()[0], "The settings file " + path + " holds 2 lines and not one setting the agent can read: it is "
                         "kept as it is, and the agent goes on with the settings it read before, its changes held in "
                         "memory, until the file holds settings again.");
    ASSERT_TRUE(chain.SetValue(kKey, "value", "2"));
    EXPECT_EQ(Get(), "2");
  }
  EXPECT_EQ(ReadWhole(path), garbage);
  ASSERT_TRUE(chain.SetValue(kKey, "value", "3"));
  EXPECT_EQ(ReadWhole(path), garbage);
  // Put right, the file is read again and written from then on.
  WriteFileStamped(path, held);
  chain.ReloadIfChanged();
  EXPECT_EQ(Get(), "1");
  ASSERT_TRUE(chain.SetValue(kKey, "value", "4"));
  EXPECT_NE(ReadWhole(path).find("= 4\n"), std::string::npos) << ReadWhole(path);
}

// The agent's own file read at a start holding lines and not one setting is named in one line
// (the agent stops on it); a file of comments and blank lines, as the template is, an empty one,
// and one holding a setting among lines that are none are not.
TEST_F(SettingsFileRefusalTest, AnOwnFileOfLinesAndNoSettingIsNamedAtTheFirstRead) {
  const std::string path = folder.At(kAgent);
  const std::string said = "The settings file " + path + " holds 2 lines and not one setting the agent can read: it "
                           "is kept as it is, and the agent stops rather than start as a new computer without its "
                           "settings.";
  const struct {
    const char* name;
    std::string text;
    std::string line;
  } cases[] = {
      {"lines of another form", "ComputerId: 4242\nRegCount: 3\n", said},
      {"a header, a line of another form and one too long",
       kGlobal + "RegCount: 3\nComputerId = " + std::string(4000, '7') + "\n# x\n", said},
      {"comments alone", "# The agent's settings template.\n\n# More.\n", ""},
      {"empty", "", ""},
      {"a setting among lines that are none", "ComputerId: 4242\n" + kSection + "value = 1\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileStamped(path, c.text);
    SettingsFileChain fresh{folder.Path()};
    EXPECT_EQ(fresh.UnreadableOwnFileNotice(), c.line);
    EXPECT_EQ(ReadWhole(path), c.text);
  }
}

TEST(OwnFileLossNotice, NamesAnUnreadableFileWithTheSystemsReason) {
  IniDictionaryPtr before(IniDictionary::Create(0));
  IniDictionary::Set(before.get(), "Software\\Vantor\\MastrelClient\\GlobalOptions", nullptr);
  IniDictionary::Set(before.get(), "Software\\Vantor\\MastrelClient\\GlobalOptions:ComputerId", "7");
  EXPECT_EQ(OwnFileLossNotice(FileLocation("/x/tvkclient.config"), before.get(), nullptr, EACCES),
            "The settings file /x/tvkclient.config can no longer be read (Permission denied): 1 of the 1 settings the "
            "agent read from it are gone, its computer id 7 among them: started again without it, the agent "
            "registers as a new computer unless the file is put back.");
  EXPECT_EQ(OwnFileLossNotice(FileLocation("/x/tvkclient.config"), nullptr, nullptr, EACCES), "");
}

// Lines said before the agent's log is open wait for it, a few at most, in order.
TEST(SettingsNotices, HeldUntilAWriterIsInstalledThenWrittenAsTheyCome) {
  SettingsNotices::Install(nullptr);
  for (int line = 0; line < 20; ++line) SettingsNotices::Say("held " + std::to_string(line));
  Said().clear();
  SettingsNotices::Install(&Capture);
  ASSERT_EQ(Said().size(), 16u);
  EXPECT_EQ(Said().front(), "held 0");
  EXPECT_EQ(Said().back(), "held 15");
  SettingsNotices::Say("now");
  EXPECT_EQ(Said().back(), "now");
  SettingsNotices::Install(nullptr);
}
