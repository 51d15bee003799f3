#include "uichannel/transport/x_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uichannel/transport/tests/proc_tree_fixture.h"

namespace {

constexpr std::int64_t kUser = 1000;
constexpr std::int64_t kOther = 1001;

// A /proc tree of processes with their parent, real user and environment.
class SessionTree : public ProcTree {
 public:
  // A process whose record cannot be read, though it is listed.
  void Unreadable(std::int64_t pid, const std::vector<std::string>& environment) {
    ProcTree::Unreadable(pid, kUser, environment);
  }

  XSessionValues Find(std::int64_t pid, const std::optional<XSessionAccount>& account) const {
    const LinuxProcessFacts facts(Path());
    XSessionValues values;
    FindXSessionEnvironmentForProcess(pid, account, values, facts);
    return values;
  }
};

std::string Joined(const XSessionValues& values) {
  return values.display + " | " + values.xauthority + " | " + values.xauthLocalHostname;
}

const XSessionAccount kAccount{static_cast<uid_t>(kUser), "/home/u"};

TEST(XSessionSearch, DefaultsWhenNoProcessTells) {
  SessionTree tree;
  tree.Process(100, 1, kUser, {"PATH=/bin"});
  const struct {
    std::int64_t pid;
    std::optional<XSessionAccount> account;
    std::string expected;
  } cases[] = {
      {-1, kAccount, ":0.0 | /home/u/.Xauthority | localhost"},
      {-1, XSessionAccount{static_cast<uid_t>(kUser), "/home/u/"}, ":0.0 | /home/u/.Xauthority | localhost"},
      {-1, XSessionAccount{static_cast<uid_t>(kUser), ""}, ":0.0 | .Xauthority | localhost"},
      {-1, std::nullopt, ":0.0 | .Xauthority | localhost"},
      {100, kAccount, ":0.0 | /home/u/.Xauthority | localhost"},
      {4242, kAccount, ":0.0 | /home/u/.Xauthority | localhost"},
  };
  for (const auto& c : cases) EXPECT_EQ(Joined(tree.Find(c.pid, c.account)), c.expected) << c.pid;
}

TEST(XSessionSearch, AProcessTableThatCannotBeListedGivesTheDefaults) {
  SessionTree tree;
  tree.Process(100, 1, kUser, {"DISPLAY=:5"});
  tree.Clear();
  EXPECT_EQ(Joined(tree.Find(100, kAccount)), ":0.0 | /home/u/.Xauthority | localhost");
  EXPECT_EQ(Joined(tree.Find(-1, std::nullopt)), ":0.0 | .Xauthority | localhost");
}

TEST(XSessionSearch, TheLoginGivesTheDisplayAndAChildShellTheAuthority) {
  SessionTree tree;
  tree.Process(100, 1, kUser, {"DISPLAY=:5", "XAUTHLOCALHOSTNAME=fromlogin"});
  tree.Process(90, 1, kUser, {"XAUTHORITY=/not/in/session"});
  tree.Process(150, 100, kUser, {"XAUTHLOCALHOSTNAME=hostx", "DISPLAY=:9", "XAUTHORITY=/home/u/.Xauth-1"});
  tree.Process(160, 150, kUser, {"XAUTHORITY=/later"});
  EXPECT_EQ(Joined(tree.Find(100, kAccount)), ":5 | /home/u/.Xauth-1 | hostx");
  // Without an account every process of the tree is read all the same.
  EXPECT_EQ(Joined(tree.Find(100, std::nullopt)), ":5 | /home/u/.Xauth-1 | hostx");
}

TEST(XSessionSearch, AHostNameCountsOnlyWithTheAuthorityBesideIt) {
  SessionTree tree;
  tree.Process(100, 1, kUser, {"XAUTHLOCALHOSTNAME=login"});
  tree.Process(110, 100, kUser, {"XAUTHLOCALHOSTNAME=child"});
  EXPECT_EQ(Joined(tree.Find(100, kAccount)), ":0.0 | /home/u/.Xauthority | localhost");
}

TEST(XSessionSearch, AnotherUsersProcessIsSkippedButItsChildrenAreRead) {
  SessionTree tree;
  tree.Process(100, 1, kUser, {"DISPLAY=:1"});
  tree.Process(120, 100, kOther, {"XAUTHORITY=/home/other/.Xauthority", "XAUTHLOCALHOSTNAME=other"});
  tree.Process(130, 120, kUser, {"XAUTHORITY=/home/u/.mine", "XAUTHLOCALHOSTNAME=mine"});
  EXPECT_EQ(Joined(tree.Find(100, kAccount)), ":1 | /home/u/.mine | mine");
  // A login process of another user is not read either.
  SessionTree foreign;
  foreign.Process(100, 1, kOther, {"DISPLAY=:7", "XAUTHORITY=/x"});
  EXPECT_EQ(Joined(foreign.Find(100, kAccount)), ":0.0 | /home/u/.Xauthority | localhost");
  EXPECT_EQ(Joined(foreign.Find(100, std::nullopt)), ":7 | /x | localhost");
}

TEST(XSessionSearch, OnePassInIdOrderWrappingAroundAfterTheLogin) {
  SessionTree tree;
  tree.Process(500, 1, kUser, {"DISPLAY=:2"});
  // Below the login: visited after the wrap, its parent already known.
  tree.Process(200, 500, kUser, {"XAUTHORITY=/wrapped"});
  EXPECT_EQ(Joined(tree.Find(500, kAccount)), ":2 | /wrapped | localhost");

  // A grandchild listed before its parent is passed over: the set grows in the one pass.
  SessionTree late;
  late.Process(100, 1, kUser, {});
  late.Process(300, 100, kUser, {});
  late.Process(200, 300, kUser, {"XAUTHORITY=/grandchild"});
  EXPECT_EQ(Joined(late.Find(100, kAccount)), ":0.0 | /home/u/.Xauthority | localhost");
}

TEST(XSessionSearch, ValuesAreTakenAsTheyStandExceptADisplaysLeadingEquals) {
  SessionTree tree;
  tree.Process(100, 1, kUser, {"NOEQUALS", "DISPLAY==:3", "XAUTHORITY==/a", "DISPLAY=:4", "XAUTHLOCALHOSTNAME="});
  EXPECT_EQ(Joined(tree.Find(100, kAccount)), ":3 | =/a | ");
  // An unreadable record makes the login not the user's; a readable child is still found.
  SessionTree unreadable;
  unreadable.Unreadable(100, {"XAUTHORITY=/login"});
  EXPECT_EQ(Joined(unreadable.Find(100, kAccount)), ":0.0 | /home/u/.Xauthority | localhost");
  EXPECT_EQ(Joined(unreadable.Find(100, std::nullopt)), ":0.0 | /login | localhost");
}

}  // namespace
