// Login records from utmpdump fixtures, compared with what who reads from the same file, and
// the console-session list's refresh.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>

#include "data/system/tests/scratch_tree.h"
#include "inspectors/agent/login_records.h"
#include "inspectors/agent/tests/fixture_logins.h"
#include "inspectors/agent/user_session_list.h"
#include "relevance/engine/no_such_object.h"
#include "testsupport/peer.h"

namespace {

class LoginRecordFiles : public testing::Test {
 protected:
  void Records(const std::string& text) {
    const std::string source = tree.Write("records.txt", text);
    tree.Folder("var/run");
    utmp = tree.At("var/run/utmp");
    TestPeer::Run("utmpdump -r < '" + source + "' > '" + utmp + "' 2>/dev/null");
  }
  static std::string Line(int type, int pid, const std::string& user, const std::string& line) {
    char pidText[16];
    std::snprintf(pidText, sizeof pidText, "%05d", pid);
    return "[" + std::to_string(type) + "] [" + pidText + "] [ts/0] [" + user + "] [" + line +
           "] [10.0.0.5] [10.0.0.5] [2026-12-27T02:00:00,000000+00:00]\n";
  }
  ScratchTree tree;
  std::string utmp;
  LinuxProcessFacts facts{tree.At("")};
};

TEST_F(LoginRecordFiles, AccessorsAgreeWithWho) {
  Records(Line(8, 10, "gone", "pts/9") + Line(7, 1234, "root", "pts/0") + Line(7, 1300, "nobody", "pts/1"));
  UtmpxTable table;
  table.Load(facts);
  ASSERT_EQ(table.Count(), 3);
  // who lists the user processes: name and line, in file order.
  std::istringstream who(TestPeer::Run("who '" + utmp + "'"));
  std::int32_t index = 0;
  for (std::string line; std::getline(who, line);) {
    while (!table.IsUserProcess(index)) ++index;
    std::istringstream fields(line);
    std::string name, terminal;
    fields >> name >> terminal;
    EXPECT_EQ(table.UserAt(index), name);
    EXPECT_EQ(table.LineAt(index), terminal);
    ++index;
  }
  EXPECT_EQ(index, 3);
  EXPECT_EQ(table.PidAt(1), 1234);
  EXPECT_EQ(table.HostAt(1), "10.0.0.5");
  EXPECT_FALSE(table.IsUserProcess(0));
  EXPECT_FALSE(table.IsUserProcess(-1));
  EXPECT_THROW(table.UserAt(3), NoSuchObject);
  EXPECT_THROW(table.PidAt(-1), NoSuchObject);
}

TEST_F(LoginRecordFiles, FindUserIgnoresCaseAndSkipsNamesWithoutEntries) {
  // The root in use holds root alone.
  const FixtureLogins users("");
  Records(Line(6, 5, "root", "tty1") + Line(7, 20, "nosuchuserhere", "pts/3") + Line(7, 21, "root", "pts/4"));
  const UserValue user = UtmpxTable::FindUser(UText("ROOT"), facts);
  EXPECT_EQ(user.name, "root");
  EXPECT_EQ(user.terminalLine, "pts/4");
  EXPECT_EQ(user.userId, 0);
  EXPECT_THROW(UtmpxTable::FindUser(UText("nosuchuserhere"), facts), NoSuchObject);
  EXPECT_THROW(UtmpxTable::FindUser(UText("daemon"), facts), NoSuchObject);
}

TEST_F(LoginRecordFiles, NoRecordsLeaveAnEmptyTable) {
  UtmpxTable table;
  table.Load(facts);
  EXPECT_EQ(table.Count(), 0);
  EXPECT_THROW(table.UserAt(0), NoSuchObject);
}

TEST(UserLookup, IdsAndNames) {
  const FixtureLogins users("");
  EXPECT_EQ(UserIdOfName(UText("root")), 0);
  EXPECT_THROW(UserIdOfName(UText()), NoSuchObject);
  EXPECT_TRUE(UserNamesEqual(UText(), UText()));
  EXPECT_FALSE(UserNamesEqual(UText(), UText("a")));
  EXPECT_TRUE(UserNamesEqual(UText("Root"), UText("rOOT")));
}

TEST(UserSessionList, RefreshAnswersChangesAndKeepsNoStaleName) {
  std::vector<UserSessionRecord> sessions;
  bool fail = false;
  UserSessionList list([&] {
    if (fail) throw std::runtime_error("no console");
    return sessions;
  });
  std::int32_t console = -1, others = -1;
  EXPECT_FALSE(list.Refresh());
  list.CountListEntries(console, others);
  EXPECT_EQ(console, 0);
  EXPECT_EQ(others, 0);

  sessions = {{"alice", 100, true}};
  EXPECT_TRUE(list.Refresh());
  list.CountListEntries(console, others);
  EXPECT_EQ(console, 1);
  EXPECT_EQ(others, 0);

  sessions = {{"alice", 200, true}};
  EXPECT_TRUE(list.Refresh());
  EXPECT_FALSE(list.Refresh());
  EXPECT_EQ(list.Snapshot()[0].pid, 200);

  // The process id came back for another user: the list follows the name too.
  sessions = {{"bob", 200, true}};
  EXPECT_TRUE(list.Refresh());
  EXPECT_EQ(list.Snapshot()[0].name, "bob");

  fail = true;
  EXPECT_FALSE(list.Refresh());
  EXPECT_EQ(list.Snapshot().size(), 1u);
  fail = false;

  sessions.clear();
  EXPECT_TRUE(list.Refresh());
  EXPECT_TRUE(list.Snapshot().empty());

  EXPECT_TRUE(list.EnsurePlatformInit());
  list.ReleasePlatformInit();
}

}  // namespace
