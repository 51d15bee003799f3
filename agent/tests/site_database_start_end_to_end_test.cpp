// The site database as the agent's start reads it: a database it may only read still names its
// sites, so their folders and content stay and nothing is fetched again, across a stop in the
// middle of the run and the next start, and the allowed sites it refused are stored, said once,
// once it may be written; a row whose values do not fit is no header, so that
// site alone is gathered anew at once, and from then on it is stored as it should be.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/tests/end_to_end_support.h"
#include "testsupport/peer.h"
#include "testsupport/read_only_mount.h"

namespace {

using namespace AgentTests;

class SiteDatabaseStart : public AgentEndToEndBase, public ::testing::WithParamInterface<StopCase> {
 protected:
  std::string Database() const { return root.StorageFolder() + "/__TVKData/SiteData.db"; }
  std::string Content() const { return ActionSiteFolder() + "/actions.qvf"; }
  // The door's line for the database a read-only mount refuses, naming its path.
  std::string ReadOnlyTold() const {
    return Database() +
           " cannot be written (Read-only file system): the agent goes on with the allowed sites read and stores "
           "them once it may write it.";
  }
  std::size_t Asked(const std::string& prefix) const {
    std::size_t count = 0;
    for (const std::string& path : RequestedPaths()) count += path.rfind(prefix, 0) == 0;
    return count;
  }
  std::size_t Gathers() const { return Asked("/cgi-bin/gather.exe/vuzazuvede"); }
  std::size_t Downloads() const { return Asked("/files/actions.qvf"); }
  std::string Sql(const std::string& statement) const {
    return TestPeer::TrimTrailingNewlines(
        TestPeer::Run("sqlite3 -batch -cmd '.timeout 10000' '" + Database() + "' \"" + statement + "\""));
  }
  // The action site gathered once, its analysis answered, the agent stopped.
  void GatherOnce() {
    relay.SetScript(
        StandardRelayScript(deployment, Base(), DigestContent(QuestionAnalysis(81, {{1, "\"kept content\""}}))));
    AgentProcess agent(root, LocalAgent());
    const std::string report = ReportAnswering({1});
    ASSERT_EQ(AnswerOf(report, 1), "kept content") << root.LogText();
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(), 0) << agent.StandardError();
    ASSERT_TRUE(std::filesystem::exists(Content()));
    ASSERT_EQ(Downloads(), 1u);
  }
  // Runs the agent until it has asked for the site's list once more and the gather ended, then
  // stops it with `signal`.
  void RunOneGather(int signal) {
    const std::size_t gathers = Gathers();
    const std::size_t synchronized = CountOf(root.LogText(), "Successful Synchronization");
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(PollUntil([&] { return Gathers() > gathers; }, std::chrono::seconds(90))) << root.LogText();
    ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "Successful Synchronization") > synchronized; },
                          std::chrono::seconds(90)))
        << root.LogText();
    agent.Signal(signal);
    agent.Wait(std::chrono::seconds(60));
  }
};

TEST_P(SiteDatabaseStart, AReadOnlyDatabaseKeepsTheSitesAcrossAStopAndStart) {
  GatherOnce();
  const std::string sites = Sql("SELECT SiteName FROM SITEDATA_INFO;");
  ASSERT_EQ(sites, "ActionSite");
  const std::size_t logged = root.LogText().size();
  ASSERT_EQ(TestPeer::MountReadOnly(Database()), "");
  RunOneGather(GetParam().signal);
  EXPECT_EQ(TestPeer::UnmountReadOnly(Database()), "");
  EXPECT_TRUE(std::filesystem::exists(Content()));
  // The site was read from its row, not made anew: its file was not fetched again.
  EXPECT_EQ(Downloads(), 1u);

  RunOneGather(SIGTERM);
  EXPECT_TRUE(std::filesystem::exists(Content()));
  EXPECT_EQ(Downloads(), 1u);
  EXPECT_EQ(Sql("SELECT SiteName FROM SITEDATA_INFO;"), sites);
  const std::string log = root.LogText().substr(logged);
  EXPECT_EQ(log.find("MessageLoadSiteFailed"), std::string::npos) << log;
  // The read-only life said why the allowed sites were not stored, once.
  EXPECT_EQ(CountOf(log, ReadOnlyTold()), 1u) << log;
  EXPECT_EQ(log.find("The disk may be full"), std::string::npos) << log;
}

// The allowed sites that a read-only database refused are stored once it may be written, in the
// same life; the next start finds them stored and has nothing to say about them.
TEST_P(SiteDatabaseStart, TheAllowedSitesARefusedWriteKeptAreStoredOnceTheDatabaseMayBeWritten) {
  GatherOnce();
  Sql("INSERT INTO ALLOWED_SITES (SiteURL) VALUES ('http://earlier.example/site');");
  ASSERT_EQ(Sql("SELECT SiteURL FROM ALLOWED_SITES;"), "http://earlier.example/site");
  const std::size_t logged = root.LogText().size();
  ASSERT_EQ(TestPeer::MountReadOnly(Database()), "");
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog(ReadOnlyTold(), std::chrono::seconds(60))) << root.LogText();
    EXPECT_EQ(Sql("SELECT SiteURL FROM ALLOWED_SITES;"), "http://earlier.example/site");
    ASSERT_EQ(TestPeer::UnmountReadOnly(Database()), "");
    ASSERT_TRUE(agent.WaitForLog("The site database stores the allowed sites again.", std::chrono::seconds(90)))
        << root.LogText();
    // No allowed-sites file: the table holds none now.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM ALLOWED_SITES;"), "0");
    agent.Signal(GetParam().signal);
    agent.Wait(std::chrono::seconds(60));
  }
  const std::string told = root.LogText().substr(logged);
  EXPECT_EQ(CountOf(told, ReadOnlyTold()), 1u) << told;
  EXPECT_EQ(told.find("The disk may be full"), std::string::npos) << told;

  const std::size_t next = root.LogText().size();
  RunOneGather(SIGTERM);
  const std::string log = root.LogText().substr(next);
  EXPECT_EQ(log.find("could not store the allowed sites"), std::string::npos) << log;
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM ALLOWED_SITES;"), "0");
  EXPECT_EQ(Sql("SELECT SiteName FROM SITEDATA_INFO;"), "ActionSite");
}

TEST_P(SiteDatabaseStart, ARowThatDoesNotFitGathersItsSiteAnewAtOnce) {
  GatherOnce();
  Sql("UPDATE SITEDATA_INFO SET CurrentVersion = -1 WHERE SiteName = 'ActionSite';");
  const std::size_t logged = root.LogText().size();
  RunOneGather(GetParam().signal);
  // No header: the folder went and the site was gathered anew in the same start.
  EXPECT_EQ(CountOf(root.LogText().substr(logged), "MessageLoadSiteFailed: ActionSite"), 1u) << root.LogText();
  EXPECT_EQ(Downloads(), 2u);
  EXPECT_TRUE(std::filesystem::exists(Content()));

  // Stored soundly from then on: the next start takes the site as it is.
  const std::size_t next = root.LogText().size();
  RunOneGather(SIGTERM);
  EXPECT_EQ(root.LogText().find("MessageLoadSiteFailed", next), std::string::npos) << root.LogText();
  EXPECT_EQ(Downloads(), 2u);
  EXPECT_EQ(Sql("SELECT CurrentVersion FROM SITEDATA_INFO WHERE SiteName = 'ActionSite';"), "1");
}

INSTANTIATE_TEST_SUITE_P(Stops, SiteDatabaseStart,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
