// The report cycle over a clock the test moves: when a report is due, which checks refuse one,
// a fresh agent's full report (encrypted, read back with openssl cms and python's zlib), and a
// pending restart that arrives while the content items are scanned.
#include <gtest/gtest.h>

#include <filesystem>

#include <openssl/pem.h>

#include "agent/core/client_state.h"
#include "agent/core/relay_selection_triggers.h"
#include "agent/reports/report_site_scan.h"
#include "agent/reports/tests/report_test_support.h"
#include "crypto/crypto_module.h"
#include "crypto/tests/crypto_test_support.h"
#include "sites/client_cpu_budget.h"
#include "sites/content/background_evaluation.h"
#include "sites/site.h"
#include "uichannel/messages/ui_session_calls.h"

namespace {

using namespace ReportTests;
namespace fs = std::filesystem;

class ReportCycleTest : public ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    UseSettings({{"_TVKClient_Report_MinimumInterval", "60"}});
  }
  // The settings file is written anew, global options included: they are put back.
  void UseSettings(const std::vector<std::pair<std::string, std::string>>& settings, std::uint32_t sequence = 5) {
    CoreTests::UseEventLog(10000, settings);
    ClientSettings::SetReportSequenceNumber(sequence);
    ClientSettings::SetLastRelayVersion(UText("11.0.0.0"));
    ClientSettings::SetLastRegistrationServerVersion(UText("11.0.0.0"));
  }
  void TearDown() override {
    TheUISessionHooks().pendingRestart = nullptr;
    ReportTest::TearDown();
  }
  void ChangeItem(std::uint32_t index) {
    AdviceList::Instance().At(index).flags |= NotationFlags::RelevanceNoticed;
    ReportManager::Instance().MarkActionStateDirty();
  }
  std::uint8_t RunReport() { return ReportManager::Instance().Run(nullptr, connection, &inReport); }
  void RunIfDue() { ReportManager::Instance().RunIfDue(nullptr, connection, &inReport); }
  bool Said(const std::string& text) const { return EventLog().find(text) != std::string::npos; }
};

constexpr char kInterval[] = "Not sending report because client minimum report interval has not yet been reached.";

TEST_F(ReportCycleTest, TheMinimumIntervalHoldsBackAPendingChangeButNotAnImmediateReport) {
  StartRelay(kAccepted);
  AddItems(*site, "lab.fxf", 4, 100);
  ReportManager::Instance().MarkActionStateDirty();
  RunIfDue();
  ASSERT_EQ(relay->Count(), 1) << EventLog();

  now += 30 * kSecond;
  ChangeItem(1);
  RunIfDue();
  EXPECT_EQ(relay->Count(), 1) << "not due 30 s after the last run";
  EXPECT_EQ(RunReport(), 0);
  EXPECT_TRUE(Said(kInterval));
  EXPECT_TRUE(ReportManager::Instance().IsReportPending());

  ReportManager::Instance().RequestImmediateReport();
  EXPECT_EQ(RunReport(), 1);
  EXPECT_EQ(relay->Count(), 2);
  EXPECT_FALSE(ReportManager::Instance().State().reportNow);

  now += 61 * kSecond;
  ChangeItem(2);
  RunIfDue();
  EXPECT_EQ(relay->Count(), 3) << "due once more than the interval passed";
}

// The idle service loop sleeps until a pending report may go: the report phase posts nothing
// a microsecond before the time it was told, and posts at that time.
TEST_F(ReportCycleTest, TheWaitForTheNextPostEndsWhenAPendingReportIsDue) {
  StartRelay(kAccepted);
  AddItems(*site, "lab.fxf", 4, 100);
  ReportManager& manager = ReportManager::Instance();
  EXPECT_EQ(manager.MicrosecondsToNextPost(), 86400 * kSecond) << "nothing pending";
  manager.MarkActionStateDirty();
  EXPECT_EQ(manager.MicrosecondsToNextPost(), 0);
  RunIfDue();
  ASSERT_EQ(relay->Count(), 1) << EventLog();
  EXPECT_EQ(manager.MicrosecondsToNextPost(), 86400 * kSecond);

  for (int posts = 2; posts <= 3; ++posts) {
    now += 10 * kSecond;
    ChangeItem(posts - 1);
    const std::int64_t wait = manager.MicrosecondsToNextPost();
    EXPECT_GT(wait, 49 * kSecond);
    EXPECT_LE(wait, 50 * kSecond + 1);
    now += wait - 1;
    RunIfDue();
    EXPECT_EQ(relay->Count(), posts - 1) << "a microsecond early";
    now += 1;
    RunIfDue();
    EXPECT_EQ(relay->Count(), posts) << "due at the time told";
  }
  ChangeItem(3);
  manager.RequestImmediateReport();
  EXPECT_EQ(manager.MicrosecondsToNextPost(), 0);
}

TEST_F(ReportCycleTest, AClockSetBackAnHourRunsTheReportAtOnce) {
  StartRelay(kAccepted);
  AddItems(*site, "lab.fxf", 2, 100);
  ReportManager::Instance().MarkActionStateDirty();
  RunIfDue();
  ASSERT_EQ(relay->Count(), 1);
  now -= 3600 * kSecond;
  ChangeItem(1);
  RunIfDue();
  EXPECT_EQ(relay->Count(), 2) << EventLog();
  EXPECT_FALSE(Said(kInterval));
}

TEST_F(ReportCycleTest, ChecksThatRefuseAReport) {
  StartRelay(kAccepted);
  AddItems(*site, "lab.fxf", 2, 100);
  ReportManager& manager = ReportManager::Instance();

  RelaySelectionTriggers::Instance().SetUnregistered(true);
  manager.RequestImmediateReport();
  EXPECT_EQ(RunReport(), 0);
  EXPECT_TRUE(Said("Not sending report because client is not registered."));
  EXPECT_FALSE(manager.State().reportNow);
  RelaySelectionTriggers::Instance().SetUnregistered(false);

  UseSettings({{"_TVKClient_Report_Encryption", "required"}});
  ClientSettings::SetLastRelayVersion(UText("7.1.0.9"));
  manager.RequestImmediateReport();
  EXPECT_EQ(RunReport(), 0);
  EXPECT_TRUE(Said("Not sending report; encryption required and server is not compatible."));
  EXPECT_FALSE(manager.State().reportNow);

  ClientSettings::SetLastRelayVersion(UText("11.0.0.0"));
  manager.RequestImmediateReport();
  EXPECT_EQ(RunReport(), 0) << "no certificate in the masthead";
  EXPECT_TRUE(Logged("Encryption: encryption required and no certificate; report not sent"));

  UseSettings({});
  manager.Material().signingDigests = [] { return std::vector<std::string>(); };
  manager.RequestImmediateReport();
  EXPECT_EQ(RunReport(), 0);
  EXPECT_TRUE(Said("Not sending report; No valid signing algorithm."));
  EXPECT_EQ(relay->Count(), 0);
  EXPECT_FALSE(fs::exists(CoreTests::StorageFolder() + "/__report"));
}

TEST_F(ReportCycleTest, AFreshAgentSendsAnEncryptedFullReport) {
  const std::string folder = scratch;
  TestPeer::Run("cd '" + folder + "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout r.key -out r.pem "
                "-subj /CN=Reports -days 30 2>/dev/null");
  UseSettings({{"_TVKClient_Report_Encryption", "required"}}, 1);
  StartRelay(kAccepted);
  AddItems(*site, "lab.fxf", 3, 100);
  for (std::uint32_t i = 0; i < AdviceList::Instance().Count(); ++i)
    AdviceList::Instance().At(i).flags &= ~NotationFlags::RelevanceNoticed;
  const std::string verdict = CryptoTest::InChild([&] {
    if (!InitializeCryptoModule(FileLocation(folder + "/none.kvmh"), nullptr, 0)) return std::string("no module");
    const std::string pem = CoreTests::ReadFile(folder + "/r.pem");
    ReportManager::Instance().Material().recipient = [pem] {
      BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
      X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
      BIO_free(bio);
      return certificate;
    };
    BackgroundEvaluation& background = BackgroundEvaluation::Instance();
    for (int i = 0; i < 100000 && !background.PassComplete(); ++i) background.RunSlice(1000000000);
    const std::uint8_t result = ReportManager::Instance().Run(nullptr, connection, &inReport);
    return std::string(result == 1 ? "posted" : "not posted") +
           (Logged("Encrypted Full Report posted successfully") ? " logged" : "") + " seq " +
           std::to_string(ClientSettings::GetReportSequenceNumber()) + " full " +
           std::to_string(ClientSettings::GetLastFullReportSequenceNumber()) +
           (ClientSettings::IsFullReportNeeded() ? " marker" : "");
  });
  EXPECT_EQ(verdict, "posted logged seq 2 full 1") << EventLog();
  ASSERT_EQ(relay->Count(), 1);
  relay->Body(0, folder + "/posted");
  const std::string plain = TestPeer::Run(
      "cd '" + folder + "' && tail -c +9 posted | openssl cms -decrypt -inform DER -recip r.pem -inkey r.key | "
      "python3 -c 'import sys,zlib; d=sys.stdin.buffer.read(); sys.stdout.buffer.write(zlib.decompress(d[12:]))'");
  EXPECT_NE(plain.find("ResultsMessageVersion: 1.4\r\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("SiteName: lab\r\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("=100\r\n=101\r\n=102\r\n"), std::string::npos) << "every relevant item in full: " << plain;
}

// The report step runs on every pass while an accepted restart waits; its line is written once a
// while, not once a pass, and again for the next restart.
TEST_F(ReportCycleTest, TheHeldBackLineIsWrittenOnceAWhileAsARestartWaits) {
  StartRelay(kAccepted);
  AddItems(*site, "lab.fxf", 2, 100);
  const std::string line = "Report aborted with restart command pending";
  const auto written = [&] {
    std::size_t count = 0;
    for (const std::string& entry : LogEntries()) count += entry.find(line) != std::string::npos ? 1 : 0;
    return count;
  };
  static bool pending = true;
  pending = true;
  TheUISessionHooks().pendingRestart = [] { return pending ? 1u : 0u; };
  for (int pass = 0; pass < 20; ++pass) {
    ReportManager::Instance().RequestImmediateReport();
    EXPECT_EQ(RunReport(), 0);
  }
  EXPECT_EQ(written(), 1u);
  EXPECT_EQ(relay->Count(), 0);
  pending = false;
  RunReport();
  pending = true;
  ReportManager::Instance().RequestImmediateReport();
  EXPECT_EQ(RunReport(), 0);
  EXPECT_EQ(written(), 2u);
}

int restartAfter = 0;
std::uint32_t RestartArrivesLater() { return --restartAfter < 0 ? 1 : 0; }

TEST_F(ReportCycleTest, ARestartCommandDuringTheItemScanDiscardsTheReport) {
  StartRelay(kAccepted);
  AddItems(*site, "lab.fxf", 2000, 100);
  ReportManager::Instance().RequestImmediateReport();
  restartAfter = 500;
  TheUISessionHooks().pendingRestart = &RestartArrivesLater;
  EXPECT_EQ(RunReport(), 0);
  EXPECT_LT(restartAfter, 0) << "the scan was under way";
  EXPECT_EQ(relay->Count(), 0);
  EXPECT_FALSE(fs::exists(CoreTests::StorageFolder() + "/__report"));
  EXPECT_TRUE(Logged("Report aborted with restart command pending"));
  EXPECT_EQ(ClientSettings::GetReportSequenceNumber(), 5u);
  EXPECT_NE(AdviceList::Instance().At(1).flags & NotationFlags::RelevanceNoticed, 0u);
}

// The scan of the content items for the report gives the CPU budget a turn for every site and
// every sixteenth item it looks at, also when none goes into the report.
TEST_F(ReportCycleTest, TheItemScanTicksTheBudgetForEverySiteAndEverySixteenthItem) {
  AddItems(*site, "lab.fxf", 40, 100);
  AdviceList& list = AdviceList::Instance();
  for (std::uint32_t i = 0; i < list.Count(); ++i) list.At(i).flags &= ~NotationFlags::RelevanceNoticed;
  MarkEveryContentFileForReport(false);
  int sites = 0;
  for (Site* each = SiteList::Head(); each; each = each->Next(), ++sites) each->SaveLogged();
  ASSERT_EQ(sites, 2);
  static int ticks;
  ticks = 0;
  ClientCpuBudget::Install([] { ++ticks; });
  std::unique_ptr<ReportFile> report = ReportFile::OpenForReport(FileLocation(), 5, 5, now, true, {});
  const bool complete = WriteContentItemLines(*report, ReportScanOptions{true, actionSite, 5});
  ClientCpuBudget::Install(nullptr);
  EXPECT_TRUE(complete);
  EXPECT_FALSE(report->IsOpen()) << "no item had anything to tell";
  report->Discard();
  EXPECT_EQ(ticks, sites * static_cast<int>(1 + list.Count() / 16));
}

}  // namespace
