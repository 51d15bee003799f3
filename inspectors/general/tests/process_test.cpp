// Processes: the listing compared with ps on the running system, and the names, ids, users
// and image files of a fixture /proc tree.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "data/system/tests/scratch_tree.h"
#include "inspectors/general/process_record.h"
#include "inspectors/general/user_value.h"
#include "platform/files/file_error.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/tests/evaluation_support.h"
#include "testsupport/peer.h"

namespace {

// The user inspectors register "user" in a later library; this binary gives it the two
// properties the tests read.
std::string UserName(const UserValue& user) { return user.name; }
std::int64_t UserId(const UserValue& user) { return user.userId; }
struct TestUserType {
  StaticRegistrations<1, 2> r;
  TestUserType() {
    using namespace EvaluatorAdapters;
    r.Type("user", sizeof(UserValue), nullptr, nullptr, DestroyUserValue);
    r.Property("name", "names", "", "user", "string", OfDirectObject<&UserName>);
    r.Property("id", "ids", "", "user", "integer", OfDirectObject<&UserId>);
  }
};
const TestUserType testUserType;

struct Row {
  std::string ppid, uid, name;
  bool operator==(const Row&) const = default;
};

// pid -> row, from lines of "pid ppid uid name".
std::map<std::string, Row> Rows(const std::string& text) {
  std::map<std::string, Row> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string pid;
    Row row;
    fields >> pid >> row.ppid >> row.uid;
    std::getline(fields >> std::ws, row.name);
    rows[pid] = row;
  }
  return rows;
}

TEST(Processes, ListingAgreesWithPs) {
  const std::string ps = "ps -e -o pid=,ppid=,uid=,comm=";
  const std::map<std::string, Row> before = Rows(TestPeer::Run(ps));
  // ps's uid is the effective one. A user id without a user has no user: "-" stands for it.
  std::string ours = Evaluate("(pid of it as string & \" \" & ppid of it as string & \" \" & (if exists effective "
                              "user of it then id of effective user of it as string else \"-\") & \" \" & name of "
                              "it) of processes");
  const std::map<std::string, Row> after = Rows(TestPeer::Run(ps));
  ASSERT_TRUE(ours.starts_with("string: "));
  ours = ours.substr(8);
  for (std::size_t at; (at = ours.find("; ")) != std::string::npos;) ours.replace(at, 2, "\n");
  std::map<std::string, Row> listed = Rows(ours);
  // Processes that lived through both runs of ps are listed with the same facts.
  std::size_t compared = 0;
  for (const auto& [pid, row] : before) {
    auto later = after.find(pid);
    if (later == after.end() || !(later->second == row)) continue;
    auto found = listed.find(pid);
    ASSERT_NE(found, listed.end()) << pid << " " << row.name;
    if (found->second.uid == "-") {
      EXPECT_NE(TestPeer::Run("getent passwd " + row.uid + " >/dev/null; echo $?"), "0\n") << pid;
      found->second.uid = row.uid;
    }
    // The kernel renames its worker threads (children of kthreadd) as their work changes
    // ("kworker/1:2-events"), between any two reads.
    if (row.ppid == "2") found->second.name = row.name;
    EXPECT_EQ(found->second, row) << pid << " " << row.name;
    ++compared;
  }
  EXPECT_GT(compared, 0u);
  EXPECT_EQ(Evaluate("exists process whose (pid of it = " + std::to_string(::getpid()) + ") "),
            "boolean: True");
}

TEST(Processes, OwnProcessByIdWithItsImageFile) {
  const std::string pid = std::to_string(::getpid());
  char image[4096];
  const ssize_t n = ::readlink("/proc/self/exe", image, sizeof image - 1);
  ASSERT_GT(n, 0);
  CheckAnswers({
      {"pid of process " + pid, "integer: " + pid},
      {"id of process " + pid, "integer: " + pid},
      {"process id of process " + pid, "integer: " + pid},
      {"ppid of process " + pid, "integer: " + std::to_string(::getppid())},
      {"pathname of image file of process " + pid, "string: " + std::string(image, static_cast<std::size_t>(n))},
      {"exists process 0", "boolean: False"},
      {"exists process (-1)", "boolean: False"},
      {"exists process 2147483647", "boolean: False"},
  });
}

// A /proc tree: each process a stat and a status file, 13 a folder whose facts cannot be
// read, 14 with a link to its executable.
class FixtureProcesses : public testing::Test {
 protected:
  void SetUp() override {
    Process(10, "sh", 1, 0, 0);
    Process(11, "shutdown", 10, 1000, 0);
    Process(12, "sshd", 1, 65000, 65000);
    Process(15, "a-very-long-nam", 1, 0, 0);
    tree.Folder("proc/13");
    Process(14, "tool", 1, ::getuid(), ::getuid());
    tree.Write("bin/tool", "#!");
    tree.Link("proc/14/exe", tree.At("bin/tool"));
    tree.Folder("proc/self");
    tree.Write("proc/stat", "btime 1\n");
  }
  void Process(int pid, const std::string& name, int ppid, unsigned uid, unsigned euid) {
    const std::string p = std::to_string(pid);
    tree.Write("proc/" + p + "/stat", p + " (" + name + ") S " + std::to_string(ppid) +
                                          " 1 1 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0 100 1000 10 0 0 0\n");
    tree.Write("proc/" + p + "/status", "Name:\t" + name + "\nUid:\t" + std::to_string(uid) + "\t" +
                                            std::to_string(euid) + "\t0\t0\nGid:\t0\t0\t0\t0\n");
  }

  ScratchTree tree;
};

TEST_F(FixtureProcesses, NamesPatternsAndUnreadableProcesses) {
  LinuxProcessFacts facts(tree.Path());
  ProcessInspectors::ScopedInspectedProcessFacts scope(facts);
  CheckAnswers({
      {"names of processes", "string: sh; shutdown; sshd; unnamed; tool; a-very-long-nam"},
      {"pids of processes", "integer: 10; 11; 12; 13; 14; 15"},
      {"pids of processes \"sh\"", "integer: 10"},
      {"pids of processes \"sh*\"", "integer: 10; 11"},
      {"number of processes \"*\"", "integer: 6"},
      {"number of processes \"\"", "integer: 0"},
      {"number of processes \"SH\"", "integer: 0"},
      {"number of processes \"a-very-long-name\"", "integer: 0"},
      // Facts that cannot be read: listed as "unnamed" without ids, but no process of its id.
      {"ppids of processes \"unnamed\"", "integer: -1"},
      {"exists user of process whose (pid of it = 13)", "boolean: False"},
      {"exists process 13", "boolean: False"},
      {"name of process 11", "string: shutdown"},
      {"ppid of process 11", "integer: 10"},
      {"exists process 99", "boolean: False"},
      {"exists image file of process 10", "boolean: False"},
      {"pathname of image file of process 14", "string: " + tree.At("bin/tool")},
  });
}

// An id is a process id only within the signed 32 bits: beyond them, whatever the low bits
// would name, there is no process.
TEST_F(FixtureProcesses, IdsBeyondThirtyTwoBitsNameNoProcess) {
  LinuxProcessFacts facts(tree.Path());
  ProcessInspectors::ScopedInspectedProcessFacts scope(facts);
  for (std::int64_t id : {(INT64_C(1) << 32) + 11, (INT64_C(1) << 33) + 11, INT64_C(2147483648) + 11,
                          -(INT64_C(1) << 32) + 11, INT64_MIN + 11}) {
    const std::string text = "exists process (" + std::to_string(id) + ")";
    EXPECT_EQ(Evaluate(text), "boolean: False") << text;
  }
  EXPECT_EQ(Evaluate("name of process 11"), "string: shutdown");
}

TEST_F(FixtureProcesses, FirstListedProcessIsTheFirstMatchInListingOrder) {
  LinuxProcessFacts facts(tree.Path());
  ProcessInspectors::ScopedInspectedProcessFacts scope(facts);
  auto startsWithS = [](const ProcessInspectors::ProcessRecord& p) { return p.Name().starts_with("s"); };
  auto named = [](const std::string& name) {
    return [name](const ProcessInspectors::ProcessRecord& p) { return p.Name() == name; };
  };
  ASSERT_TRUE(ProcessInspectors::FirstListedProcess(startsWithS));
  EXPECT_EQ(ProcessInspectors::FirstListedProcess(startsWithS)->PidNumber(), 10);
  EXPECT_EQ(ProcessInspectors::FirstListedProcess(named("sshd"))->ParentId(), 1);
  EXPECT_EQ(ProcessInspectors::FirstListedProcess(named("unnamed"))->PidNumber(), 13);
  EXPECT_FALSE(ProcessInspectors::FirstListedProcess(named("absent")));
}

// Without a listing there is no answer about all processes or those of a name; a process of
// an id is read without it.
TEST_F(FixtureProcesses, AListingThatCannotBeOpenedIsAFileErrorNotNoProcesses) {
  std::filesystem::remove_all(tree.At("proc"));
  LinuxProcessFacts facts(tree.Path());
  ProcessInspectors::ScopedInspectedProcessFacts scope(facts);
  const std::string failure = "Error: File error \"11FileIOError\" on \"" + tree.At("proc") + "\"";
  CheckAnswers({
      {"number of processes", failure},
      {"number of processes \"sh\"", failure},
      {"exists process whose (name of it = \"sh\")", failure},
      {"exists process 10", "boolean: False"},
  });
  EXPECT_THROW(ProcessInspectors::FirstListedProcess([](const ProcessInspectors::ProcessRecord&) { return true; }),
               FileIOError);
}

TEST_F(FixtureProcesses, UsersOfTheIds) {
  LinuxProcessFacts facts(tree.Path());
  ProcessInspectors::ScopedInspectedProcessFacts scope(facts);
  EXPECT_EQ(Evaluate("name of user of process 14") + "\n", "string: " + TestPeer::Run("id -un"));
  EXPECT_EQ(Evaluate("id of effective user of process 14"), "integer: " + std::to_string(::getuid()));
  EXPECT_EQ(Evaluate("name of user of process 10"), "string: root");
  // 1000 and 65000 have a user only when the password database says so.
  for (const char* uid : {"1000", "65000"}) {
    const bool known = TestPeer::Run(std::string("getent passwd ") + uid + " >/dev/null; echo $?") == "0\n";
    const std::string pid = std::string(uid) == "1000" ? "11" : "12";
    EXPECT_EQ(Evaluate("exists user of process " + pid), known ? "boolean: True" : "boolean: False") << uid;
  }
  EXPECT_EQ(Evaluate("exists effective user of process 11"), "boolean: True");
}

}  // namespace
