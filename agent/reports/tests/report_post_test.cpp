// Reports posted to a relay on 127.0.0.1: the request the relay keeps, and the report state
// that each answer moves on or leaves.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "agent/core/client_log.h"
#include "agent/core/client_state.h"
#include "agent/core/relay_selection_triggers.h"
#include "agent/reports/report_site_scan.h"
#include "agent/reports/tests/report_test_support.h"
#include "platform/files/stored_inventory.h"
#include "sites/client_directories.h"
#include "sites/site.h"
#include "testsupport/immutable_file.h"
#include "testsupport/permission_override.h"

namespace {

using namespace ReportTests;
namespace fs = std::filesystem;

// Each test drives one report from the manager to the relay. Sequence number 5 and the cleared
// full-report marker come from the base SetUp; StartRelay gives the manager its post target and so
// comes before RunReport.
class ReportPostTest : public ReportTest {
 protected:
  // A delta report of sequence 5 with ten changed items of "lab", a changed result of action
  // 7 and one waiting fragment.
  void PrepareDelta() {
    AddItems(*site, "lab.fxf", 10, 100);
    CoreTests::WriteFile(ActionFolder() + "/__7.qtp", "7: done\r\n");
    CoreTests::WriteFile(ActionFolder() + "/__0.usd", "SiteName: gone\r\n");
    ReportManager::Instance().RequestImmediateReport();
  }
  std::uint8_t RunReport() { return ReportManager::Instance().Run(nullptr, connection, &inReport); }
  bool Has(const std::string& name) const { return fs::exists(ActionFolder() + "/" + name); }
};

TEST_F(ReportPostTest, AnAcceptedPostCarriesTheFixedHeadersAndMovesTheStateOn) {
  StartRelay(kAccepted);
  PrepareDelta();
  ASSERT_EQ(RunReport(), 1) << EventLog();
  EXPECT_FALSE(inReport);
  ASSERT_EQ(relay->Count(), 1);
  const std::string head = relay->Head(0);
  EXPECT_EQ(head.rfind("POST /cgi-bin/PostResults.exe HTTP/1.", 0), 0u) << head;
  // One search string for four lines pins their order, their spelling and that nothing stands
  // between them, the missing space after the content-type colon included.
  const std::string fixed =
      "\r\nx-vantor-zozureva: 1\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"
      "content-type:application/x-vantor-zozureva-report";
  const std::size_t at = head.find(fixed);
  ASSERT_NE(at, std::string::npos) << head;
  // The content type must end its line: either the kept head stops there or a line break follows.
  // A value with something appended, such as a parameter, fails here.
  const std::string after = head.substr(at + fixed.size());
  EXPECT_TRUE(after.empty() || after.rfind("\r\n", 0) == 0) << "the line ends there";
  relay->Body(0, scratch + "/posted");
  const std::string body = CoreTests::ReadFile(scratch + "/posted");
  EXPECT_NE(body.find("SiteName: lab\r\n"), std::string::npos) << body;
  EXPECT_NE(body.find("+100\r\n"), std::string::npos) << body;
  EXPECT_NE(body.find("+109\r\n"), std::string::npos) << body;
  EXPECT_NE(body.find("SiteName: gone\r\n"), std::string::npos) << "the fragment is carried";
  EXPECT_NE(body.find("7: done\r\n"), std::string::npos) << "the changed result is carried";

  EXPECT_TRUE(Logged("Report posted successfully"));
  EXPECT_EQ(ClientSettings::GetReportSequenceNumber(), 6u);
  EXPECT_FALSE(Has("__7.qtp"));
  EXPECT_TRUE(Has("__7.qid"));
  EXPECT_FALSE(Has("__0.usd"));
  EXPECT_FALSE(ClientSettings::IsFullReportNeeded());
  EXPECT_FALSE(ReportManager::Instance().IsReportPending());
  EXPECT_FALSE(fs::exists(CoreTests::StorageFolder() + "/__report")) << "the report file is discarded";
  EXPECT_EQ(AdviceList::Instance().At(1).flags & NotationFlags::RelevanceNoticed, 0u) << "the change was sent";
  EXPECT_TRUE(fs::exists(CoreTests::StorageFolder() + "/ReportSequenceData"));
  EXPECT_EQ(CoreTests::ReadFile(CoreTests::StorageFolder() + "/ReportSequenceNext"), "6\n");
}

// Each item whose change an accepted report told notes that report's number, an action of a
// content site too; an action of the action site keeps its change for its analysis.
TEST_F(ReportPostTest, AnAcceptedPostNotesItsNumberOnTheItemsItToldButNotOnActionSiteActions) {
  StartRelay(kAccepted);
  AddItems(*actionSite, "acts.fxf", 1, 200);
  PrepareDelta();
  AdviceList& list = AdviceList::Instance();
  std::vector<std::uint32_t> leaves;
  // Count() is one past the last valid index and stands for not found; ASSERT_LT below stops the
  // test before such an index reaches At().
  std::uint32_t action = list.Count();
  for (std::uint32_t i = 0; i < list.Count(); ++i) {
    if (list.At(i).itemId >= 100 && list.At(i).itemId < 110) leaves.push_back(i);
    if (list.At(i).itemId == 200) action = i;
  }
  ASSERT_EQ(leaves.size(), 10u);
  ASSERT_LT(action, list.Count());
  leaves.push_back(action);
  // Two items get the same actionState bit: leaves[3], which is id 103 in the content site, and
  // item 200 in the action site. What differs afterwards is then due to the site and not to the
  // bit.
  for (const std::uint32_t index : {leaves[3], action}) {
    NotationHandle handle(list.At(index));
    handle.GetForUpdate().actionState |= 0x10;
  }
  ASSERT_EQ(RunReport(), 1) << EventLog();
  for (const std::uint32_t index : leaves) {
    AdviceItem& item = list.At(index);
    // The change flag stands in two places, the list's item and its stored notation, and both have
    // to agree: kept for the action site's action, cleared for the others.
    const NotationHandle handle(item);
    if (index == action) {
      EXPECT_NE(item.flags & NotationFlags::RelevanceNoticed, 0u);
      EXPECT_NE(handle.Get().flags & NotationFlags::RelevanceNoticed, 0u);
      EXPECT_EQ(handle.Get().reportMark, 0u);
    } else {
      EXPECT_EQ(item.flags & NotationFlags::RelevanceNoticed, 0u) << item.itemId;
      EXPECT_EQ(handle.Get().flags & NotationFlags::RelevanceNoticed, 0u) << item.itemId;
      EXPECT_EQ(handle.Get().reportMark, 5u) << item.itemId;
    }
  }
}

// A resend leaves out an unchanged item that a report before its range told, and carries one
// whose telling no post marked (an earlier agent's).
TEST_F(ReportPostTest, AResendLeavesOutWhatAnEarlierReportToldButNotAnUnmarkedItem) {
  StartRelay(kAccepted);
  PrepareDelta();
  ASSERT_EQ(RunReport(), 1) << EventLog();
  AdviceList& list = AdviceList::Instance();
  std::uint32_t index = 0;
  while (index < list.Count() && list.At(index).itemId != 100) ++index;
  ASSERT_LT(index, list.Count());
  AdviceItem& item = list.At(index);
  item.flags |= NotationFlags::HasBeenRelevant;
  ASSERT_EQ(NotationHandle(item).Get().reportMark, 5u);
  // The mark is 5. For a range that starts at 5 the item's report lies inside it and the item
  // passes; for one that starts at 6 that report came before, 5 < 6, and the item is left out.
  EXPECT_TRUE(ItemPassesReportFilter(item, true, 5, true));
  EXPECT_FALSE(ItemPassesReportFilter(item, true, 6, true));
  // Mark 0 stands for no noted number. The same call with 6 that refused the item a moment ago now
  // lets it through, so a telling nobody can place is repeated rather than lost.
  NotationHandle(item).GetForUpdate().reportMark = 0;
  EXPECT_TRUE(ItemPassesReportFilter(item, true, 6, true));
  EXPECT_TRUE(ItemPassesReportFilter(item, true, 0, true));
}

struct RefusedAnswer {
  const char* what;
  std::string raw;
  const char* then;
};

TEST_F(ReportPostTest, AnyOtherAnswerLeavesTheStateForTheNextReport) {
  // The HTTP 500 case carries the accepting status 1 as well: the HTTP failure outweighs the
  // header, so the state moves on when 200 and status 1 come together.
  const RefusedAnswer answers[] = {
      {"status 0", "HTTP/1.1 200 OK\r\nx-vantor-zozureva-status: 0\r\nContent-Length: 0\r\n\r\n", "keep"},
      {"no status header", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", "keep"},
      {"HTTP 500", "HTTP/1.1 500 Internal Server Error\r\nx-vantor-zozureva-status: 1\r\nContent-Length: 0\r\n\r\n",
       "keep"},
      {"closed socket", "", "close"},
  };
  for (const RefusedAnswer& answer : answers) {
    SCOPED_TRACE(answer.what);
    // gtest has run SetUp before this and runs TearDown after it, so the pair keeps the calls
    // balanced. Each pass thereby starts at sequence 5 with no failure window open; otherwise the
    // second would log a waiting line and not First Failure.
    TearDown();
    SetUp();
    StartRelay(answer.raw, answer.then);
    PrepareDelta();
    EXPECT_EQ(RunReport(), 0);
    EXPECT_EQ(relay->Count(), 1) << "the report was sent";
    EXPECT_EQ(ClientSettings::GetReportSequenceNumber(), 5u);
    EXPECT_TRUE(Has("__7.qtp"));
    EXPECT_FALSE(Has("__7.qid"));
    EXPECT_TRUE(Has("__0.usd"));
    EXPECT_FALSE(ClientSettings::IsFullReportNeeded()) << "the marker is as it was before the post";
    EXPECT_NE(AdviceList::Instance().At(1).flags & NotationFlags::RelevanceNoticed, 0u);
    EXPECT_NE(EventLog().find("ReportManager - Post Report First Failure."), std::string::npos);
    EXPECT_NE(ReportManager::Instance().State().postFailureSince, ReportState::kNoFailure);
  }
}

TEST_F(ReportPostTest, TheServersStatusTextGoesOutAsAPostReportError) {
  StartRelay("HTTP/1.1 200 OK\r\nx-vantor-zozureva-status: 3 busy\r\nContent-Length: 0\r\n\r\n");
  PrepareDelta();
  EXPECT_EQ(RunReport(), 0);
  EXPECT_NE(EventLog().find("PostReportError 3 busy"), std::string::npos) << EventLog();
  bool errorLine = false;
  for (const std::string& entry : LogEntries())
    errorLine |= entry.rfind("Error posting report to: '" + relay->Url() + "' (", 0) == 0;
  EXPECT_TRUE(errorLine);
}

// A server that answers with an error status is no transport failure: its line names the status.
TEST_F(ReportPostTest, AnErrorStatusIsLoggedAsTheServersAnswer) {
  StartRelay("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n");
  PrepareDelta();
  EXPECT_EQ(RunReport(), 0);
  // The address stands twice, as the post's target and again inside the parentheses with the HTTP
  // code. Comparing up to the closing one rules out a transport error's text there.
  const std::string expected = "Error posting report to: '" + relay->Url() + "' ('" + relay->Url() +
                               "' http failure code 500)";
  bool errorLine = false;
  for (const std::string& entry : LogEntries()) errorLine |= entry.rfind(expected, 0) == 0;
  EXPECT_TRUE(errorLine) << EventLog();
}

TEST_F(ReportPostTest, PostsThatKeepFailingAskForARegistrationAfterTheWindow) {
  CoreTests::UseEventLog(10000, {{"_TVKClient_RelaySelect_ResistFailureIntervalSeconds", "600"}});
  ClientSettings::SetReportSequenceNumber(5);
  StartRelay("HTTP/1.1 200 OK\r\nx-vantor-zozureva-status: 0\r\nContent-Length: 0\r\n\r\n");
  AddItems(*site, "lab.fxf", 3, 100);
  ReportManager& manager = ReportManager::Instance();
  const std::int64_t start = now;
  // Offsets count from the first failure, and so does the window of 600 seconds: the last step
  // comes 401 seconds after the one before it, still less than 600, but 601 after the first, which
  // exceeds the limit.
  const struct {
    std::int64_t offset;
    const char* line;
    bool registration;
  } steps[] = {
      {0, "ReportManager - Post Report First Failure.", false},
      {100, "ReportManager - Post Report Failure.  Waiting for limit to be exceeded.", false},
      {200, "ReportManager - Post Report Failure.  Waiting for limit to be exceeded.", false},
      {601, "ReportManager - Post Report Failure limit exceeded. Triggering registration.", true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.offset);
    now = start + step.offset * kSecond;
    // With the event log removed, a line found at the end of the step was written by this step's
    // post and not by an earlier one.
    fs::remove(CoreTests::EventLogPath());
    // The report is written and posted without Run(), so the outcome hangs on the failure window
    // alone. The test therefore closes the file before the post and discards it afterwards itself.
    std::unique_ptr<ReportFile> report = ReportFile::OpenForReport(FileLocation(), 5, 5, now, true, {});
    report->WriteTarnelSiteHeader(ReportSiteFields{"lab", 1, "", "http://sites.example/lab"});
    report->WriteRelevanceChangeById(1, true);
    report->Close();
    EXPECT_EQ(manager.PostReport(nullptr, *report, connection, nullptr, 5), 0);
    report->Discard();
    EXPECT_NE(EventLog().find(step.line), std::string::npos) << EventLog();
    EXPECT_EQ(RelaySelectionTriggers::Instance().RegistrationFlag(), step.registration);
  }
  EXPECT_EQ(RelaySelectionTriggers::Instance().RegistrationReason(), TriggerReason::kReportFailureLimit);
  EXPECT_EQ(manager.State().postFailureSince, ReportState::kNoFailure) << "the window closed";
  EXPECT_EQ(ClientSettings::GetReportSequenceNumber(), 5u);
}

// The relay could take a report whose number no later start knows of: the number is noted before
// the post. A note whose place takes no write (a folder pinned there) is told once, and the
// number is held for this life: the report is posted all the same, and the next number noted
// says nothing more of it.
TEST_F(ReportPostTest, AReportWhoseNumberCannotBeNotedIsPostedWithItsNumberHeld) {
  StartRelay(kAccepted);
  PrepareDelta();
  StoredInventory::InstallLineWriter([](UText line) { LogMessage(line); });
  const std::string note = CoreTests::StorageFolder() + "/ReportSequenceNext";
  fs::remove(note);
  // A plain folder in the note's place could be renamed or removed to make room; the immutable
  // flag set below prevents that too, so the note can be neither written nor replaced.
  fs::create_directory(note);
  {
    const TestPeer::ImmutableFile pinned(note);
    ASSERT_TRUE(pinned.Made()) << "chattr +i is refused on " << note;
    EXPECT_EQ(RunReport(), 1);
    EXPECT_EQ(relay->Count(), 1);
    EXPECT_EQ(ClientSettings::GetReportSequenceNumber(), 6u);
    // The note is still pinned here, yet reserving 6 succeeds from memory. A second line about it
    // would show in the count below.
    EXPECT_TRUE(ClientSettings::ReserveReportSequenceNumber(6));
  }
  StoredInventory::InstallLineWriter(nullptr);
  fs::remove(note);
  const std::string told = note + " cannot be written (Operation not permitted): the agent holds the next report "
                                  "number in memory and goes on.";
  std::size_t count = 0;
  for (const std::string& line : LogEntries()) count += line == told;
  EXPECT_EQ(count, 1u) << ::testing::PrintToString(LogEntries());
}

// The report file's mode changes after it was written, before its post opens it (as the relay's
// address is asked for): the agent may no longer open it by its name, and the report goes from a
// copy read through the descriptor it holds, once.
TEST_F(ReportPostTest, AReportFileTheAgentMayNoLongerOpenGoesFromItsCopy) {
  StartRelay(kAccepted);
  PrepareDelta();
  const std::string file = CoreTests::StorageFolder() + "/__report";
  const std::string url = relay->Url();
  ReportManager::Instance().Material().postTarget = [file, url] {
    ::chmod(file.c_str(), 0);
    return url;
  };
  // Root opens a file of mode 0 all the same, so the run takes place without that override; with
  // it the copy would not be needed. The sequence number is read inside the call too, and a string
  // brings the outcome out.
  const std::string answer = TestPeer::AnswerWithoutPermissionOverride([&]() -> std::string {
    const std::uint8_t posted = RunReport();
    return posted == 1 && ClientSettings::GetReportSequenceNumber() == 6u ? "posted" : "not posted";
  });
  ASSERT_EQ(answer, "posted") << EventLog();
  ASSERT_EQ(relay->Count(), 1) << "posted once";
  relay->Body(0, scratch + "/posted");
  const std::string body = CoreTests::ReadFile(scratch + "/posted");
  EXPECT_NE(body.find("SiteName: lab\r\n"), std::string::npos) << body;
  EXPECT_NE(body.find("7: done\r\n"), std::string::npos) << body;
  // A report ends with a line of three equals signs; with the line break they are the last five
  // bytes, so a copy cut short fails here.
  EXPECT_EQ(body.substr(body.size() - 5), "===\r\n") << "the whole report";
}

TEST_F(ReportPostTest, AReportWithNothingWrittenIsNotPosted) {
  StartRelay(kAccepted);
  ReportManager& manager = ReportManager::Instance();
  // Both calls ask for a report although no item was added and no result written. The fragment is
  // removed as well, and fs::remove accepts that there may be none.
  manager.MarkActionStateDirty();
  manager.RequestImmediateReport();
  fs::remove(ActionFolder() + "/__0.usd");
  EXPECT_EQ(RunReport(), 0);
  EXPECT_EQ(relay->Count(), 0);
  EXPECT_NE(EventLog().find("Not sending report because nothing changed on client."), std::string::npos);
  // The request counts as dealt with though nothing went out, and number 5 stays free for the next
  // report.
  EXPECT_FALSE(manager.IsReportPending());
  EXPECT_EQ(ClientSettings::GetReportSequenceNumber(), 5u);
}

// The lines the door says while it lives.
class DoorLines {
 public:
  // The list outlives the object, so lines of an earlier DoorLines are dropped first. Keep one
  // object alive at a time: a second would empty the first one's lines, and its destructor would
  // take the writer away from both.
  DoorLines() {
    Heard().clear();
    StoredInventory::InstallLineWriter(Hear);
  }
  ~DoorLines() { StoredInventory::InstallLineWriter(nullptr); }
  std::size_t Naming(const std::string& text) const {
    std::size_t count = 0;
    for (const std::string& line : Heard()) count += line.find(text) != std::string::npos;
    return count;
  }

 private:
  static std::vector<std::string>& Heard() {
    static std::vector<std::string> lines;
    return lines;
  }
  static void Hear(UText line) { Heard().push_back(line.ToStdString()); }
};

// A site's deleted list that cannot be removed once a report carried it (made immutable) is not
// sent again with every report while it stands as it was; a line changed in it goes again.
TEST_F(ReportPostTest, ADeletedListThatStaysIsNotSentAgainWhileItStandsUnchanged) {
  const DoorLines lines;
  StartRelay(kAccepted);
  const std::string deleted = ClientDirectories::SiteDeletedLocation(UText("lab")).NativePath();
  CoreTests::WriteFile(deleted, "-55\r\n");
  {
    const TestPeer::ImmutableFile pinned(deleted);
    ASSERT_TRUE(pinned.Made());
    ReportManager::Instance().RequestImmediateReport();
    EXPECT_EQ(RunReport(), 1) << EventLog();
    ASSERT_EQ(relay->Count(), 1);
    relay->Body(0, scratch + "/posted");
    EXPECT_NE(CoreTests::ReadFile(scratch + "/posted").find("-55\r\n"), std::string::npos);
    // These requests find nothing new: the list is the one already sent, so Run gives 0 and the
    // relay still counts one post.
    for (int again = 0; again < 3; ++again) {
      ReportManager::Instance().RequestImmediateReport();
      EXPECT_EQ(RunReport(), 0);
    }
    EXPECT_EQ(relay->Count(), 1) << "the list went again";
  }
  // Between the two pins the file can be written again. With the second line, !56, it no longer
  // matches what was sent, and one more report goes out.
  CoreTests::WriteFile(deleted, "-55\r\n!56\r\n");
  {
    const TestPeer::ImmutableFile pinned(deleted);
    ASSERT_TRUE(pinned.Made());
    ReportManager::Instance().RequestImmediateReport();
    EXPECT_EQ(RunReport(), 1) << EventLog();
    ASSERT_EQ(relay->Count(), 2);
  }
  // Five runs met a pinned list, one, three and one, yet the door spoke once. Both counts are 1,
  // so the single line naming the file is the one that says it cannot be written.
  EXPECT_EQ(lines.Naming(deleted), 1u);
  EXPECT_EQ(lines.Naming(deleted + " cannot be written ("), 1u);
}

// Another thing in the deleted list's place (a folder, a FIFO) goes aside with one line and the
// report still goes out, without it.
TEST_F(ReportPostTest, ADeletedListOfAnotherKindGoesAsideAndTheReportGoesOut) {
  const DoorLines lines;
  StartRelay(kAccepted);
  const std::string deleted = ClientDirectories::SiteDeletedLocation(UText("lab")).NativePath();
  for (const bool fifo : {false, true}) {
    // A plain open of a FIFO for reading waits for a writer, and none comes here, so treating it
    // as a file would hang the run.
    if (fifo)
      ASSERT_EQ(::mkfifo(deleted.c_str(), 0600), 0);
    else
      fs::create_directories(deleted + "/inside");
    // New file names and ids, 200 and then 300, give each pass something to tell; with nothing
    // changed no report would be sent.
    AddItems(*site, fifo ? "lab2.fxf" : "lab1.fxf", 1, fifo ? 300 : 200);
    ReportManager::Instance().RequestImmediateReport();
    EXPECT_EQ(RunReport(), 1) << EventLog();
    // symlink_status looks at the entry itself, so even a dangling link left in this place would
    // count as still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(deleted))) << fifo;
    fs::remove_all(deleted + ".bak");
  }
  EXPECT_EQ(relay->Count(), 2);
  for (const std::string& entry : LogEntries())
    EXPECT_EQ(entry.find("Error building or posting report"), std::string::npos) << entry;
  // Two passes, two lines: equal counts show that both lines naming the place tell of the move.
  EXPECT_EQ(lines.Naming(deleted), 2u);
  EXPECT_EQ(lines.Naming(deleted + " was no regular file: moved aside to "), 2u);
}

}  // namespace
