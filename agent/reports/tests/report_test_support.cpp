/*
 * Puts the report manager into a known state before a test and takes it apart afterwards. SetUp
 * builds an action site beside the base fixture's site and fixes the clock, the sequence number
 * and the registration state. AddItems then fills a site with changed items, and StartRelay points
 * the manager's post target at a local relay, so a run of the manager goes through real files and
 * a real connection. The manager, the settings and the triggers are shared singletons, which is
 * why SetUp sets them afresh.
 */
#include "agent/reports/tests/report_test_support.h"

#include <filesystem>

#include "agent/core/action_site_owner.h"
#include "agent/core/client_state.h"
#include "agent/core/relay_selection_triggers.h"
#include "data/system/site_descriptor.h"
#include "sites/content/advice_list_receiver.h"
#include "sites/content/background_evaluation.h"
#include "sites/site.h"

namespace ReportTests {

// Microseconds, as kSecond is 1000000. It is static because the manager takes Clock as a plain
// function, so a test that moves it leaves it moved until the next SetUp.
std::int64_t ReportTest::now = 1900000000 * kSecond;

void ReportTest::SetUp() {
  ListTest::SetUp();
  CoreTests::UseEventLog(10000);
  SiteDescriptor descriptor;
  descriptor.Init(true, 0, UText(), UText(), false);
  std::filesystem::remove_all(CoreTests::DataFolder() + "/actionsite");
  actionSite = NewSite(descriptor, UText("http://sites.example/actionsite"), UText("actionsite"), UText());
  ASSERT_NE(actionSite, nullptr);
  ASSERT_TRUE(actionSite->IsMasterActionSite());
  std::filesystem::create_directories(ActionFolder());
  ActionSiteOwner::Set(actionSite);
  // mkdtemp writes the chosen name into this array, which must therefore be writable. On failure
  // scratch stays empty, and TearDown then removes nothing.
  char name[] = "/tmp/tvk_reports_XXXXXX";
  scratch = ::mkdtemp(name) ? name : "";
  now = 1900000000 * kSecond;
  ReportManager::SetClock(&Clock);
  ReportManager& manager = ReportManager::Instance();
  manager.Reset();
  ClientSettings::SetFullReportNeeded(false);
  ClientSettings::SetReportSequenceNumber(5);
  ClientSettings::SetLastRelayVersion(UText("11.0.0.0"));
  ClientSettings::SetLastRegistrationServerVersion(UText("11.0.0.0"));
  // With the file gone, a test that finds it later knows that its own report wrote it.
  std::filesystem::remove(CoreTests::StorageFolder() + "/ReportSequenceData");
  RelaySelectionTriggers& triggers = RelaySelectionTriggers::Instance();
  triggers.ResetRegistration();
  triggers.SetUnregistered(false);
  // No recipient certificate and no signing key are offered, and the tests search the posted body
  // as plain text.
  manager.Material().recipient = [] { return static_cast<X509*>(nullptr); };
  manager.Material().signer = [](X509*&, EVP_PKEY*&) { return false; };
  manager.Material().signingDigests = [] { return std::vector<std::string>{"sha256"}; };
}

void ReportTest::TearDown() {
  relay.reset();
  ActionSiteOwner::Set(nullptr);
  ReportManager::SetClock(nullptr);
  ReportManager::Instance().Reset();
  // The controller the report checks made goes before the list it is attached to.
  if (BackgroundEvaluation::Existing()) BackgroundEvaluation::Shutdown();
  ListTest::TearDown();
  if (!scratch.empty()) std::filesystem::remove_all(scratch);
}

void ReportTest::AddItems(Site& target, const std::string& file, int count, std::uint64_t firstId) {
  std::string text = "Content-Type: multipart/digest; boundary=b\r\n\r\n";
  for (int i = 0; i < count; ++i) text += "--b\r\nContent-Type: application/x-tarnel\r\n\r\nitem\r\n";
  text += "--b--\r\n";
  CoreTests::WriteFile(target.SiteFolder().NativePath() + "/" + file, text);
  MessageFile& content = static_cast<MessageFile&>(*target.AddItemForFile(UText(file)));
  content.size = 0;
  AdviceList& list = AdviceList::Instance();
  const std::uint32_t first = list.Count();
  ContentTests::LoadingReceiver receiver(list, content);
  ASSERT_TRUE(ReadAdviceFile(receiver));
  content.SetUnlisted(false);
  std::uint64_t id = firstId;
  for (std::uint32_t i = first; i < list.Count(); ++i) {
    AdviceItem& item = list.At(i);
    // The digest's own entry is no leaf and takes no id, so ten parts from 100 give exactly 100 to
    // 109.
    if (!(item.flags & NotationFlags::Leaf)) continue;
    item.itemId = id++;
    item.flags |= NotationFlags::Relevant | NotationFlags::RelevanceNoticed;
  }
  // Each item's stored notation, as a merge leaves it.
  for (std::uint32_t i = first; i < list.Count(); ++i) {
    // This pass comes second because the record copies the id and flags set above. It covers
    // entries that are not leaves too.
    const AdviceItem& item = list.At(i);
    NotationRecord record;
    record.Init(item.itemId, item.flags, item.rangeStart, item.rangeEnd, item.parentDistance);
    content.GetNotationFile().Write(record, item.ordinal);
  }
}

std::string ReportTest::ActionFolder() const { return actionSite->SiteFolder().NativePath(); }

void ReportTest::StartRelay(const std::string& raw, const char* then) {
  // The old relay goes before its log is deleted, so the new one starts counting from nothing.
  relay.reset();
  std::filesystem::remove(scratch + "/relay.log");
  relay = std::make_unique<TestPeer::RecordingRelay>(scratch, raw, then);
  const std::string url = relay->Url();
  ReportManager::Instance().Material().postTarget = [url] { return url; };
}

std::string ReportTest::EventLog() const { return CoreTests::ReadFile(CoreTests::EventLogPath()); }

std::vector<std::string> ReportTest::LogEntries() const { return CoreTests::LogEntries(CoreTests::TodaysLogPath()); }

bool ReportTest::Logged(const std::string& line) const {
  for (const std::string& entry : LogEntries())
    if (entry == line) return true;
  return false;
}

}  // namespace ReportTests
