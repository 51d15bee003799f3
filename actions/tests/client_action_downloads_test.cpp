// The agent's binding of the download step: the client download manager's folder states read
// as job states (markers written in a real download folder), the plain walk of a script's
// download commands, and no download for an action whose signature nobody checked.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>

#include "actions/client_action_downloads.h"
#include "actions/downloads/download_manager.h"
#include "actions/downloads/download_retry_record.h"
#include "actions/downloads/download_settings.h"
#include "agent/core/client_state.h"
#include "agent/core/relay_selection_triggers.h"
#include "agent/core/tests/core_test_support.h"
#include "crypto/crypto_module.h"
#include "actions/action_notation.h"
#include "agent/peers/ombrel.h"
#include "actions/script/present_downloads.h"
#include "query/eval_context.h"
#include "sites/content/advice_list.h"
#include "settings/client_folders.h"
#include "sites/site.h"
#include "sites/testing/test_pki.h"

namespace fs = std::filesystem;

namespace {

class ClientDownloads : public CoreTests::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    // The digests need the cryptographic module, in ordinary mode (a later start-up is a no-op).
    ASSERT_TRUE(InitializeCryptoModule(FileLocation(CoreTests::StorageFolder() + "/no-masthead"), nullptr, 0));
    root = fs::path(CoreTests::StorageFolder()) / "__Download";
    fs::remove_all(root);
    ClientDownloadManager::Instance().SetDownloadRoot(FileLocation(root.string()));
    record.actionId = 41;
    record.downloadFolderName = "lab";
    record.script = "download http://127.0.0.1/a.bin\ncontinue if {(size of it = 3) of file \"a.bin\" of folder \"__Download\"}\n";
  }
  void TearDown() override { fs::remove_all(root); }
  // The script's one download: a.bin, the three bytes "abc".
  static DownloadList OneFileOfAbc() {
    DownloadList items;
    items.AddNumbered(UText("http://127.0.0.1/a.bin"), UText("size:3"),
                      UText("sha1:a9993e364706816aba3e25717850c26c9cd0d89d"), UText(), true, false);
    return items;
  }
  fs::path root;
  ActionWorkingRecord record;
  ClientActionDownloadServices services{ClientDownloadManager::Instance(), TheOmbrel()};
};

TEST_F(ClientDownloads, FolderStatesAreTheJobStates) {
  std::uint32_t minutes = 0;
  const ActionKey key{41, 0};
  DownloadList items = OneFileOfAbc();
  DownloadSettings::SetRetryMinutes(10);
  EXPECT_EQ(services.QueryJobState(key, record, items, 0, false, minutes), DownloadJobState::Submit);
  services.PrepareActionFolder(record, items);
  EXPECT_TRUE(fs::is_directory(root / "lab" / "41" / "named"));
  // A finished job's file is verified: the right content is ready, a changed one fails the job
  // with a hash mismatch and its folder goes.
  CoreTests::WriteFile((root / "lab" / "41" / "0").string(), "0");
  CoreTests::WriteFile((root / "lab" / "41" / "1").string(), "abc");
  EXPECT_EQ(services.QueryJobState(key, record, items, 0, false, minutes), DownloadJobState::JobReady);
  CoreTests::WriteFile((root / "lab" / "41" / "big").string(), std::string(1000, 'x'));
  EXPECT_EQ(services.ActionFolderSize(record), 1004u);
  EXPECT_EQ(services.SiteDownloadFolderSize(record), 1004u);
  CoreTests::WriteFile((root / "lab" / "41" / "1").string(), "abd");
  EXPECT_EQ(services.QueryJobState(key, record, items, 0, false, minutes), DownloadJobState::JobHashMismatch);
  EXPECT_FALSE(fs::exists(root / "lab" / "41"));
  services.PrepareActionFolder(record, items);
  services.DeleteActionDownloadFolder(record);
  EXPECT_FALSE(fs::exists(root / "lab" / "41"));
}

// A finished job's file that verified is not read again at the next checks while it stays as it
// was (the event log's hash lines count the reads); once it changes, the next check reads it and
// fails the job.
TEST_F(ClientDownloads, AFinishedJobsFileIsReadOnceWhileItStaysAsItWas) {
  CoreTests::UseEventLog(10000);
  std::uint32_t minutes = 0;
  const ActionKey key{41, 0};
  DownloadList items = OneFileOfAbc();
  const fs::path folder = root / "lab" / "41";
  CoreTests::WriteFile((folder / "0").string(), "0");
  // The placement has moved the content onto its name.
  CoreTests::WriteFile((folder / "named" / "a.bin").string(), "abc");
  const auto reads = [] {
    const std::string log = CoreTests::ReadFile(CoreTests::EventLogPath());
    std::size_t count = 0;
    for (std::size_t at = log.find("Starting evaluation of hash for file="); at != std::string::npos;
         at = log.find("Starting evaluation of hash for file=", at + 1))
      ++count;
    return count;
  };
  // A file changed within the last second may change again with the same times: it is taken as
  // verified only once it is older than that.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  for (int check = 0; check < 3; ++check)
    EXPECT_EQ(services.QueryJobState(key, record, items, 0, false, minutes), DownloadJobState::JobReady) << check;
  EXPECT_EQ(reads(), 1u);
  CoreTests::WriteFile((folder / "named" / "a.bin").string(), "abd");
  EXPECT_EQ(services.QueryJobState(key, record, items, 0, false, minutes), DownloadJobState::JobHashMismatch);
  EXPECT_EQ(reads(), 2u);
  EXPECT_FALSE(fs::exists(folder));
  CoreTests::UseClientSettings({});
}

// A job whose last try failed a moment ago (its retry record in the folder) waits out its
// retry interval, also with direct recovery off, as it is by default; once the interval has
// passed it is submitted again.
TEST_F(ClientDownloads, AJobThatFailedAMomentAgoWaitsForItsRetryInterval) {
  std::uint32_t minutes = 0;
  const ActionKey key{41, 0};
  DownloadList items = OneFileOfAbc();
  const FileLocation folder((root / "lab" / "41").string());
  fs::create_directories(folder.NativePath());
  DownloadRetryRecord retry(folder);
  retry.failureCount = 2;
  retry.lastFailureMinute = CurrentLocalMinute();
  retry.Save();
  EXPECT_EQ(services.QueryJobState(key, record, items, 0, false, minutes), DownloadJobState::JobWaitingForRetry);
  EXPECT_EQ(minutes, 2u) << "the one-minute base, doubled for the second failure";
  retry.lastFailureMinute = CurrentLocalMinute() - 2;
  retry.Save();
  EXPECT_EQ(services.QueryJobState(key, record, items, 0, false, minutes), DownloadJobState::Submit);
}

TEST_F(ClientDownloads, TheScriptsDownloadsAreFoundAndNotFetchedUnchecked) {
  ActionEntry entry;
  services.ParseDownloadCommands(record, entry);
  EXPECT_TRUE(entry.hasDownloads);
  EXPECT_FALSE(services.VerifySignatureForDownloads(record));
  const std::uint32_t a = services.Random32();
  const std::uint32_t b = services.Random32();
  EXPECT_NE(a, b) << "two draws of the generator";
}

// The relevance of the items and of the walk's conditions, answered by the query tools' context.
class QueryContextHooks : public AdviceListHooks {
 public:
  InspectorContext* EvaluationContext() override { return &inspectors; }
  EvalContext inspectors;
};

// The walk that builds the list answers the script's conditions, and the files already in the
// action's folder are verified: a matching one is placed under its name in "named", a differing
// one is deleted and reported with its position in the list and the digest it has.
TEST_F(ClientDownloads, TheListIsWalkedWithTheActionsRelevanceAndPresentFilesAreVerified) {
  QueryContextHooks hooks;
  AdviceListHooks::Install(&hooks);
  const std::string content = "abc";
  const std::string sha1 = "a9993e364706816aba3e25717850c26c9cd0d89d";
  record.script = "if {false}\ndownload http://127.0.0.1/skipped.bin\nelse\nprefetch taken.bin sha1:" + sha1 +
                  " size:3 http://127.0.0.1/taken.bin\nendif\n";
  const fs::path folder = root / "lab" / "41";
  ActionEntry entry;
  DownloadList items;
  EXPECT_TRUE(services.BuildDownloadList(record, entry, items, 0));
  ASSERT_EQ(items.Count(), 2u);
  EXPECT_FALSE(items.At(0).active);
  EXPECT_TRUE(items.At(1).active);
  EXPECT_FALSE(items.At(1).placed);

  fs::create_directories(folder);
  CoreTests::WriteFile((folder / "2").string(), content);
  EXPECT_TRUE(services.BuildDownloadList(record, entry, items, 0));
  EXPECT_TRUE(items.At(1).placed);
  EXPECT_EQ(CoreTests::ReadFile((folder / "named" / "taken.bin").string()), content);
  EXPECT_FALSE(fs::exists(folder / "2"));

  fs::remove_all(folder);
  fs::create_directories(folder);
  CoreTests::WriteFile((folder / "2").string(), "abd");
  try {
    services.BuildDownloadList(record, entry, items, 0);
    ADD_FAILURE() << "a differing file passed";
  } catch (const DownloadHashMismatchErrorInfo& error) {
    EXPECT_EQ(error.Positions(), "2");
    EXPECT_EQ(error.ComputedHashes(), "cb4cc28df0fdbe0ecf9d9662e294b118092a5735");
  }
  EXPECT_FALSE(fs::exists(folder / "2"));
  AdviceListHooks::Install(nullptr);
}

// Neither walk passes over a line that is no command, wherever it stands: the action fails with
// UnknownCommand before any of its lines runs.
TEST_F(ClientDownloads, BothWalksRefuseALineThatIsNoCommand) {
  QueryContextHooks hooks;
  AdviceListHooks::Install(&hooks);
  for (const std::string script : {"folder create \"/tmp/never\"\nfrobnicate\n",
                                   "download http://127.0.0.1/a.bin\nif {false}\nfrobnicate\nendif\n"}) {
    SCOPED_TRACE(script);
    record.script = script;
    ActionEntry entry;
    EXPECT_THROW(services.ParseDownloadCommands(record, entry), UnknownCommand);
    DownloadList items;
    EXPECT_THROW(services.BuildDownloadList(record, entry, items, 0), UnknownCommand);
  }
  AdviceListHooks::Install(nullptr);
}

// The real walk verifies the files already present at the download step's hash mode: the
// evaluation speeds up for the child UI or for fast verification, and not in mode 0.
TEST_F(ClientDownloads, TheRealWalkVerifiesPresentFilesAtTheStepsHashMode) {
  QueryContextHooks hooks;
  AdviceListHooks::Install(&hooks);
  record.script = "prefetch taken.bin sha1:a9993e364706816aba3e25717850c26c9cd0d89d size:3 http://127.0.0.1/taken.bin\n";
  const fs::path folder = root / "lab" / "41";
  for (const auto& [mode, line] : {std::pair<std::int32_t, std::string>{0, ""},
                                   {1, "SSA - Starting childUI acceleration for hash verify."},
                                   {2, "Fast Verify Hash - Starting acceleration for hash verify."}}) {
    SCOPED_TRACE(mode);
    CoreTests::UseEventLog(10);
    fs::remove_all(folder);
    CoreTests::WriteFile((folder / "1").string(), "abc");
    ActionEntry entry;
    DownloadList items;
    EXPECT_TRUE(services.BuildDownloadList(record, entry, items, mode));
    EXPECT_TRUE(items.At(0).placed);
    const std::string log = CoreTests::ReadFile(CoreTests::EventLogPath());
    EXPECT_EQ(log.find("acceleration for hash verify") != std::string::npos, !line.empty()) << log;
    if (!line.empty()) {
      EXPECT_NE(log.find(line), std::string::npos) << log;
    }
  }
  CoreTests::UseClientSettings({});
  AdviceListHooks::Install(nullptr);
}

// The size limit's relay test is the agent's: the current relay's affiliation against the
// seek list of the settings.
TEST_F(ClientDownloads, TheRelayTestReadsTheSeekListAndTheCurrentAffiliation) {
  RelaySelectionTriggers& triggers = RelaySelectionTriggers::Instance();
  for (const auto& [seekList, affiliation, matches] :
       {std::tuple{"", "lab_west", false}, std::tuple{"Lab.West", "lab_west", true},
        std::tuple{"other", "lab_west", false}, std::tuple{"*", "", true}}) {
    CoreTests::UseClientSettings({{"_TVKClient_Register_Affiliation_SeekList", seekList}});
    triggers.SetCurrentRelayAffiliation(UText(affiliation));
    EXPECT_EQ(services.RelayMatchesSeekList(), matches) << seekList;
  }
  triggers.SetCurrentRelayAffiliation(UText(""));
  // Nothing is pending before a list was registered, whatever the servers.
  EXPECT_FALSE(services.PendingOnOldServers(record));
}

// The registered list is the action's cache index: its entries still to be fetched hold the
// action back while the registration server or the relay predates 7.2.
TEST_F(ClientDownloads, PendingEntriesWaitOnlyForOldServers) {
  DownloadList items = OneFileOfAbc();
  items.AddNumbered(UText("http://127.0.0.1/b.bin"), UText("size:3"), UText(), UText(), true, true);
  DownloadList placed;
  placed.AddNumbered(UText("http://127.0.0.1/b.bin"), UText("size:3"), UText(), UText(), true, true);
  for (const auto& [server, relay, list, waits] :
       {std::tuple{"7.1.99.0", "11.0.0.0", &items, true}, std::tuple{"11.0.0.0", "7.1.0.0", &items, true},
        std::tuple{"", "", &items, true}, std::tuple{"7.2.0.0", "7.2.0.0", &items, false},
        std::tuple{"11.0.5.203", "11.0.5.203", &items, false}, std::tuple{"7.1.0.0", "7.1.0.0", &placed, false}}) {
    ClientSettings::SetLastRegistrationServerVersion(UText(server));
    ClientSettings::SetLastRelayVersion(UText(relay));
    services.PrepareActionFolder(record, *list);
    EXPECT_TRUE(services.CacheHasEntries(record));
    EXPECT_EQ(services.PendingOnOldServers(record), waits) << server << " " << relay << " " << list->Count();
  }
  EXPECT_EQ(record.cacheIndex.pending, 0u);
  ClientSettings::SetLastRegistrationServerVersion(UText(""));
  ClientSettings::SetLastRelayVersion(UText(""));
}

// The site's own check: an action signed with openssl smime -sign under the test deployment is
// fetched; the same action changed after signing is constrained with code 222.
TEST_F(ClientDownloads, TheSitesSignatureCheckDecidesTheDownloads) {
  SitesTest::TestPKI& pki = SitesTest::TestPKI::Instance();
  pki.Issue("dlpublisher", "/O=Test Org/CN=Download Publisher/name=Server:server.example", "registrar384", 401,
            SitesTest::Authority("sha256"));
  pki.Issue("dloperator", "/O=Test Org/CN=Download Operator/name=DBName:Lab Operators", "dlpublisher", 402);
  const std::string masthead = GetActionMastheadLocation().Text();
  CoreTests::WriteFile(masthead, pki.Sign("Content-Type: multipart/related; "
                                          "type=\"application/x-tarnel-site-masthead\"; boundary=\"mh\"\r\n"
                                          "X-Tarnel-Site-Gather-Url: http://server.example:52311/cgi-bin/gather\r\n"
                                          "\r\n--mh\r\n\r\nbody\r\n--mh--\r\n",
                                          "dlpublisher", {"registrar384"}));
  SiteDescriptor descriptor;
  descriptor.Parse(UText(">Master Action Site"));
  Site* site = NewSite(descriptor, UText("http://s/a"), UText("dlsite"), UText());
  fs::create_directories(site->SiteFolder().Text());
  record.site = site;
  record.scriptType = kActionScriptType;
  const std::string signedText = pki.Sign("Content-Type: text/plain\r\n\r\n" + record.script, "dloperator",
                                          {"dlpublisher", "registrar384"});
  std::string tampered = signedText;
  tampered.replace(tampered.find("a.bin"), 5, "b.bin");

  struct Case {
    const std::string& text;
    bool accepted;
  };
  for (const Case& c : {Case{signedText, true}, Case{tampered, false}}) {
    record.signedText = c.text;
    record.signerName.clear();
    ActionEntry entry;
    NotationRecord notation;
    ActionManager::DownloadCheck check;
    EXPECT_EQ(ActionManager::CheckActionDownloadJob(ActionKey{41, 0}, record, &entry, notation, check, 0, false,
                                                    services),
              c.accepted);
    EXPECT_EQ(entry.signatureVerifiedForDownloads, c.accepted);
    EXPECT_EQ(ActionNotation::ConstraintCode(notation), c.accepted ? 0 : 222);
    EXPECT_EQ(record.signerName, c.accepted ? "Lab Operators" : "");
  }
  Site::Delete(site);
  fs::remove(masthead);
}

}  // namespace

namespace {

// Each pass decides afresh, as the agent's download step does, with a decision of its own.
bool DecideInAPassOfItsOwn(std::uint64_t id, DownloadDecision& decision) {
  ClientDownloadAvailability availability(ClientDownloadManager::Instance(), TheOmbrel());
  DownloadList urls;
  urls.AddNumbered(UText("http://127.0.0.1/a.bin"), UText(), UText(), UText(), false, false);
  std::uint32_t status = 0;
  const bool decided = availability.DecideDirect(id, urls, true, status);
  decision = availability.DecisionFor(id);
  return decided;
}

}  // namespace

// The recovery attempts that the direct-on-fail rule sets with no relay outlast the pass: the
// next pass, direct downloads now allowed, takes the recovery branch (which waits for a relay
// while the agent is unregistered) instead of starting direct downloads as if none had failed.
TEST_F(ClientDownloads, RecoveryAttemptsOutlastThePassThatSetThem) {
  const bool wasUnregistered = RelaySelectionTriggers::Instance().IsUnregistered();
  RelaySelectionTriggers::Instance().SetUnregistered(true);
  CoreTests::UseClientSettings({{"_TVKClient_Download_DirectOnFail", "1"},
                                {"_TVKClient_Download_DirectRecovery", "1"},
                                {"_TVKClient_Download_RetryLimit", "4"}});
  DownloadDecision decision;
  EXPECT_TRUE(DecideInAPassOfItsOwn(41, decision));
  EXPECT_EQ(decision.recoveryAttempts, 4u);
  EXPECT_TRUE(decision.relayUrl.empty());
  CoreTests::UseClientSettings({{"_TVKClient_Download_Direct", "1"},
                                {"_TVKClient_Download_DirectOnFail", "1"},
                                {"_TVKClient_Download_DirectRecovery", "1"},
                                {"_TVKClient_Download_RetryLimit", "4"}});
  EXPECT_FALSE(DecideInAPassOfItsOwn(41, decision)) << "the recovery branch waits for a relay";
  EXPECT_EQ(decision.recoveryAttempts, 4u);
  // Another action never fell back: its direct downloads start.
  EXPECT_TRUE(DecideInAPassOfItsOwn(42, decision));
  EXPECT_EQ(decision.recoveryAttempts, 0u);
  CoreTests::UseClientSettings({});
  RelaySelectionTriggers::Instance().SetUnregistered(wasUnregistered);
}
