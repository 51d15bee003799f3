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
  ForeignSiteJournal,
  ForeignHistoryJournal,
  DroppedColumn,
  OtherDeploymentMasthead,
  FifoDatabase,
  ZeroLengthDatabase,
  PinnedDatabase,
};

struct DamageCase {
  const char* name;
  std::vector<Damage> damages;
  // The one line a damaged life says of its cause (a path below the storage folder from it).
  const char* cause;
  // The action site is made anew: the action that ran takes its state from the history.
  bool madeAnew;
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

constexpr char kHistoryLine[] = "(action:61) its notation lost a start the action history holds";

class RebuiltSiteBase : public InNetworkNamespace, public AgentEndToEndBase {
 public:
  RebuiltSiteBase() : AgentEndToEndBase(CurrentRelayOptions()) {}

 protected:
  void SetUp() override {
    ASSERT_EQ(failure, "");
    AgentEndToEndBase::SetUp();
    ASSERT_FALSE(outside.Path().empty());
    relay.SetScript(StandardRelayScript(deployment, Base(), Content()));
  }
  void TearDown() override {
    pins.clear();
    AgentEndToEndBase::TearDown();
  }

  std::string Data() const { return root.StorageFolder() + "/__TVKData"; }
  std::string Database() const { return Data() + "/SiteData.db"; }
  std::string History() const { return Data() + "/__Global/ActionHistory.db"; }
  std::string Runs(int id) const { return outside.Path() + "/runs" + std::to_string(id); }
  std::string Sql(const std::string& database, const std::string& statement) const {
    int status = -1;
    const std::string output = TestPeer::Run(
        "sqlite3 -batch -cmd '.timeout 10000' '" + database + "' \"" + statement + "\" 2>&1", &status);
    EXPECT_EQ(status, 0) << statement << ": " << output;
    return TestPeer::TrimTrailingNewlines(output);
  }
  // Action `id`, always relevant, or once <root>/go<id> is there: each run appends one line to
  // its file outside the root, and the action stays relevant. Only what the agent stored of it
  // keeps it from running again.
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

  void Apply(Damage damage) {
    const std::string db = Database();
    switch (damage) {
      case Damage::MissingContentFile:
        ASSERT_TRUE(fs::remove(ActionSiteFolder() + "/actions.qvf"));
        return;
      case Damage::DuplicatedNotationRow:
        Sql(db, "INSERT INTO NOTATION_FILE SELECT Site_Name, File_Id, (SELECT max(Sequence_Number) + 1 FROM "
                "NOTATION_FILE), NotationBuffer FROM NOTATION_FILE ORDER BY Sequence_Number DESC LIMIT 1");
        return;
      case Damage::FiftyMegabyteField:
        Sql(db, "UPDATE SITEDATA_INFO SET SiteReplyTo = replace(hex(zeroblob(26214400)), '00', 'xx')");
        return;
      case Damage::BadNotationRow:
        Sql(db, "UPDATE NOTATION_FILE SET NotationBuffer = x'0102' WHERE rowid = (SELECT min(rowid) FROM NOTATION_FILE)");
        return;
      case Damage::ForeignSiteJournal:
        ForeignHotJournal(db + "-journal");
        return;
      case Damage::ForeignHistoryJournal:
        ForeignHotJournal(History() + "-journal");
        return;
      case Damage::DroppedColumn:
        Sql(db, "ALTER TABLE MESSAGEFILE_INFO DROP COLUMN File_Bits");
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
        Pin(db);
        return;
    }
  }
  void Pin(const std::string& path) {
    pins.push_back(std::make_unique<TestPeer::ImmutableFile>(path));
    ASSERT_TRUE(pins.back()->Made()) << "chattr +i is refused on " << path;
  }
  void RemoveDatabase() {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(Database() + suffix);
  }
  // The hot journal another database's writer left when it was killed in a transaction that
  // had changed its page 1.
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
        "c.execute('create table u (y)')\n"
        "c.execute('update t set x = zeroblob(600)')\n"
        "os._exit(0)\" 2>&1", &status);
    ASSERT_EQ(status, 0) << output;
    ASSERT_TRUE(fs::exists(other + "-journal"));
    fs::copy_file(other + "-journal", path, fs::copy_options::overwrite_existing);
  }

  // The first life: action 61 runs and is reported, and SIGTERM ends it.
  void CleanLife() {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(ReportedAfter(0, 61, ":s=Failed:", std::chrono::seconds(120))) << root.LogText();
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(), 0) << agent.StandardError();
    ASSERT_EQ(LinesOf(Runs(61)), 1u);
  }
  // One life: it registers, gathers, runs action `id` (made relevant by its go file) and reports
  // it; `signal` ends it. What it logged.
  std::string Life(int id, int signal) {
    const std::string before = root.LogText();
    AgentProcess agent(root, LocalAgent());
    const auto since = [&] {
      const std::string text = root.LogText();
      return text.compare(0, before.size(), before) == 0 ? text.substr(before.size()) : text;
    };
    EXPECT_TRUE(PollUntil([&] { return CountOf(since(), "Successful Synchronization") > 0; },
                          std::chrono::seconds(120)))
        << since() << agent.StandardError();
    const std::size_t seen = Reports().size();
    WriteFile(root.Path() + "/go" + std::to_string(id), "go\n");
    EXPECT_TRUE(ReportedAfter(seen, id, ":s=Failed:", std::chrono::seconds(120))) << since();
    const auto stopped = std::chrono::steady_clock::now();
    agent.Signal(signal);
    const int status = agent.Wait(std::chrono::seconds(30));
    if (signal == SIGTERM) {
      EXPECT_EQ(status, 0) << agent.StandardError();
      EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5));
    } else {
      EXPECT_NE(status, -1) << "the agent did not end";
    }
    return since();
  }
  // Each action ran once: none ran again, none failed to run.
  void EachRanOnce(const std::vector<int>& ids, const std::string& log) {
    for (const int id : ids) EXPECT_EQ(LinesOf(Runs(id)), 1u) << "action " << id << " ran again or not at all\n" << log;
  }

  OutsideFolder outside;
  std::vector<std::unique_ptr<TestPeer::ImmutableFile>> pins;
  int others = 0;
};

class RebuiltSite : public RebuiltSiteBase, public ::testing::WithParamInterface<DamageCase> {};

// Each damage between lives, a SIGTERM life and a kill -9 life, then a life without it: each
// damaged life says its cause once, runs its new action once and no completed one again.
TEST_P(RebuiltSite, KeepsWhatItsActionsDidAcrossASigtermAndAKill) {
  const DamageCase& c = GetParam();
  CleanLife();
  if (HasFatalFailure()) return;
  // A cause at a stored path is named after the storage folder.
  const std::string cause = std::string(c.cause).rfind("__", 0) == 0 ? root.StorageFolder() + "/" + c.cause : c.cause;
  std::string all;
  const struct {
    int id;
    int signal;
  } lives[] = {{62, SIGTERM}, {63, SIGKILL}};
  for (const auto& [id, signal] : lives) {
    pins.clear();
    for (const Damage damage : c.damages) {
      Apply(damage);
      if (HasFatalFailure()) return;
    }
    const std::string life = Life(id, signal);
    all += life;
    EXPECT_EQ(CountOf(life, cause), 1u) << c.name << ": once " << cause << "\n" << life;
    EXPECT_EQ(CountOf(life, kHistoryLine), c.madeAnew ? 1u : 0u) << life;
    if (!c.madeAnew) {
      EXPECT_EQ(life.find("CRC mismatch"), std::string::npos) << life;
      EXPECT_EQ(life.find("made anew from its masthead"), std::string::npos) << life;
    }
    EXPECT_EQ(life.find("Unhandled error"), std::string::npos) << life;
    // The content is there again, and the history keeps the row of the action that ran first.
    EXPECT_TRUE(fs::is_regular_file(ActionSiteFolder() + "/actions.qvf")) << life;
    EXPECT_EQ(Sql(History(), "SELECT count(*) FROM ACTION_HISTORY WHERE ActionID = 61"), "1") << life;
    EachRanOnce({61, 62, id}, life);
  }
  pins.clear();
  const std::string after = Life(64, SIGTERM);
  EXPECT_EQ(CountOf(after, kHistoryLine), 0u) << after;
  EachRanOnce({61, 62, 63, 64}, all + after);
}

const DamageCase kCases[] = {
    // One content file gone, its row and the file list intact: fetched again, the site kept.
    {"MissingContentFile", {Damage::MissingContentFile},
     "__TVKData/ActionSite/actions.qvf: its items keep their notations until the site's gather has fetched it again",
     false},
    {"DuplicatedNotationRow", {Damage::DuplicatedNotationRow}, "CRC mismatch while loading Action Site.", true},
    {"FiftyMegabyteField", {Damage::FiftyMegabyteField}, "CRC mismatch while loading Action Site.", true},
    {"BadNotationRow", {Damage::BadNotationRow}, "Failed loading the action site: the stored state of ", true},
    {"ForeignSiteJournal", {Damage::ForeignSiteJournal},
     "__TVKData/SiteData.db-journal is a journal of another database than ", false},
    // With the site's database gone too, what the history holds is all that is left.
    {"ForeignHistoryJournal", {Damage::ForeignHistoryJournal, Damage::ZeroLengthDatabase},
     "__TVKData/__Global/ActionHistory.db-journal is a journal of another database than ", true},
    {"DroppedColumn", {Damage::DroppedColumn},
     "SiteDataDb: The file lacks the column File_Bits of the table MESSAGEFILE_INFO of the site database: reset it.",
     true},
    {"OtherDeploymentMasthead", {Damage::OtherDeploymentMasthead},
     "__TVKData/ActionSite/__Local/Masthead names the gather URL http://127.0.0.1:1/", true},
    {"FifoDatabase", {Damage::FifoDatabase}, "__TVKData/SiteData.db was no regular file: moved aside to ", true},
    {"ZeroLengthDatabase", {Damage::ZeroLengthDatabase},
     "__TVKData/SiteData.db holds no bytes beside site folders with content: taken as missing", true},
    {"PinnedDatabase", {Damage::PinnedDatabase}, "__TVKData/SiteData.db cannot be written (Operation not permitted)",
     false},
};

// A site database that takes no write from the start keeps no run; with the history closed
// too, nothing would: the agent stops with the database's line before an action runs, and
// once the files take writes again the action runs, once.
TEST_F(RebuiltSiteBase, ASiteDatabaseAndHistoryTakingNoWriteStopTheAgentBeforeAnActionRuns) {
  CleanLife();
  if (HasFatalFailure()) return;
  Pin(Database());
  Pin(History());
  if (HasFatalFailure()) return;
  const std::string before = root.LogText();
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("Successful Synchronization", std::chrono::seconds(120))) << root.LogText();
    WriteFile(root.Path() + "/go62", "go\n");
    EXPECT_NE(agent.Wait(std::chrono::seconds(60)), -1) << "the agent did not stop";
  }
  const std::string life = root.LogText().substr(before.size());
  EXPECT_EQ(CountOf(life, Database() + " cannot be written (Operation not permitted) and the action history is not "
                                       "open: the agent stops rather than run an action it could not know it ran."),
            1u)
      << life;
  EXPECT_EQ(CountOf(life, "Client shutdown (Storage creation error)"), 1u) << life;
  EXPECT_EQ(LinesOf(Runs(62)), 0u) << life;
  pins.clear();
  const std::string killed = Life(63, SIGKILL);
  const std::string after = Life(64, SIGTERM);
  EachRanOnce({61, 62, 63, 64}, life + killed + after);
}

INSTANTIATE_TEST_SUITE_P(Damages, RebuiltSite, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

}  // namespace
