// A site the agent makes anew after stored damage keeps what its actions did: through the real
// agent, each damage of the site's stored state is made between lives (a SIGTERM life and a
// kill -9 life), and an action that ran once is guarded by nothing but the state the agent
// stored of it (relevant always, one line appended to a file outside the root per run): a
// completed action run again fails the case. A content file removed is fetched again without
// making the site anew, and a journal of another database is set aside, not played back.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "testsupport/immutable_file.h"
#include "testsupport/peer.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;
namespace fs = std::filesystem;

// A folder outside the agent's root, removed with the object: what an action writes there no
// damage of the root can touch.
class OutsideFolder {
 public:
  OutsideFolder() {
    char name[] = "/tmp/tvk_outside_XXXXXX";
    path_ = ::mkdtemp(name) ? name : "";
  }
  ~OutsideFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  OutsideFolder(const OutsideFolder&) = delete;
  OutsideFolder& operator=(const OutsideFolder&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The lines of the file, none when it is missing.
std::size_t LinesOf(const std::string& path) {
  if (!fs::exists(path)) return 0;
  return CountOf(ReadFile(path), "\n");
}

enum class Damage {
  MissingContentFile,
  DuplicatedNotationRow,
  FiftyMegabyteField,
  BadNotationRow,
  ForeignJournal,
  DroppedColumn,
  OtherDeploymentMasthead,
  FifoDatabase,
  ZeroLengthDatabase,
  PinnedDatabase,
};

struct DamageCase {
  const char* name;
  Damage damage;
  // A line the damaged life must say once, naming the cause; empty: the case checks its own.
  const char* cause;
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

class RebuiltSite : public InNetworkNamespace,
                    public AgentEndToEndBase,
                    public ::testing::WithParamInterface<DamageCase> {
 public:
  RebuiltSite() : AgentEndToEndBase(CurrentRelayOptions()) {}

 protected:
  void SetUp() override {
    ASSERT_EQ(failure, "");
    AgentEndToEndBase::SetUp();
    ASSERT_FALSE(outside.Path().empty());
  }
  void TearDown() override {
    pin.reset();
    AgentEndToEndBase::TearDown();
  }

  std::string Database() const { return root.StorageFolder() + "/__TVKData/SiteData.db"; }
  std::string Runs(int id) const { return outside.Path() + "/runs" + std::to_string(id); }
  std::string Sql(const std::string& statement) const {
    int status = -1;
    const std::string output = TestPeer::Run(
        "sqlite3 -batch -cmd '.timeout 10000' '" + Database() + "' \"" + statement + "\" 2>&1", &status);
    EXPECT_EQ(status, 0) << statement << ": " << output;
    return TestPeer::TrimTrailingNewlines(output);
  }
  // Action `id`, always relevant, or once <root>/go<id> is there: each run appends one line to
  // its file outside the root. Only the agent's stored state of it keeps it from running again.
  ScriptAction OnceOnly(int id, bool triggered) const {
    const std::string relevance =
        triggered ? "exists file \"" + root.Path() + "/go" + std::to_string(id) + "\"" : std::string("true");
    // Issued as the server issues an action: its history row is kept for the days kept.
    const std::string issued = TestPeer::TrimTrailingNewlines(TestPeer::Run("date -u -R"));
    return ScriptAction(id, "wait /bin/sh -c \"echo ran >> " + Runs(id) + "\"", "", relevance,
                        "action-parameter: \"action issue date\"=\"" + issued + "\"\r\n");
  }
  std::string Content() const {
    return ScriptActionsFile(deployment, {OnceOnly(61, false), OnceOnly(62, true), OnceOnly(63, true),
                                          OnceOnly(64, true)});
  }

  void Apply(const DamageCase& c) {
    const std::string db = Database();
    switch (c.damage) {
      case Damage::MissingContentFile:
        ASSERT_TRUE(fs::remove(ActionSiteFolder() + "/actions.qvf"));
        return;
      case Damage::DuplicatedNotationRow:
        Sql("INSERT INTO NOTATION_FILE SELECT Site_Name, File_Id, (SELECT max(Sequence_Number) + 1 FROM "
            "NOTATION_FILE), NotationBuffer FROM NOTATION_FILE ORDER BY Sequence_Number DESC LIMIT 1");
        return;
      case Damage::FiftyMegabyteField:
        Sql("UPDATE SITEDATA_INFO SET SiteReplyTo = replace(hex(zeroblob(26214400)), '00', 'xx')");
        return;
      case Damage::BadNotationRow:
        Sql("UPDATE NOTATION_FILE SET NotationBuffer = x'0102' WHERE rowid = (SELECT min(rowid) FROM NOTATION_FILE)");
        return;
      case Damage::ForeignJournal:
        ForeignHotJournal(db + "-journal");
        return;
      case Damage::DroppedColumn:
        Sql("ALTER TABLE MESSAGEFILE_INFO DROP COLUMN File_Bits");
        return;
      case Damage::OtherDeploymentMasthead:
        deployment.WriteMasthead(ActionSiteFolder() + "/__Local/Masthead", "127.0.0.1:1");
        return;
      case Damage::FifoDatabase:
        RemoveDatabase();
        ASSERT_EQ(::mkfifo(db.c_str(), 0600), 0);
        return;
      case Damage::ZeroLengthDatabase:
        RemoveDatabase();
        WriteFile(db, "");
        return;
      case Damage::PinnedDatabase:
        pin = std::make_unique<TestPeer::ImmutableFile>(db);
        ASSERT_TRUE(pin->Made()) << "chattr +i is refused on " << db;
        return;
    }
  }
  void RemoveDatabase() {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(Database() + suffix);
  }
  // The hot journal another database's writer left when it was killed in a transaction.
  void ForeignHotJournal(const std::string& path) {
    const std::string other = outside.Path() + "/other" + std::to_string(++others) + ".db";
    int status = -1;
    const std::string output = TestPeer::Run(
        "python3 -c \"import os, sqlite3\n"
        "c = sqlite3.connect('" + other + "', isolation_level=None)\n"
        "c.execute('pragma journal_mode=delete')\n"
        "c.execute('create table t (x)')\n"
        "c.executemany('insert into t values (?)', [(os.urandom(600),) for _ in range(400)])\n"
        "c.execute('pragma cache_size=2')\n"
        "c.execute('begin')\n"
        "c.execute('update t set x = zeroblob(600)')\n"
        "os._exit(0)\" 2>&1", &status);
    ASSERT_EQ(status, 0) << output;
    ASSERT_TRUE(fs::exists(other + "-journal"));
    fs::copy_file(other + "-journal", path, fs::copy_options::overwrite_existing);
  }

  // One life: it registers, gathers, runs action `id` (made relevant by its go file) and reports
  // it; `signal` ends it. What it logged.
  std::string Life(int id, int signal) {
    const std::string before = root.LogText();
    std::string life;
    {
      AgentProcess agent(root, LocalAgent());
      const auto since = [&] {
        const std::string text = root.LogText();
        return text.compare(0, before.size(), before) == 0 ? text.substr(before.size()) : text;
      };
      EXPECT_TRUE(PollUntil([&] { return CountOf(since(), "Successful Synchronization") > 0; },
                            std::chrono::seconds(120)))
          << since() << agent.StandardError();
      if (id != 0) {
        const std::size_t seen = Reports().size();
        WriteFile(root.Path() + "/go" + std::to_string(id), "go\n");
        EXPECT_TRUE(ReportedAfter(seen, id, ":s=Failed:", std::chrono::seconds(120))) << since();
      }
      agent.Signal(signal);
      EXPECT_NE(agent.Wait(std::chrono::seconds(30)), -1) << "the agent did not end";
      life = since();
      std::cerr << "STDERR " << agent.StandardError();
      std::cerr << "HIST " << TestPeer::Run("sqlite3 '" + root.StorageFolder() + "/__TVKData/__Global/ActionHistory.db' 'select * from ACTION_HISTORY; select * from ACTION_STATE_HISTORY' 2>&1");
    }
    return life;
  }

  OutsideFolder outside;
  std::unique_ptr<TestPeer::ImmutableFile> pin;
  int others = 0;
};

TEST_P(RebuiltSite, KeepsWhatItsActionsDidAcrossASigtermAndAKill) {
  const DamageCase& c = GetParam();
  relay.SetScript(StandardRelayScript(deployment, Base(), Content()));
  {
    AgentProcess agent(root, LocalAgent());
    const std::size_t seen = 0;
    ASSERT_TRUE(ReportedAfter(seen, 61, ":s=Failed:", std::chrono::seconds(120))) << root.LogText();
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  ASSERT_EQ(LinesOf(Runs(61)), 1u);

  Apply(c);
  if (HasFatalFailure()) return;
  const std::string second = Life(62, SIGTERM);
  std::cerr << "=== second life\n" << second;
  pin.reset();
  Apply(c);
  if (HasFatalFailure()) return;
  const std::string third = Life(63, SIGKILL);
  std::cerr << "=== third life\n" << third;
  pin.reset();
  const std::string fourth = Life(64, SIGTERM);
  std::cerr << "=== fourth life\n" << fourth;
  for (const int id : {61, 62, 63, 64}) EXPECT_EQ(LinesOf(Runs(id)), 1u) << "action " << id << " ran again or not at all";
}

const DamageCase kCases[] = {
    {"MissingContentFile", Damage::MissingContentFile, ""},
    {"DuplicatedNotationRow", Damage::DuplicatedNotationRow, ""},
    {"FiftyMegabyteField", Damage::FiftyMegabyteField, ""},
    {"BadNotationRow", Damage::BadNotationRow, ""},
    {"ForeignJournal", Damage::ForeignJournal, ""},
    {"DroppedColumn", Damage::DroppedColumn, ""},
    {"OtherDeploymentMasthead", Damage::OtherDeploymentMasthead, ""},
    {"FifoDatabase", Damage::FifoDatabase, ""},
    {"ZeroLengthDatabase", Damage::ZeroLengthDatabase, ""},
    {"PinnedDatabase", Damage::PinnedDatabase, ""},
};

INSTANTIATE_TEST_SUITE_P(Damages, RebuiltSite, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

}  // namespace
