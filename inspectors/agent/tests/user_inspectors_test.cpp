// The /etc/passwd cache on fixture files, and the user inspectors: the local users compared
// with what getent reads from the same file, the logged-on users from a fixture utmp written
// by utmpdump.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "data/system/tests/scratch_tree.h"
#include "inspectors/agent/tests/fixture_logins.h"
#include "inspectors/agent/login_records.h"
#include "inspectors/general/process_record.h"
#include "inspectors/agent/passwd_cache.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/tests/evaluation_support.h"
#include "testsupport/peer.h"

namespace {

constexpr std::int64_t kHour = INT64_C(3600000000);

// The entries as "name uid gid comment home shell" lines, or the failure's class name.
std::string Load(const std::string& contents) {
  ScratchTree tree;
  PasswdCache cache(FileLocation(tree.Write("passwd", contents)));
  try {
    std::string out;
    for (const PasswdEntry& e : cache.Entries()) {
      out += e.name + " " + std::to_string(e.userId) + " " + std::to_string(e.groupId) + " " + e.comment + " " +
             e.home + " " + e.shell + "\n";
    }
    return out;
  } catch (const std::exception& failure) {
    return ErrorName(failure);
  }
}

TEST(PasswdCache, ParsesFixtureFiles) {
  struct Case {
    const char* contents;
    const char* entries;
  } cases[] = {
      {"root:x:0:0:root:/root:/bin/bash\n\nbin:x:1:2:Bin:/bin:/sbin/nologin\n",
       "root 0 0 root /root /bin/bash\nbin 1 2 Bin /bin /sbin/nologin\n"},
      {"nosh:x:5:6:c:/h:\n", "nosh 5 6 c /h \n"},
      {"last:x:7:8:c:/h:/bin/sh", "last 7 8 c /h /bin/sh\n"},
      {"no colon at all\n", ""},
      {"", ""},
      {"a:x:4294967295:0::/:/s\n", "a 4294967295 0  / /s\n"},
      {"+::::::\n", "Error: NotANumeral"},
      {"a:x:-1:0::/:/s\n", "Error: NotANumeral"},
      {"a:x: 1:0::/:/s\n", "Error: NotANumeral"},
      {"a:x:4294967296:0::/:/s\n", "Error: NumeralTooLarge"},
      {"a:x:1:0::/\n", "EtcPasswdParseError"},
      {"a:x:1:0::/:/s:extra\n", "EtcPasswdParseError"},
  };
  for (const Case& c : cases) {
    std::string got = Load(c.contents);
    if (got == "Error: EtcPasswdParseError") got = "EtcPasswdParseError";
    EXPECT_EQ(got, c.entries) << c.contents;
  }
}

TEST(PasswdCache, ALongLineIsOneEntry) {
  const std::string comment(5000, 'c');
  EXPECT_EQ(Load("long:x:1:1:" + comment + ":/h:/s\n"), "long 1 1 " + comment + " /h /s\n");
  // Cut at 2047 bytes, the rest of the line would have been a bad line of its own.
  EXPECT_EQ(Load("long:x:1:1:" + comment + "::::::/h:/s\n"), "Error: EtcPasswdParseError");
}

TEST(PasswdCache, AFailedLoadKeepsNothingAndFailsAgain) {
  ScratchTree tree;
  const std::string file = tree.Write("passwd", "good:x:1:1::/:/s\nbad:x:1\n");
  PasswdCache cache{FileLocation(file)};
  EXPECT_THROW(cache.Entries(), EtcPasswdParseError);
  EXPECT_THROW(cache.Entries(), EtcPasswdParseError);
  PasswdCache missing{FileLocation(tree.At("none"))};
  EXPECT_ANY_THROW(missing.Entries());
  EXPECT_ANY_THROW(missing.Entries());
}

void SetModificationTime(const std::string& file, time_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

TEST(PasswdCache, RefreshDropsTheEntriesWhenStale) {
  ScratchTree tree;
  const std::string file = tree.Write("passwd", "one:x:1:1::/:/s\n");
  SetModificationTime(file, 1000000);
  PasswdCache cache{FileLocation(file)};
  const std::int64_t now = INT64_C(1700000000000000);
  cache.Refresh(now);  // the first pass clears
  ASSERT_EQ(cache.Entries().size(), 1u);

  // Rewritten with the old time: the pass sees no change and keeps the old list.
  tree.Write("passwd", "one:x:1:1::/:/s\ntwo:x:2:2::/:/s\n");
  SetModificationTime(file, 1000000);
  cache.Refresh(now + kHour);
  EXPECT_EQ(cache.Entries().size(), 1u);

  // Touched: dropped, and read again.
  SetModificationTime(file, 2000000);
  cache.Refresh(now + 2 * kHour);
  EXPECT_EQ(cache.Entries().size(), 2u);

  // The clock set back an hour.
  tree.Write("passwd", "one:x:1:1::/:/s\n");
  SetModificationTime(file, 2000000);
  cache.Refresh(now + kHour);
  EXPECT_EQ(cache.Entries().size(), 1u);

  // More than a day later.
  tree.Write("passwd", "");
  SetModificationTime(file, 2000000);
  cache.Refresh(now + 2 * kHour);
  EXPECT_EQ(cache.Entries().size(), 1u);
  cache.Refresh(now + kHour + INT64_C(86400000001));
  EXPECT_EQ(cache.Entries().size(), 0u);

  // The engine's flush, then a real time again: both clear, neither overflows.
  tree.Write("passwd", "one:x:1:1::/:/s\n");
  SetModificationTime(file, 2000000);
  cache.Refresh(INT64_MAX);
  EXPECT_EQ(cache.Entries().size(), 1u);
  tree.Write("passwd", "");
  SetModificationTime(file, 2000000);
  cache.Refresh(now + 3 * kHour);
  EXPECT_EQ(cache.Entries().size(), 0u);
}

// The file is the one under the root in use, never the machine's own: getent reads the same
// fixture, mounted over /etc/passwd in a namespace of its own.
TEST(LocalUsers, AreThePasswdFileUnderTheRootInUse) {
  const char* root = std::getenv("TVK_ROOT");
  ASSERT_TRUE(root && *root);
  ScratchTree tree;
  const std::string fixture = tree.Write("passwd", "fixtureone:x:4242:1::/:/s\n\nfixturetwo:x:7:7:c:/h:/bin/sh\n");
  const std::string mapped = std::string(root) + "/etc/passwd";
  std::filesystem::create_directories(std::string(root) + "/etc");
  std::filesystem::copy_file(fixture, mapped, std::filesystem::copy_options::overwrite_existing);
  int status = -1;
  const std::string listed =
      TestPeer::Run("unshare -rm sh -c 'mount --bind " + fixture + " /etc/passwd && getent -s files passwd'", &status);
  ASSERT_EQ(status, 0) << listed;
  std::string expected;
  std::istringstream in(listed);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f = SplitAtColons(UText(line));
    if (f.size() == 7) expected += (expected.empty() ? "" : "; ") + f[0] + " " + f[2];
  }
  EXPECT_EQ(expected, "fixtureone 4242; fixturetwo 7");
  EXPECT_EQ(Evaluate("(name of it & \" \" & (id of it as string)) of local users"), "string: " + expected);
  std::filesystem::remove(mapped);
}

TEST(LoggedOnUsers, ComeFromTheLoginRecords) {
  const FixtureLogins logins(Login(7, 100, "root", "pts/1", "far.example") + Login(8, 101, "root", "pts/9") +
                             Login(6, 102, "LOGIN", "tty2") + Login(7, 103, "nosuchuser58x", "pts/3") +
                             Login(7, 104, "root", "pts/2", ":0"));
  ASSERT_EQ(ProcessInspectors::InspectedProcessFacts().LoginRecords().size(), 5u);
  CheckAnswers({
      {"(name of it & \" \" & tty of it & \" \" & (id of it as string)) of users", "string: root pts/1 0; root pts/2 0"},
      {"ttys of users \"ROOT\"", "string: pts/1; pts/2"},
      {"names of users \"ROOT\"", "string: root; root"},
      {"number of users \"nosuchuser58x\"", "integer: 0"},
      {"exists local user \"ROOT\"", "boolean: False"},
      // The later login's line.
      {"tty of local user \"root\"", "string: pts/2"},
      {"user ids of local users \"root\"", "integer: 0"},
  });
  const UserValue found = UtmpxTable::FindUser(UText("Root"), ProcessInspectors::InspectedProcessFacts());
  EXPECT_EQ(found.name, "root");
  EXPECT_EQ(found.terminalLine, "pts/1");
}

TEST(LoginRecords, FieldsThatFillTheirWidthKeepEveryByte) {
  const std::string name(32, 'n');
  const FixtureLogins logins(Login(7, 1, name, "pts/7", "h") + Login(8, 2, "old", "pts/8"));
  UtmpxTable table;
  table.Load(ProcessInspectors::InspectedProcessFacts());
  ASSERT_EQ(table.Count(), 2);
  EXPECT_EQ(table.UserAt(0), name);
  EXPECT_EQ(table.LineAt(0), "pts/7");
  EXPECT_EQ(table.HostAt(0), "h");
  EXPECT_EQ(table.PidAt(0), 1);
  EXPECT_TRUE(table.IsUserProcess(0));
  EXPECT_FALSE(table.IsUserProcess(1));
  EXPECT_FALSE(table.IsUserProcess(-1));
  EXPECT_THROW(table.UserAt(2), NoSuchObject);
  EXPECT_THROW(table.PidAt(-1), NoSuchObject);
}

TEST(LoggedOnUsers, NoneWithoutUserLogins) {
  const FixtureLogins logins(Login(2, 0, "reboot", "~"));
  CheckAnswers({
      {"number of users", "integer: 0"},
      {"exists tty of local user \"root\"", "boolean: False"},
      {"id of local user \"root\"", "integer: 0"},
      {"number of local users > 0", "boolean: True"},
  });
  EXPECT_THROW(UtmpxTable::FindUser(UText("root"), ProcessInspectors::InspectedProcessFacts()), NoSuchObject);
}

TEST(UserLookup, NamesAndIds) {
  // The root in use holds root alone.
  const FixtureLogins logins("");
  EXPECT_EQ(UserIdOfName(UText("root")), 0);
  EXPECT_THROW(UserIdOfName(UText("")), NoSuchObject);
  EXPECT_THROW(UserIdOfName(UText("nosuchuser58x")), NoSuchObject);
  EXPECT_TRUE(UserNamesEqual(UText(""), UText("")));
  EXPECT_FALSE(UserNamesEqual(UText("a"), UText("")));
  EXPECT_TRUE(UserNamesEqual(UText("Root"), UText("rOOT")));
  EXPECT_FALSE(UserNamesEqual(UText("root"), UText("root2")));
}

// Under a root folder a name is looked up in the root's own "/etc/passwd", the file the local
// users list; on the real root the password database answers.
TEST(UserLookup, TheRootsPasswordFileAnswersUnderARoot) {
  const FixtureLogins logins(Login(7, 100, "fixtureonly58x", "pts/1") + Login(7, 101, "daemon", "pts/2"));
  logins.Tree().Write("etc/passwd", "fixtureonly58x:x:4321:100::/h:/bin/sh\n");
  EXPECT_EQ(UserIdOfName(UText("fixtureonly58x")), 4321);
  EXPECT_THROW(UserIdOfName(UText("FIXTUREONLY58X")), NoSuchObject);
  EXPECT_THROW(UserIdOfName(UText("daemon")), NoSuchObject);
  CheckAnswers({{"(name of it & \" \" & (id of it as string)) of users", "string: fixtureonly58x 4321"}});

  const std::string root = std::getenv("TVK_ROOT");
  ::unsetenv("TVK_ROOT");
  const std::int64_t daemon = UserIdOfName(UText("daemon"));
  const bool fixtureOnHost = [] {
    try {
      UserIdOfName(UText("fixtureonly58x"));
      return true;
    } catch (const NoSuchObject&) {
      return false;
    }
  }();
  ::setenv("TVK_ROOT", root.c_str(), 1);
  EXPECT_EQ(daemon, 1);
  EXPECT_FALSE(fixtureOnHost);
}

}  // namespace
