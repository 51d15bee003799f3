#include "settings/settings_file.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "settings/settings_notices.h"
#include "settings/tests/settings_test_support.h"
#include "testsupport/small_disk.h"

namespace {

const char* const kAgent = "/var/opt/TVKClient/tvkclient.config";
const char* const kRelay = "/var/opt/TVKRelay/tvkrelay.config";
const char* const kPontrel = "/var/opt/TVKPontrel/tvkpontrel.config";
const char* const kServer = "/var/opt/TVKServer/tvkserver.config";
const char* const kVistrel = "/var/opt/TVKVistrelServer/tvkvistrel.config";
const char* const kHadrel = "/var/opt/Hadrel/lorvane.config";

const UText kKey("Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKClient_Log_Days");

std::string Section(const std::string& body) {
  return "[Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKClient_Log_Days]\n" + body;
}

class SettingsFileTest : public ::testing::Test {
 protected:
  void Write(const char* file, const std::string& text) { WriteFileStamped(folder.At(file), text); }
  std::string Get(UText valueName, bool* fromAgent = nullptr) {
    std::string text;
    return chain.GetValue(kKey, valueName, text, fromAgent) ? text : "<absent>";
  }

  TestFolder folder;
  SettingsFileChain chain{folder.Path()};
};

}  // namespace

TEST_F(SettingsFileTest, FirstStartCopiesTheTemplateAndMakesItReadableByAll) {
  Write("/var/opt/TVKClient/tvkclient.config.default", Section("value = 7\n"));
  ::chmod(folder.At("/var/opt/TVKClient/tvkclient.config.default").c_str(), 0600);
  EXPECT_EQ(Get("value"), "7");
  struct stat status {};
  ASSERT_EQ(::stat(folder.At(kAgent).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0444, 0444u);
}

TEST_F(SettingsFileTest, MissingFileAndTemplateMakeEveryLookupFail) {
  Write(kRelay, Section("value = 3\n"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(Get("value"), "<absent>");
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find("No default config file found: " + folder.At(kAgent) + ".default\n"), std::string::npos);
  EXPECT_NE(messages.find("Could not find config file '" + folder.At(kAgent) + "': "), std::string::npos);
  EXPECT_FALSE(chain.SetValue(kKey, "value", "1"));
}

TEST_F(SettingsFileTest, AgentFileComesFirstThenTheOtherComponents) {
  Write(kAgent, Section("value = agent\n"));
  Write(kRelay, Section("value = relay\n"));
  bool fromAgent = false;
  EXPECT_EQ(Get("value", &fromAgent), "agent");
  EXPECT_TRUE(fromAgent);
  Write(kAgent, "# emptied\n");
  chain.ReloadIfChanged();
  EXPECT_EQ(Get("value", &fromAgent), "relay");
  EXPECT_FALSE(fromAgent);
}

TEST_F(SettingsFileTest, ValueAndEffectiveDateComeFromOneFile) {
  Write(kAgent, "");
  Write(kPontrel, Section("value = from pontrel\n"));
  Write(kVistrel, Section("effective date = from vistrel\n"));
  EXPECT_EQ(Get("value"), "<absent>");
  EXPECT_EQ(Get("effective date"), "from vistrel");

  SettingsFileChain both(folder.Path());
  Write(kPontrel, "");
  Write(kVistrel, "");
  Write(kRelay, Section("value = v\neffective date = d\n"));
  std::string text;
  bool fromAgent = true;
  EXPECT_TRUE(both.GetValue(kKey, "value", text, &fromAgent));
  EXPECT_EQ(text, "v");
  EXPECT_FALSE(fromAgent);
  EXPECT_TRUE(both.GetValue(kKey, "EFFECTIVE DATE", text));
  EXPECT_EQ(text, "d");
}

TEST_F(SettingsFileTest, WritesGoToTheAgentFileGroupedAndPadded) {
  Write(kAgent, "");
  Write(kRelay, "[Other]\nkey = relay\n");
  EXPECT_TRUE(chain.SetValue(kKey, "value", "10"));
  EXPECT_TRUE(chain.SetValue("Software\\Second", "name", "a value"));
  EXPECT_TRUE(chain.SetValue(kKey, "effective date", "Fri, 01 Mar 2024 10:00:00 +0100"));
  EXPECT_EQ(ReadWhole(folder.At(kAgent)),
            "\n[Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKClient_Log_Days]\n"
            "value                          = 10\n"
            "effective date                 = Fri,%2001%20Mar%202024%2010:00:00%20+0100\n"
            "\n[Software\\Second]\n"
            "name                           = a%20value\n"
            "\n");
  EXPECT_EQ(ReadWhole(folder.At(kRelay)), "[Other]\nkey = relay\n");
  EXPECT_TRUE(chain.DeleteValue("Software\\Second", "name"));
  EXPECT_EQ(ReadWhole(folder.At(kAgent)).find("Second"), std::string::npos);
  EXPECT_FALSE(::access((folder.At(kAgent) + ".tmp").c_str(), F_OK) == 0);
}

TEST_F(SettingsFileTest, KeyPathBytesOutsideTheNameSetAreEncoded) {
  Write(kAgent, "");
  EXPECT_TRUE(chain.SetValue("Software\\a.b:c", "value", "x"));
  EXPECT_NE(ReadWhole(folder.At(kAgent)).find("[Software\\a%2eb%3ac]"), std::string::npos);
  std::string text;
  EXPECT_TRUE(chain.GetValue("Software\\a.b:c", "value", text));
  EXPECT_EQ(text, "x");
  // A hand edit with upper-case digits still matches.
  Write(kAgent, "[Software\\A%2Eb%3Ac]\nvalue = y\n");
  chain.ReloadIfChanged();
  EXPECT_TRUE(chain.GetValue("Software\\a.b:c", "value", text));
  EXPECT_EQ(text, "y");
  EXPECT_TRUE(chain.KeyExists("software\\a.b:c"));
  EXPECT_FALSE(chain.KeyExists("Software\\a"));
}

TEST_F(SettingsFileTest, ChangesAreSeenWhicheverWayTheTimeWent) {
  Write(kAgent, Section("value = 1\n"));
  EXPECT_EQ(Get("value"), "1");
  EXPECT_FALSE(chain.AnyChanged());
  const std::int64_t first = chain.LatestModificationTime();
  EXPECT_GT(first, 0);
  Write(kAgent, Section("value = 2\n"));
  EXPECT_TRUE(chain.FileChanged(1));
  EXPECT_EQ(Get("value"), "1");  // the agent re-reads only after a refresh
  chain.ReloadIfChanged();
  EXPECT_EQ(Get("value"), "2");
  EXPECT_GT(chain.LatestModificationTime(), first);

  // Each edit keeps what the one before changed but for one thing: the time alone, the time
  // going back with another file, the same size or not.
  const std::string path = folder.At(kAgent);
  const struct {
    const char* name;
    const char* value;
    bool inPlace;
    long secondsBack;
  } cases[] = {
      {"time set back, nothing else", "2", true, 3600},
      {"rewritten in place, same size, time set back", "3", true, 3600},
      {"copy kept its older time (cp -p)", "4", false, 2},
      {"copy an hour older, longer", "55", false, 3600},
      {"fresh time", "6", false, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const std::string target = c.inPlace ? path : folder.At("/copy");
    std::ofstream(target, std::ios::binary | std::ios::trunc) << Section(std::string("value = ") + c.value + "\n");
    struct timespec times[2] = {before.st_mtim, before.st_mtim};
    times[0].tv_sec = times[1].tv_sec = before.st_mtim.tv_sec - c.secondsBack;
    ::utimensat(AT_FDCWD, target.c_str(), times, 0);
    if (!c.inPlace) ASSERT_EQ(::rename(target.c_str(), path.c_str()), 0);
    EXPECT_TRUE(chain.AnyChanged());
    chain.ReloadIfChanged();
    EXPECT_EQ(Get("value"), c.value);
    EXPECT_FALSE(chain.AnyChanged());
  }
  // The agent's own write keeps the edit it read, whatever its time.
  ASSERT_TRUE(chain.SetValue(kKey, "other", "7"));
  EXPECT_NE(ReadWhole(path).find("= 6\n"), std::string::npos);
  ::unlink(path.c_str());
  EXPECT_TRUE(chain.FileChanged(1));
}

TEST_F(SettingsFileTest, WatchedOnlyAndSkippedFilesAlwaysCountAsChanged) {
  Write(kAgent, "");
  Write(kRelay, "");
  Write(kServer, "");
  EXPECT_EQ(Get("value"), "<absent>");
  EXPECT_TRUE(chain.AnyChanged());  // the server file is not read while the relay file is
  ::unlink(folder.At(kServer).c_str());
  EXPECT_FALSE(chain.AnyChanged());
  Write(kHadrel, "");
  EXPECT_TRUE(chain.AnyChanged());
  EXPECT_TRUE(chain.AnyChanged());
}

TEST_F(SettingsFileTest, TypedReadsAcceptDigitsOnly) {
  struct Case {
    const char* text;
    bool u32, u64, number;
  } cases[] = {
      {"4294967295", true, true, true}, {"4294967296", false, true, true},
      {"12 ", false, false, false},     {"-1", false, false, true},
      {"", false, false, false},        {"-9223372036854775808", false, false, true},
      {"+5", false, false, true},       {"18446744073709551616", false, false, false},
  };
  Write(kAgent, "");
  for (const Case& c : cases) {
    ASSERT_TRUE(chain.SetValue(kKey, "value", c.text));
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    std::int64_t number = 0;
    EXPECT_EQ(chain.GetUInt32(kKey, "value", u32), c.u32) << c.text;
    EXPECT_EQ(chain.GetUInt64(kKey, "value", u64), c.u64) << c.text;
    EXPECT_EQ(chain.GetNumber(kKey, "value", number), c.number) << c.text;
  }
  ASSERT_TRUE(chain.SetInt64Value(kKey, "value", INT64_MIN));
  std::int64_t number = 0;
  EXPECT_TRUE(chain.GetNumber(kKey, "value", number));
  EXPECT_EQ(number, INT64_MIN);
}

TEST_F(SettingsFileTest, WalkHandsOutEverySectionOfEveryFileIncludingTheFirst) {
  Write(kAgent, "[A%2e1]\nk = 1\n[A2]\nk = 2\n");
  Write(kRelay, "[R1]\nk = 1\n");
  Write(kServer, "[Server]\nk = 1\n");
  Write(kVistrel, "[V1]\nk = 1\n[V2]\nk = 2\n");
  Write(kPontrel, "[P1]\nk = 1\n[A2]\nk = 3\n");
  IniDictionaryCursor cursor;
  std::vector<std::string> seen;
  std::string keyPath;
  while (chain.NextKeyPath(cursor, keyPath)) seen.push_back(keyPath);
  EXPECT_EQ(seen, (std::vector<std::string>{"A.1", "A2", "R1", "V1", "V2", "P1", "A2"}));
}

TEST_F(SettingsFileTest, UpdateBracketSavesOnce) {
  Write(kAgent, "[S]\na = 1\nb = 2\n");
  {
    SettingsUpdate update(chain);
    EXPECT_TRUE(chain.ClearValue("S", "a"));
    EXPECT_TRUE(chain.ClearValue("S", "b"));
    EXPECT_EQ(ReadWhole(folder.At(kAgent)), "[S]\na = 1\nb = 2\n");
    EXPECT_TRUE(update.Commit());
  }
  EXPECT_EQ(ReadWhole(folder.At(kAgent)), "\n");
  Write(kAgent, "[S]\na = 1\n[T]\nb = 2\n");
  chain.ReloadIfChanged();
  EXPECT_TRUE(chain.DeleteKey("s"));
  EXPECT_EQ(ReadWhole(folder.At(kAgent)), "\n[T]\nb                              = 2\n\n");
}

TEST_F(SettingsFileTest, ValueTooLongForTheFileIsRefusedAndNothingChanges) {
  Write(kAgent, Section("value = 1\n"));
  EXPECT_FALSE(chain.SetValue(kKey, "value", std::string(3100, 'x')));
  EXPECT_EQ(Get("value"), "1");
  EXPECT_TRUE(chain.SetValue(kKey, "other", "2"));
  EXPECT_NE(ReadWhole(folder.At(kAgent)).find("value                          = 1\n"), std::string::npos);
}

TEST_F(SettingsFileTest, AWriteTheFileDoesNotTakeIsTakenBackInMemory) {
  // The agent's folder on a small disk of the test's own: once it is full, every save fails for
  // want of room, root or not.
  const std::string agentFolder = folder.At("/var/opt/TVKClient");
  std::filesystem::create_directories(agentFolder);
  ASSERT_EQ(TestPeer::MountSmallDisk(agentFolder, 64 * 1024), "");
  const struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{agentFolder};
  Write(kAgent, Section("value = 1\n"));
  ASSERT_EQ(Get("value"), "1");
  const std::string filler = agentFolder + "/filler";
  {
    std::ofstream fill(filler, std::ios::binary);
    const std::string block(4096, 'x');
    for (int i = 0; i < 64 && fill.write(block.data(), block.size()).flush(); ++i) {
    }
  }
  EXPECT_FALSE(chain.SetValue(kKey, "value", "2"));
  EXPECT_FALSE(chain.SetValue(kKey, "added", "3"));
  EXPECT_EQ(Get("value"), "1");
  EXPECT_EQ(Get("added"), "<absent>");
  ASSERT_EQ(::unlink(filler.c_str()), 0);
  EXPECT_TRUE(chain.SetValue(kKey, "other", "4"));
  const std::string saved = ReadWhole(folder.At(kAgent));
  EXPECT_EQ(saved.find("= 2"), std::string::npos);
  EXPECT_EQ(saved.find("= 3"), std::string::npos);
  EXPECT_NE(saved.find("= 4"), std::string::npos);
}

TEST_F(SettingsFileTest, SaveNeverWritesThroughAPlantedTemporaryLink) {
  Write(kAgent, "");
  const std::string victim = folder.At("/victim");
  WriteFileStamped(victim, "untouched");
  ASSERT_EQ(::symlink(victim.c_str(), (folder.At(kAgent) + ".tmp").c_str()), 0);
  EXPECT_TRUE(chain.SetValue(kKey, "value", "5"));
  EXPECT_EQ(ReadWhole(victim), "untouched");
  EXPECT_NE(ReadWhole(folder.At(kAgent)).find("= 5"), std::string::npos);
}

TEST_F(SettingsFileTest, LoadingTheAgentFileMakesItReadableByAll) {
  Write(kAgent, Section("value = 1\n"));
  ::chmod(folder.At(kAgent).c_str(), 0600);
  EXPECT_EQ(Get("value"), "1");
  struct stat status {};
  ASSERT_EQ(::stat(folder.At(kAgent).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
}

TEST_F(SettingsFileTest, SaveKeepsTheModeOfTheReplacedFile) {
  Write(kAgent, "");
  ::chmod(folder.At(kAgent).c_str(), 0640);
  EXPECT_TRUE(chain.SetValue(kKey, "value", "5"));
  struct stat status {};
  ASSERT_EQ(::stat(folder.At(kAgent).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
}

TEST_F(SettingsFileTest, QueryToolReadsOnlyAndSeesChangesAtTheNextRead) {
  chain.SetRole(SettingsFileRole::QueryTool);
  Write("/var/opt/TVKClient/tvkclient.config.default", Section("value = 1\n"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(Get("value"), "<absent>");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(::access(folder.At(kAgent).c_str(), F_OK), 0);

  Write(kAgent, Section("value = 1\n"));
  ::chmod(folder.At(kAgent).c_str(), 0600);
  EXPECT_EQ(Get("value"), "1");
  struct stat before {};
  ::stat(folder.At(kAgent).c_str(), &before);
  EXPECT_EQ(before.st_mode & 07777, 0600u);
  EXPECT_FALSE(chain.SetValue(kKey, "value", "2"));
  EXPECT_FALSE(chain.DeleteValue(kKey, "value"));
  EXPECT_FALSE(chain.DeleteKey(kKey));
  {
    SettingsUpdate update(chain);
    EXPECT_FALSE(chain.ClearValue(kKey, "value"));
    EXPECT_FALSE(update.Commit());
  }
  struct stat after {};
  ::stat(folder.At(kAgent).c_str(), &after);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(ReadWhole(folder.At(kAgent)), Section("value = 1\n"));
  EXPECT_NE(::access((folder.At(kAgent) + ".tmp").c_str(), F_OK), 0);

  Write(kAgent, Section("value = 3\n"));
  EXPECT_EQ(Get("value"), "3");
}

TEST_F(SettingsFileTest, ReadersNeverSeeAHalfWrittenFile) {
  Write(kAgent, "");
  // Every save holds 200 keys with one generation number; a reader of the file must find
  // them all with the same number.
  std::atomic<bool> stop{false};
  std::atomic<int> inconsistent{0}, reads{0};
  std::vector<std::thread> readers;
  const std::string path = folder.At(kAgent);
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      while (!stop.load()) {
        IniDictionaryPtr read(IniDictionary::Load(path.c_str()));
        if (!read) continue;
        const char* first = IniDictionary::GetString(read.get(), "G:k0");
        if (!first) continue;
        for (int k = 1; k < 200; ++k) {
          const char* value = IniDictionary::GetString(read.get(), ("G:k" + std::to_string(k)).c_str());
          if (!value || std::string(value) != first) {
            ++inconsistent;
            break;
          }
        }
        ++reads;
      }
    });
  for (int generation = 0; generation < 100; ++generation) {
    IniDictionaryPtr generationFile(IniDictionary::Create(0));
    IniDictionary::Set(generationFile.get(), "G", nullptr);
    for (int k = 0; k < 200; ++k)
      IniDictionary::Set(generationFile.get(), ("G:k" + std::to_string(k)).c_str(), std::to_string(generation).c_str());
    EXPECT_TRUE(SettingsFileChain::SaveFile(generationFile.get(), FileLocation(path)));
  }
  stop.store(true);
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(inconsistent.load(), 0);
  EXPECT_GT(reads.load(), 0);
}

TEST_F(SettingsFileTest, QueryToolLooksAtTheFilesOnceWithinOneReadScope) {
  chain.SetRole(SettingsFileRole::QueryTool);
  Write(kAgent, Section("value = 1\n"));
  EXPECT_EQ(Get("value"), "1");
  {
    SettingsReadScope step;
    EXPECT_EQ(Get("value"), "1");
    Write(kAgent, Section("value = 2\n"));
    {
      SettingsReadScope inner;
      EXPECT_EQ(Get("value"), "1");
    }
    EXPECT_EQ(Get("value"), "1");
    // Another thread's reads are outside this thread's scope.
    std::string seen;
    std::thread([&] { seen = Get("value"); }).join();
    EXPECT_EQ(seen, "2");
  }
  Write(kAgent, Section("value = 3\n"));
  EXPECT_EQ(Get("value"), "3");
  {
    // The first read of a scope still looks.
    SettingsReadScope step;
    Write(kAgent, Section("value = 4\n"));
    EXPECT_EQ(Get("value"), "4");
  }
}

TEST_F(SettingsFileTest, AFileThatAppearsAfterTheFirstLoadIsReadAtTheNextRead) {
  chain.SetRole(SettingsFileRole::QueryTool);
  EXPECT_EQ(Get("value"), "<absent>");
  Write(kRelay, Section("value = relay\n"));
  EXPECT_EQ(Get("value"), "relay");
}

TEST_F(SettingsFileTest, QueryToolReadersFollowTheAgentsWrites) {
  // Real modification times here: a stamped (future) time would hide the saves that follow.
  std::filesystem::create_directories(folder.At("/var/opt/TVKClient"));
  std::ofstream(folder.At(kAgent)) << "";
  SettingsFileChain reader(folder.Path());
  reader.SetRole(SettingsFileRole::QueryTool);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back([&] {
      while (!stop.load()) {
        std::string first, second;
        const bool a = reader.GetValue("K", "first", first);
        const bool b = reader.GetValue("K", "second", second);
        // Each value is a whole number the writer stored, never a piece of one.
        if ((a && first.size() != 6) || (b && second.size() != 6)) ++bad;
      }
    });
  for (int i = 100000; i < 100200; ++i) {
    ASSERT_TRUE(chain.SetValue("K", "first", std::to_string(i)));
    ASSERT_TRUE(chain.SetValue("K", "second", std::to_string(i)));
  }
  stop.store(true);
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(bad.load(), 0);
  std::string last;
  ASSERT_TRUE(reader.GetValue("K", "second", last));
  EXPECT_EQ(last, "100199");
}

TEST_F(SettingsFileTest, AReplacementWithTheSameTimeIsAChange) {
  Write(kAgent, Section("value = 1\n"));
  EXPECT_EQ(Get("value"), "1");
  struct stat status {};
  ::stat(folder.At(kAgent).c_str(), &status);
  const std::string replacement = folder.At("/replacement");
  WriteFileStamped(replacement, Section("value = 22\n"));
  struct timespec same[2] = {status.st_mtim, status.st_mtim};
  ::utimensat(AT_FDCWD, replacement.c_str(), same, 0);
  ASSERT_EQ(::rename(replacement.c_str(), folder.At(kAgent).c_str()), 0);
  EXPECT_TRUE(chain.AnyChanged());
  chain.ReloadIfChanged();
  EXPECT_EQ(Get("value"), "22");
}

// Every change that a read could see moves the count; reads alone do not.
TEST_F(SettingsFileTest, TheGenerationCountsWritesLoadsAndReloadsButNotReads) {
  Write(kAgent, Section("value = 1\n"));
  EXPECT_EQ(Get("value"), "1");
  std::uint64_t last = chain.Generation();
  const auto moved = [&] {
    const std::uint64_t now = chain.Generation();
    const bool changed = now != last;
    last = now;
    return changed;
  };
  EXPECT_EQ(Get("value"), "1");
  EXPECT_FALSE(moved());
  ASSERT_TRUE(chain.SetValue(kKey, "value", "2"));
  EXPECT_TRUE(moved());
  chain.BeginUpdate();
  chain.ClearValue(kKey, "value");
  chain.AbandonUpdate();
  EXPECT_TRUE(moved());
  EXPECT_EQ(Get("value"), "<absent>");
  EXPECT_FALSE(moved());
  // Another writer's file is seen through a reload, which moves the count too.
  Write(kAgent, Section("value = 3\n"));
  EXPECT_FALSE(moved());
  chain.ReloadIfChanged();
  EXPECT_TRUE(moved());
  EXPECT_EQ(Get("value"), "3");
  chain.DeleteKey(kKey);
  EXPECT_TRUE(moved());
}

// Another writer's change to the agent's file (a hand edit) survives the agent's own next
// write, whichever way the write goes, and is readable after it without a refresh.
TEST_F(SettingsFileTest, AWriteKeepsWhatAnotherWriterPutInTheAgentFile) {
  const UText kOther("Software\\Vantor\\MastrelClient\\Settings\\Client\\HandAdded");
  const struct {
    const char* name;
    std::function<bool(SettingsFileChain&)> write;
  } cases[] = {
      {"set", [](SettingsFileChain& c) { return c.SetValue(kKey, "value", "5"); }},
      {"delete", [](SettingsFileChain& c) { return c.DeleteValue(kKey, "value"); }},
      {"delete key", [](SettingsFileChain& c) { return c.DeleteKey(kKey); }},
      {"update",
       [](SettingsFileChain& c) {
         SettingsUpdate update(c);
         c.ClearValue(kKey, "value");
         return update.Commit();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(kAgent, Section("value = 1\n"));
    chain.ReloadIfChanged();
    EXPECT_EQ(Get("value"), "1");
    Write(kAgent, ReadWhole(folder.At(kAgent)) + "[Software\\Vantor\\MastrelClient\\Settings\\Client\\HandAdded]\n"
                                                  "value = byhand\n");
    ASSERT_TRUE(c.write(chain));
    const std::string text = ReadWhole(folder.At(kAgent));
    EXPECT_NE(text.find("= byhand"), std::string::npos) << text;
    std::string value;
    EXPECT_TRUE(chain.GetValue(kOther, "value", value));
    EXPECT_EQ(value, "byhand");
  }
}

// A reload that finds every read file as it was leaves the count, though a watched-only file
// counts as changed at every look.
TEST_F(SettingsFileTest, AReloadFindingTheFilesAsTheyWereMovesNoCount) {
  Write(kAgent, Section("value = 1\n"));
  Write(kHadrel, "");
  EXPECT_EQ(Get("value"), "1");
  const std::uint64_t before = chain.Generation();
  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_TRUE(chain.AnyChanged());
    chain.ReloadIfChanged();
    chain.EnsureLoaded();
  }
  EXPECT_EQ(chain.Generation(), before);
  Write(kAgent, Section("value = 2\n"));
  chain.ReloadIfChanged();
  EXPECT_EQ(Get("value"), "2");
  EXPECT_NE(chain.Generation(), before);
}

// A save told just before its rename that the file changed meanwhile leaves the file and no
// temporary file behind.
TEST_F(SettingsFileTest, ASaveFindingTheFileChangedLeavesIt) {
  Write(kAgent, Section("value = 1\n"));
  IniDictionaryPtr dictionary(IniDictionary::Create(2));
  IniDictionary::Set(dictionary.get(), "S", nullptr);
  IniDictionary::Set(dictionary.get(), "S:a", "2");
  const FileLocation path(folder.At(kAgent));
  EXPECT_FALSE(SaveDictionaryReplacing(dictionary.get(), path, 0444, [](const struct stat*) { return false; }));
  EXPECT_EQ(ReadWhole(folder.At(kAgent)), Section("value = 1\n"));
  EXPECT_FALSE(std::filesystem::exists(folder.At(kAgent) + ".tmp"));
  EXPECT_TRUE(SaveDictionaryReplacing(dictionary.get(), path, 0444, [](const struct stat*) { return true; }));
  EXPECT_NE(ReadWhole(folder.At(kAgent)).find("= 2"), std::string::npos);
}

// Another writer's change that lands just after the save's last look at the file, before its
// rename, is not replaced unseen: the save puts that file back and fails, to be made anew. A
// change of group or mode counts as much as one of the bytes, though the rename itself sets the
// status change time.
TEST_F(SettingsFileTest, AChangeLandingBetweenTheLastLookAndTheRenameIsPutBack) {
  const std::string native = folder.At(kAgent);
  const std::string edit = "\n[Hand]\nvalue = yes\n";
  const struct {
    const char* name;
    std::function<void()> change;
    std::string text;
    bool saved;
  } cases[] = {
      {"append", [&] { std::ofstream(native, std::ios::binary | std::ios::app) << edit; }, Section("value = 1\n") + edit, false},
      {"chgrp", [&] { ASSERT_EQ(::chown(native.c_str(), static_cast<uid_t>(-1), 4321), 0); }, Section("value = 1\n"), false},
      {"chmod", [&] { ASSERT_EQ(::chmod(native.c_str(), 0640), 0); }, Section("value = 1\n"), false},
      {"nothing", [] {}, "\n[S]\na                              = 2\n\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink(native.c_str());
    Write(kAgent, Section("value = 1\n"));
    ASSERT_EQ(::chmod(native.c_str(), 0644), 0);
    IniDictionaryPtr dictionary(IniDictionary::Create(2));
    IniDictionary::Set(dictionary.get(), "S", nullptr);
    IniDictionary::Set(dictionary.get(), "S:a", "2");
    struct stat looked {};
    ASSERT_EQ(::lstat(native.c_str(), &looked), 0);
    int looks = 0;
    const bool saved = SaveDictionaryReplacing(dictionary.get(), FileLocation(native), 0, [&](const struct stat* status) {
      ++looks;
      c.change();
      return status && status->st_ino == looked.st_ino && status->st_size == looked.st_size;
    });
    EXPECT_EQ(saved, c.saved);
    EXPECT_EQ(looks, 1);
    EXPECT_EQ(ReadWhole(native), c.text);
    EXPECT_FALSE(std::filesystem::exists(native + ".tmp"));
    struct stat after {};
    ASSERT_EQ(::lstat(native.c_str(), &after), 0);
    if (std::string(c.name) == "chgrp") EXPECT_EQ(after.st_gid, 4321u);
    if (std::string(c.name) == "chmod") EXPECT_EQ(after.st_mode & 07777, 0640u);
  }
}

// A writer that found the file at its name just before a save swapped it out of place (a
// shell's `cat new > file` between its lookup and its truncation) writes into the file taken
// out: the next change puts what it wrote back in place and is made over it. A file taken out
// that nobody wrote into, and whatever an earlier life left at its name, are removed; a stop
// settles the kept file the same way.
TEST_F(SettingsFileTest, AWriterThatFoundTheFileJustBeforeASaveKeepsWhatItWrote) {
  const std::string native = folder.At(kAgent);
  const std::string replaced = native + ".replaced";
  const std::string victim = folder.At("/victim");
  WriteFileStamped(victim, "untouched");
  Write(kAgent, Section("value = 1\n"));
  ASSERT_EQ(::symlink(victim.c_str(), replaced.c_str()), 0);
  ASSERT_EQ(Get("value"), "1");
  const int writer = ::open(native.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  EXPECT_TRUE(chain.SetValue(kKey, "other", "2"));
  EXPECT_EQ(ReadWhole(victim), "untouched");
  const std::string edit = Section("value = hand\n");
  ASSERT_EQ(::ftruncate(writer, 0), 0);
  ASSERT_EQ(::pwrite(writer, edit.data(), edit.size(), 0), static_cast<ssize_t>(edit.size()));
  ::close(writer);

  EXPECT_TRUE(chain.SetValue(kKey, "added", "3"));
  EXPECT_EQ(Get("value"), "hand");
  EXPECT_EQ(Get("added"), "3");
  // The writer wrote a whole file over the agent's change, as it would have a moment later.
  EXPECT_EQ(Get("other"), "<absent>");
  SettingsFileChain again(folder.Path());
  std::string text;
  EXPECT_TRUE(again.GetValue(kKey, "value", text));
  EXPECT_EQ(text, "hand");

  EXPECT_TRUE(chain.SetValue(kKey, "more", "4"));
  EXPECT_TRUE(chain.SetValue(kKey, "most", "5"));
  EXPECT_EQ(Get("value"), "hand");
  EXPECT_EQ(ReadWhole(replaced).find("most"), std::string::npos);
  EXPECT_NE(ReadWhole(replaced).find("more"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(native + ".tmp"));

  // At a stop the kept file goes back when written into, and nothing is left beside the file.
  const std::string late = Section("value = late\n");
  const int stopping = ::open(native.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(stopping, 0);
  EXPECT_TRUE(chain.SetValue(kKey, "last", "6"));
  ASSERT_EQ(::ftruncate(stopping, 0), 0);
  ASSERT_EQ(::pwrite(stopping, late.data(), late.size(), 0), static_cast<ssize_t>(late.size()));
  ::close(stopping);
  SettleReplacedFiles();
  EXPECT_EQ(ReadWhole(native), late);
  EXPECT_FALSE(std::filesystem::exists(replaced));
  EXPECT_TRUE(chain.SetValue(kKey, "after", "7"));
  SettleReplacedFiles();
  EXPECT_FALSE(std::filesystem::exists(replaced));
  EXPECT_NE(ReadWhole(native).find("late"), std::string::npos);
}

// The file a save took out of place and keeps is judged by its bytes, at the next save, at the
// agent's regular look, at a stop and at the start of a life after a kill: written into since, it
// goes back in place while the file at the name holds what the save wrote (a touch of that file
// changes nothing); when that file was edited too, it stands and the kept edit is set aside
// under a name of its own, said in one line. A touch or a chmod of the kept file is no edit.
namespace KeptFileCases {
enum Other { None, TouchKept, ChmodKept, TouchFile, EditFileInPlace };
enum When { NextSave, RegularLook, Stop, NextLife };
struct Case {
  const char* name;
  bool editKept;  // a writer that found the file just before the save wrote into it since
  Other done;  // what else was done to the kept file or the file
  When when;
  const char* value;  // the file's "value" afterwards
  const char* other;  // its "other": the save's change, or the in-place edit
  bool setAside;
};
const Case kCases[] = {
    {"touch of the kept file, next save", false, TouchKept, NextSave, "1", "2", false},
    {"chmod of the kept file, regular look", false, ChmodKept, RegularLook, "1", "2", false},
    {"chmod of the kept file, next life", false, ChmodKept, NextLife, "1", "2", false},
    {"touch of the kept file, stop", false, TouchKept, Stop, "1", "2", false},
    {"nothing, next life", false, None, NextLife, "1", "2", false},
    {"edit, next save", true, None, NextSave, "hand", "<absent>", false},
    {"edit, regular look", true, None, RegularLook, "hand", "<absent>", false},
    {"edit, stop", true, None, Stop, "hand", "<absent>", false},
    {"edit, next life", true, None, NextLife, "hand", "<absent>", false},
    {"edit, file touched, regular look", true, TouchFile, RegularLook, "hand", "<absent>", false},
    {"edit and in-place edit, next save", true, EditFileInPlace, NextSave, "1", "inplace", true},
    {"edit and in-place edit, regular look", true, EditFileInPlace, RegularLook, "1", "inplace", true},
    {"edit and in-place edit, stop", true, EditFileInPlace, Stop, "1", "inplace", true},
    {"edit and in-place edit, next life", true, EditFileInPlace, NextLife, "1", "inplace", true},
};

std::vector<std::string>& Said() {
  static std::vector<std::string> lines;
  return lines;
}
void Capture(UText line) { Said().push_back(line.ToStdString()); }

// Writes into the file at `path` as `cat text > path` does: the same file, truncated.
void WriteInto(const std::string& path, const std::string& text) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  ASSERT_GE(descriptor, 0) << path;
  ASSERT_EQ(::write(descriptor, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(descriptor);
}

std::vector<std::string> SetAside(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename().string().rfind("tvkclient.config.replaced-", 0) == 0) names.push_back(entry.path());
  return names;
}
}  // namespace KeptFileCases

TEST(SettingsFileKeptFile, IsJudgedByItsBytesAndPutBackOnlyOverTheFileTheSaveLeft) {
  using namespace KeptFileCases;
  SettingsNotices::Install(&Capture);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Said().clear();
    TestFolder folder;
    TestFolder nextLife;
    std::string native = folder.At(kAgent);
    const std::string replaced = native + ".replaced";
    {
      SettingsFileChain chain(folder.Path());
      WriteFileStamped(native, Section("value = 1\n"));
      std::string text;
      ASSERT_TRUE(chain.GetValue(kKey, UText("value"), text));
      ASSERT_TRUE(chain.SetValue(kKey, "other", "2"));
      ASSERT_TRUE(std::filesystem::exists(replaced));
      ASSERT_TRUE(std::filesystem::exists(native + ".replaced.record"));
      EXPECT_EQ(ReadWhole(replaced), Section("value = 1\n"));

      if (c.editKept) {
        ASSERT_NO_FATAL_FAILURE(WriteInto(replaced, Section("value = hand\n")));
      }
      const struct timespec later[2] = {{2000000000, 0}, {2000000000, 0}};
      if (c.done == TouchKept) {
        ASSERT_EQ(::utimensat(AT_FDCWD, replaced.c_str(), later, 0), 0);
      }
      if (c.done == ChmodKept) {
        ASSERT_EQ(::chmod(replaced.c_str(), 0600), 0);
      }
      if (c.done == TouchFile) {
        ASSERT_EQ(::utimensat(AT_FDCWD, native.c_str(), later, 0), 0);
      }
      if (c.done == EditFileInPlace) {
        ASSERT_NO_FATAL_FAILURE(WriteInto(native, Section("value = 1\nother = inplace\n")));
      }

      if (c.when == NextSave) {
        EXPECT_TRUE(chain.SetValue(kKey, "added", "3"));
        ASSERT_TRUE(chain.GetValue(kKey, UText("added"), text));
      } else if (c.when == RegularLook) {
        chain.LookAtReplacedFile();
        chain.ReloadIfChanged();
      } else if (c.when == Stop) {
        SettleReplacedFiles();
        EXPECT_FALSE(std::filesystem::exists(replaced));
        EXPECT_FALSE(std::filesystem::exists(native + ".replaced.record"));
        chain.ReloadIfChanged();
      }
      if (c.when != NextLife) {
        EXPECT_EQ(chain.GetValue(kKey, UText("value"), text) ? text : "<absent>", c.value);
        EXPECT_EQ(chain.GetValue(kKey, UText("other"), text) ? text : "<absent>", c.other);
      }
    }
    if (c.when == NextLife) {
      // The files as a kill left them, taken to a root no life of this process knows: the
      // record beside the kept file is all there is.
      std::filesystem::rename(folder.At("/var"), nextLife.At("/var"));
      native = nextLife.At(kAgent);
      SettingsFileChain chain(nextLife.Path());
      chain.TakeUpLeftoverReplacedFile();
      std::string text;
      EXPECT_EQ(chain.GetValue(kKey, UText("value"), text) ? text : "<absent>", c.value);
      EXPECT_EQ(chain.GetValue(kKey, UText("other"), text) ? text : "<absent>", c.other);
      // What went back in place holds the agent's file, kept until its next save.
      EXPECT_EQ(std::filesystem::exists(native + ".replaced"), std::string(c.value) == "hand");
    }
    const std::string folderOfFile = std::filesystem::path(native).parent_path();
    const std::vector<std::string> aside = SetAside(folderOfFile);
    ASSERT_EQ(aside.size(), c.setAside ? 1u : 0u) << ::testing::PrintToString(aside);
    std::size_t said = 0;
    for (const std::string& line : Said())
      said += line.find(" holds another edit of the settings file than ") != std::string::npos ? 1 : 0;
    EXPECT_EQ(said, c.setAside ? 1u : 0u) << ::testing::PrintToString(Said());
    EXPECT_EQ(Said().size(), c.setAside ? 1u : 0u) << ::testing::PrintToString(Said());
    if (c.setAside) {
      EXPECT_EQ(ReadWhole(aside[0]), Section("value = hand\n"));
      EXPECT_NE(Said()[0].find(native + ".replaced holds"), std::string::npos) << Said()[0];
      EXPECT_NE(Said()[0].find("set aside as " + aside[0] + "."), std::string::npos) << Said()[0];
    }
  }
  SettingsNotices::Install(nullptr);
}

// A life killed inside a save leaves the file the swap took out at the temporary name, or the
// agent's own file there when the kill came before the swap; the next life keeps a writer's edit
// of the first, and neither is taken for an edit when nobody wrote.
TEST(SettingsFileKeptFile, ALifeKilledInsideASaveLeavesNoWritersEditBehind) {
  using namespace KeptFileCases;
  SettingsNotices::Install(&Capture);
  enum Killed { AfterTheSwapWritten, AfterTheSwap, BeforeTheSwap };
  const struct {
    const char* name;
    Killed killed;
    const char* value;
    const char* other;
  } cases[] = {
      {"after the swap, a writer's edit in the file taken out", AfterTheSwapWritten, "hand", "<absent>"},
      {"after the swap, nobody wrote", AfterTheSwap, "1", "2"},
      {"before the swap", BeforeTheSwap, "1", "<absent>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Said().clear();
    TestFolder folder;
    TestFolder nextLife;
    const std::string native = folder.At(kAgent);
    {
      SettingsFileChain chain(folder.Path());
      WriteFileStamped(native, Section("value = 1\n"));
      std::string text;
      ASSERT_TRUE(chain.GetValue(kKey, UText("value"), text));
      ASSERT_TRUE(chain.SetValue(kKey, "other", "2"));
    }
    // The files as the kill left them, from those the save made: the record stands from before
    // the swap.
    const std::string replaced = native + ".replaced";
    if (c.killed == BeforeTheSwap) {
      ASSERT_EQ(::renameat2(AT_FDCWD, replaced.c_str(), AT_FDCWD, native.c_str(), RENAME_EXCHANGE), 0);
    }
    std::filesystem::rename(replaced, native + ".tmp");
    if (c.killed == AfterTheSwapWritten) {
      ASSERT_NO_FATAL_FAILURE(WriteInto(native + ".tmp", Section("value = hand\n")));
    }
    std::filesystem::rename(folder.At("/var"), nextLife.At("/var"));

    const std::string next = nextLife.At(kAgent);
    SettingsFileChain chain(nextLife.Path());
    chain.TakeUpLeftoverReplacedFile();
    std::string text;
    EXPECT_EQ(chain.GetValue(kKey, UText("value"), text) ? text : "<absent>", c.value);
    EXPECT_EQ(chain.GetValue(kKey, UText("other"), text) ? text : "<absent>", c.other);
    EXPECT_TRUE(Said().empty()) << ::testing::PrintToString(Said());
    EXPECT_TRUE(SetAside(std::filesystem::path(next).parent_path()).empty());
    // The next save leaves nothing of the killed one.
    ASSERT_TRUE(chain.SetValue(kKey, "added", "3"));
    EXPECT_EQ(chain.GetValue(kKey, UText("value"), text) ? text : "<absent>", c.value);
    EXPECT_FALSE(std::filesystem::exists(next + ".tmp"));
  }
  SettingsNotices::Install(nullptr);
}

// A chgrp or chmod made after the agent read its file is a change: its next write reads the
// file again and keeps the group and mode given, whatever the file's time and size say.
TEST_F(SettingsFileTest, AWriteKeepsTheGroupAndModeGivenSinceTheFileWasRead) {
  const std::string native = folder.At(kAgent);
  Write(kAgent, Section("value = 1\n"));
  EXPECT_EQ(Get("value"), "1");
  const std::uint64_t before = chain.Generation();
  ASSERT_EQ(::chown(native.c_str(), static_cast<uid_t>(-1), 4321), 0);
  ASSERT_EQ(::chmod(native.c_str(), 0640), 0);
  EXPECT_TRUE(chain.FileChanged(1));
  ASSERT_TRUE(chain.SetValue(kKey, "value", "2"));
  struct stat status {};
  ASSERT_EQ(::lstat(native.c_str(), &status), 0);
  EXPECT_EQ(status.st_gid, 4321u);
  EXPECT_EQ(status.st_mode & 07777, 0640u | 0444u);
  EXPECT_NE(chain.Generation(), before);
  chain.ReloadIfChanged();
  EXPECT_EQ(Get("value"), "2");
}

// A change is made anew while another writer keeps changing the file, for a bounded time; a
// failure for any other reason, or a save, ends it at once.
TEST(RetryWhileChanging, TriesAgainOnlyWhileTheFileKeepsChangingAndOnlyForItsLimit) {
  const struct {
    const char* name;
    std::vector<SaveTry> answers;  // the last one repeats
    SaveTry result;
    int tries;  // 0: more than one
  } cases[] = {
      {"saved at once", {SaveTry::Saved}, SaveTry::Saved, 1},
      {"failed at once", {SaveTry::Failed}, SaveTry::Failed, 1},
      {"saved after two changes", {SaveTry::MetAChange, SaveTry::MetAChange, SaveTry::Saved}, SaveTry::Saved, 3},
      {"failed after a change", {SaveTry::MetAChange, SaveTry::Failed}, SaveTry::Failed, 2},
      {"kept changing", {SaveTry::MetAChange}, SaveTry::MetAChange, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t asked = 0;
    int tries = 0;
    const SaveTry result = RetryWhileChanging(std::chrono::milliseconds(100), [&] {
      return c.answers[std::min(asked++, c.answers.size() - 1)];
    }, &tries);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(static_cast<std::size_t>(tries), asked);
    if (c.tries > 0) EXPECT_EQ(tries, c.tries);
    else EXPECT_GT(tries, 2);
  }
}
