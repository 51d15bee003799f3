// The local compliance API end to end: a python3 requester writes its requests into the request
// folder under the test root and waits for the answers of the real watcher thread, while the
// test plays the main thread's api phase; answers are read back with xmllint --xpath.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "agent/client_api_manager.h"
#include "agent/client_api_thread.h"
#include "agent/compliance_files.h"
#include "agent/core/control_manager.h"
#include "agent/core/tests/core_test_support.h"
#include "platform/files/storage_locations.h"
#include "query/eval_context.h"
#include "sites/content/message_file.h"
#include "sites/site.h"
#include "testsupport/immutable_file.h"
#include "testsupport/peer.h"

namespace {

using CoreTests::ReadFile;
using CoreTests::Root;
using CoreTests::WriteFile;

// Tests the compliance request and response files through two fixtures. One runs the watcher on a
// thread of its own, lets a python3 child write requests and read answers, and calls the manager's
// passes from the test thread; an Open is therefore just acknowledged at first, and a later
// Progress brings the outcome once passes have run. The other starts no thread: it plants request
// files and calls Poll or the ComplianceFiles routines directly. Both use the same folders and
// stop flag, so their SetUp deletes leftover request and response files.
const char* const kRequester = R"(import os, sys, time
request_dir, response_dir, body, wait = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
request = os.path.join(request_dir, 'request.xml')
response = os.path.join(response_dir, 'response.xml')
temporary = os.path.join(request_dir, 'requestTemp.xml')
with open(temporary, 'w') as f:
    f.write(body)
os.rename(temporary, request)
deadline = time.time() + wait
while time.time() < deadline:
    # The watcher removes the old answer before it takes the request.
    if not os.path.lexists(request) and os.path.exists(response):
        sys.stdout.write(open(response).read())
        sys.exit(0)
    time.sleep(0.005)
sys.exit(3)
)";

// Spelled out from the test root, while the agent's side gets its location from
// CoreTests::StorageFolder(). The two must name the same place, or the requester waits in a folder
// the watcher does not serve.
std::string RequestFolder() { return Root() + "/var/opt/TVKClient/RequestDir"; }
std::string ResponseFolder() { return Root() + "/var/opt/TVKClient/ResponseDir"; }

// The values go in as they are, without escaping, and Ask puts the whole body between single
// quotes for the shell. Callers must therefore pass text free of markup characters and
// apostrophes.
std::string OpenBody(const std::string& url, const std::string& document, unsigned flags) {
  return "<?xml version=\"1.0\"?><TVKClientComplianceRequest Version=\"1.0\"><RequestType>Open</RequestType>"
         "<RequestURL>" + url + "</RequestURL><RequestDOC>" + document + "</RequestDOC><RequestFlags>" +
         std::to_string(flags) + "</RequestFlags></TVKClientComplianceRequest>";
}
const std::string kProgressBody =
    "<?xml version=\"1.0\"?><TVKClientComplianceRequest><RequestType>Progress</RequestType>"
    "</TVKClientComplianceRequest>";
// Sent without an XML declaration or a Version attribute, so the Close test also shows that a
// request lacking both is answered.
const std::string kCloseBody =
    "<TVKClientComplianceRequest><RequestType>Close</RequestType></TVKClientComplianceRequest>";

// The value of an XPath expression over a response.
std::string XPath(const std::string& document, const std::string& expression) {
  // Error output is joined to the value, so a response xmllint cannot parse shows its message in
  // the failed comparison instead of an empty string. The expression stands in single quotes for
  // the shell, which is why the tests quote strings inside it with double quotes.
  return TestPeer::TrimTrailingNewlines(TestPeer::RunWithStdin("xmllint --xpath '" + expression + "' - 2>&1", document));
}

// The expression becomes XML text unescaped, so callers write markup characters as references, as
// in a&lt;b&amp;c. The description is built from the designator: "three" gives "about three",
// which a test looks for.
std::string Item(const std::string& designator, const std::string& expression) {
  return "<ComplianceItem><Designator>" + designator + "</Designator><Expression>" + expression +
         "</Expression><Description>about " + designator + "</Description><Comment>c</Comment>"
         "<QuickEval>true</QuickEval></ComplianceItem>";
}

// The leading element is long, so the items lie beyond the agent's first chunk of the file.
std::string Document(const std::string& items) {
  return "<?xml version=\"1.0\"?><TVKClientComplianceDocument Version=\"1.0\"><Other>" + std::string(5000, 'x') +
         "</Other>" + items + "</TVKClientComplianceDocument>";
}

// Written by the test thread and read on the watcher's thread, hence atomic. The watcher is given
// the address of a free function, so the flag lives at file scope and not in the fixture.
std::atomic<bool> stopFlag{false};
bool Stopping() { return stopFlag.load(); }

class ComplianceApi : public testing::Test {
 protected:
  // Runs once for the suite: the site, the folders and the requester script stay in place between
  // tests, so a test that changes the site must put it back.
  static void SetUpTestSuite() {
    StorageLocations::SetStorageLocation(FileLocation(UText(CoreTests::StorageFolder())));
    std::filesystem::create_directories(ResponseFolder());
    std::filesystem::create_directories(CoreTests::DataFolder());
    WriteFile(Root() + "/requester.py", kRequester);
    // The site's name is given here in its percent-encoded form, while requests ask for "Lab
    // Site". The tests rely on the lookup treating the two as the same name.
    site = NewSite(SiteDescriptor(), UText("http://relay.example:52311/cgi-bin/gather?Lab"), UText("Lab%20Site"),
                   UText());
    // Leaves the function when no site was made, so the next line never dereferences null.
    ASSERT_NE(site, nullptr);
    std::filesystem::create_directories(site->SiteFolder().NativePath() + "/__Compliance");
  }

  // The files are cleared and the flag is lowered before the thread starts. A request left by an
  // earlier test could otherwise be taken as this test's first, and the flag is still true from
  // the previous TearDown. The response folder is made again because one test removes it.
  void SetUp() override {
    std::filesystem::create_directories(ResponseFolder());
    ComplianceFiles::DeleteRequestFile();
    ComplianceFiles::DeleteResponseFile();
    stopFlag = false;
    watcher = std::make_unique<ClientAPIThread>(5, &Stopping);
    runner = std::thread([this] { watcher->Run(); });
  }
  // The flag must be raised before the join, which would otherwise wait for a loop that was never
  // told to end. The join has to happen here, before the members are destroyed: the thread works
  // on *watcher, and destroying a joinable std::thread terminates the process.
  void TearDown() override {
    stopFlag = true;
    runner.join();
  }

  // One request through the python requester; the answer, or "" when none came in `wait` s.
  static std::string Ask(const std::string& body, double wait = 20) {
    // The body is one single-quoted shell word, and the wait is handed over as text that the
    // script turns into a float.
    int status = 0;
    const std::string answer = TestPeer::Run("python3 " + Root() + "/requester.py " + RequestFolder() + " " +
                                             ResponseFolder() + " '" + body + "' " + std::to_string(wait),
                                         &status);
    // The script exits with 3 when its deadline passes, and a python3 that fails by itself also
    // ends non-zero. Both become "", so callers see no difference between them.
    return status == 0 ? answer : std::string();
  }

  // The main thread's passes until the request is finished.
  void Pump(std::int64_t budget = 100000) {
    // The check follows the pass, so at least one pass is made. Both conditions are needed: after
    // an acknowledged Open the request is pending in the watcher while the manager has not yet
    // begun, and later the manager can be at work with nothing pending. The 10000 passes with
    // their sleeps give a request at least ten seconds.
    for (int pass = 0; pass < 10000; ++pass) {
      manager.HandleComplianceRequest(*watcher, budget);
      if (!manager.InProgress() && !watcher->RequestPending()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Ends Pump alone; the calling test goes on to its own checks, which then fail as well.
    FAIL() << "the request never ended";
  }

  // Open, the main thread's work, then the Progress answer.
  std::string Run(const std::string& document, unsigned flags = 0, const std::string& url = "Lab Site") {
    // The acknowledgement must be waited for before Pump. Without it the first pass could find
    // nothing pending and nothing in progress, and Pump would return before the watcher had even
    // taken the request. EXPECT is used because ASSERT cannot return from a function that yields a
    // string.
    const std::string ack = Ask(OpenBody(url, document, flags));
    EXPECT_EQ(XPath(ack, "string(/TVKClientComplianceResponse/ResponseType)"), "Open");
    Pump();
    return Ask(kProgressBody);
  }

  static void PutDocument(const std::string& name, const std::string& bytes) {
    WriteFile(site->SiteFolder().NativePath() + "/__Compliance/" + name, bytes);
  }

  static Site* site;
  EvalContext context;
  // Declared after the context it is built from, since members are initialised in the order of
  // their declaration.
  ClientAPIManager manager{context};
  std::unique_ptr<ClientAPIThread> watcher;
  std::thread runner;
};

Site* ComplianceApi::site = nullptr;

TEST_F(ComplianceApi, OpenIsAcknowledgedByTypeAlone) {
  // Planted so that an answer left standing would be noticed: a requester that read "old" would
  // fail the XPath checks below.
  WriteFile(ResponseFolder() + "/response.xml", "old");
  // No document of this name is put in place, and the Open is still acknowledged, because the
  // watcher does not look for the document. That happens in the manager's passes, and as none runs
  // here, the request is still pending at the end.
  const std::string ack = Ask(OpenBody("Lab Site", "none.xml", 0));
  EXPECT_EQ(XPath(ack, "name(/*)"), "TVKClientComplianceResponse");
  EXPECT_EQ(XPath(ack, "string(/*/@Version)"), "1.0");
  EXPECT_EQ(XPath(ack, "string(/*/@Encoding)"), "UTF-8");
  EXPECT_EQ(XPath(ack, "count(/*/*)"), "1");
  EXPECT_EQ(XPath(ack, "string(/*/ResponseType)"), "Open");
  EXPECT_FALSE(std::filesystem::exists(RequestFolder() + "/request.xml"));
  EXPECT_TRUE(watcher->RequestPending());
}

// The watcher answers this without any pass of the manager. State 3 is also what a requester sees
// while items are being evaluated, so "nothing opened" and "still working" look alike from
// outside.
TEST_F(ComplianceApi, ProgressBeforeAnyOpenIsWorkingAtZero) {
  const std::string answer = Ask(kProgressBody);
  EXPECT_EQ(XPath(answer, "string(/*/ResponseType)"), "Progress");
  EXPECT_EQ(XPath(answer, "string(/*/ResponseProgressState)"), "3");
  EXPECT_EQ(XPath(answer, "string(/*/ResponseProgressError)"), "0");
  EXPECT_EQ(XPath(answer, "string(/*/ResponseProgressPercent)"), "0");
  EXPECT_EQ(XPath(answer, "count(/*/ResponseItem)"), "0");
}

TEST_F(ComplianceApi, EveryValueIsOneRecordAndResultsAreFetchedOnce) {
  // One record per value: "three" gives records 1 to 3, "marks" record 4, "none" no record and
  // "bad" record 5, an error, which makes five. The element NotAnItem holds an expression too but
  // is passed over because of its name.
  PutDocument("values.xml", Document(Item("three", "(1;2;3)") + Item("marks", "\"a&lt;b&amp;c\"") +
                                     "<NotAnItem><Expression>1</Expression></NotAnItem>" + Item("none", "nothing") +
                                     Item("bad", "(1 +")));
  const std::string answer = Run("values.xml");
  EXPECT_EQ(XPath(answer, "string(/*/ResponseProgressState)"), "1");
  EXPECT_EQ(XPath(answer, "string(/*/ResponseProgressError)"), "0");
  EXPECT_EQ(XPath(answer, "count(/*/ResponseItem)"), "5");
  EXPECT_EQ(XPath(answer, "count(/*/ResponseItem[Designator=\"three\"])"), "3");
  EXPECT_EQ(XPath(answer, "string(/*/ResponseItem[3]/Result)"), "3");
  EXPECT_EQ(XPath(answer, "string(/*/ResponseItem[1]/ResultType)"), "integer");
  EXPECT_EQ(XPath(answer, "string(/*/ResponseItem[2]/Description)"), "about three");
  EXPECT_EQ(XPath(answer, "string(/*/ResponseItem[2]/Comment)"), "c");
  // A record passes when its time equals itself read as a number. Text that is not a number
  // becomes NaN, which equals nothing, so a count of 5 means that every record has a numeric time.
  EXPECT_EQ(XPath(answer, "count(/*/ResponseItem[EvaluationTime=number(EvaluationTime)])"), "5");
  EXPECT_EQ(XPath(answer, "string(/*/ResponseItem[4]/Result)"), "a<b&c");
  // XPath returns the decoded text, so the escaping has to be looked for in the bytes of the file.
  EXPECT_NE(answer.find("a&lt;b&amp;c"), std::string::npos);
  // "nothing" has no values, so no record.
  EXPECT_EQ(XPath(answer, "string(/*/ResponseItem[5]/ResultType)"), "<error>");
  EXPECT_EQ(XPath(answer, "starts-with(/*/ResponseItem[5]/Result, \"Error: \")"), "true");

  // The answer above carried the results away. With no pass in between, the state is back to what
  // it is before any Open.
  const std::string again = Ask(kProgressBody);
  EXPECT_EQ(XPath(again, "string(/*/ResponseProgressState)"), "3");
  EXPECT_EQ(XPath(again, "string(/*/ResponseProgressPercent)"), "0");
}

TEST_F(ComplianceApi, FailuresReachTheRequesterAsTheirCodes) {
  PutDocument("broken.xml", "<TVKClientComplianceDocument><ComplianceItem>");
  PutDocument("other.xml", "<SomethingElse></SomethingElse>");
  PutDocument("empty.xml", "");
  // A valid document one level above __Compliance. If the name "../outside.xml" were followed, the
  // request would succeed, so the -14 below comes from the name and not from a missing or faulty
  // file.
  WriteFile(site->SiteFolder().NativePath() + "/outside.xml", Document(Item("x", "1")));
  struct Case {
    const char* url;
    const char* document;
    const char* code;
  } cases[] = {
      {"No Such Site", "values.xml", "-13"},   {"Lab Site", "missing.xml", "-14"},
      {"Lab Site", "../outside.xml", "-14"},  {"Lab Site", "..", "-14"},
      {"Lab Site", "", "-14"},               {"Lab Site", "broken.xml", "-10"},
      {"Lab Site", "other.xml", "-12"},       {"Lab Site", "empty.xml", "-11"},
  };
  for (const Case& c : cases) {
    // The cases run one after another on the same manager, so each also shows that a failed
    // request leaves room for the next. State 2 marks the failure and the negative code its kind:
    // a truncated document gives -10, a different root -12, no bytes at all -11.
    const std::string answer = Run(c.document, 0, c.url);
    EXPECT_EQ(XPath(answer, "string(/*/ResponseProgressState)"), "2") << c.document;
    EXPECT_EQ(XPath(answer, "string(/*/ResponseProgressError)"), c.code) << c.url << " " << c.document;
  }
}

TEST_F(ComplianceApi, ContentNotYetListedEndsTheRequestAsChangingConditions) {
  PutDocument("values.xml", Document(Item("one", "1")));
  auto* pending = new MessageFile(*site, FileLocation(site->SiteFolder(), UText("pending.fxf")), "pending.fxf", 0, 0,
                                  false);
  // The site owns the item from here on; the raw pointer is kept just to mark it and to drop it
  // later.
  site->AdoptItem(std::unique_ptr<ContentItem>(pending));
  pending->SetUnlisted(true);
  const std::string answer = Run("values.xml");
  // Dropped before the checks, because the site is shared by the suite and an item left unlisted
  // would end later requests with -22 too.
  site->DropItem(pending);
  EXPECT_EQ(XPath(answer, "string(/*/ResponseProgressState)"), "2");
  EXPECT_EQ(XPath(answer, "string(/*/ResponseProgressError)"), "-22");
}

TEST_F(ComplianceApi, PreparationStepsShowTheirProgress) {
  PutDocument("slow.xml", Document(Item("a", "1") + Item("b", "2")));
  ControlManager& control = ControlManager::Instance();
  // The answer is not checked but has to be awaited, or the first pass could come before the
  // watcher holds the request. With flags 3 the request waits first for a gather and then for an
  // evaluation before it reaches its items.
  Ask(OpenBody("Lab Site", "slow.xml", 3));
  manager.HandleComplianceRequest(*watcher, 100000);
  EXPECT_TRUE(control.gatherRequests[0].load());
  EXPECT_TRUE(manager.WantsFastEvaluation());
  // The gather flag raised by the first pass is still set, so this pass moves nothing and the
  // percentage stays at 0.
  manager.HandleComplianceRequest(*watcher, 100000);
  EXPECT_EQ(XPath(Ask(kProgressBody), "string(/*/ResponseProgressPercent)"), "0");
  // The gather of all sites is done.
  control.gatherRequests[0] = false;
  manager.HandleComplianceRequest(*watcher, 100000);
  EXPECT_EQ(XPath(Ask(kProgressBody), "string(/*/ResponseProgressPercent)"), "20");
  // Reports the evaluation the request is waiting for. The next pass goes on to the items, and the
  // percentage rises from 20 to 60 although neither item has been evaluated.
  manager.NotifyEvaluationComplete();
  // No time left for items in this pass.
  manager.HandleComplianceRequest(*watcher, -1);
  // Asking while the work goes on takes nothing away: the final answer still holds both items.
  const std::string working = Ask(kProgressBody);
  EXPECT_EQ(XPath(working, "string(/*/ResponseProgressState)"), "3");
  EXPECT_EQ(XPath(working, "string(/*/ResponseProgressPercent)"), "60");
  Pump();
  const std::string done = Ask(kProgressBody);
  EXPECT_EQ(XPath(done, "string(/*/ResponseProgressState)"), "1");
  EXPECT_EQ(XPath(done, "count(/*/ResponseItem)"), "2");
}

TEST_F(ComplianceApi, CloseAbandonsTheRequest) {
  PutDocument("two.xml", Document(Item("a", "1") + Item("b", "2")));
  Ask(OpenBody("Lab Site", "two.xml", 0));
  // One pass hands the request from the watcher to the manager, so that the Close meets work
  // already begun.
  manager.HandleComplianceRequest(*watcher, 100000);
  EXPECT_TRUE(manager.InProgress());
  EXPECT_EQ(XPath(Ask(kCloseBody), "string(/*/ResponseType)"), "Close");
  // The watcher answers the Close on its own thread, but the manager meets the watcher in its
  // passes, so the work is given up here and not at the moment of the answer.
  Pump();
  EXPECT_FALSE(manager.InProgress());
  EXPECT_EQ(XPath(Ask(kProgressBody), "string(/*/ResponseProgressState)"), "3");
}

TEST_F(ComplianceApi, ItemModePublishesAnEmptyResultOnceTheIdIsTaken) {
  // With flags 8 the document field carries an id instead of a file name. Spaces in it are
  // dropped, so " 4 2" comes back from TakeSignal as 42.
  Ask(OpenBody("Lab Site", " 4 2", 8));
  manager.HandleComplianceRequest(*watcher, 100000);
  manager.HandleComplianceRequest(*watcher, 100000);
  EXPECT_EQ(XPath(Ask(kProgressBody), "string(/*/ResponseProgressPercent)"), "50");
  // The test stands in for the reader of the id. The request waits at 50 percent until the id has
  // been taken, so this has to come before Pump.
  EXPECT_EQ(manager.TakeSignal(), 42u);
  Pump();
  const std::string done = Ask(kProgressBody);
  EXPECT_EQ(XPath(done, "string(/*/ResponseProgressState)"), "1");
  EXPECT_EQ(XPath(done, "count(/*/ResponseItem)"), "0");
}

TEST_F(ComplianceApi, ResultsOutliveAFailedWrite) {
  PutDocument("one.xml", Document(Item("one", "1")));
  Ask(OpenBody("Lab Site", "one.xml", 0));
  Pump();
  std::filesystem::remove_all(ResponseFolder());
  // No answer can come without a folder to hold it, so the wait is cut to 1.5 s instead of the
  // usual 20.
  EXPECT_EQ(Ask(kProgressBody, 1.5), "");
  // The watcher took the request and could not answer.
  EXPECT_FALSE(std::filesystem::exists(RequestFolder() + "/request.xml"));
  std::filesystem::create_directories(ResponseFolder());
  // Results are given up once an answer has been written, not once it has been asked for, so the
  // record is still there after the attempt that failed.
  const std::string answer = Ask(kProgressBody);
  EXPECT_EQ(XPath(answer, "string(/*/ResponseProgressState)"), "1");
  EXPECT_EQ(XPath(answer, "string(/*/ResponseItem/Designator)"), "one");
}

// The checks of what the watcher refuses run one poll at a time.
class ComplianceRequestFiles : public testing::Test {
 protected:
  void SetUp() override {
    StorageLocations::SetStorageLocation(FileLocation(UText(CoreTests::StorageFolder())));
    std::filesystem::create_directories(ResponseFolder());
    ComplianceFiles::DeleteRequestFile();
    ComplianceFiles::DeleteResponseFile();
  }
  std::string Request() { return RequestFolder() + "/request.xml"; }
  // No thread runs in this fixture: tests call Poll themselves and can check its effects as soon
  // as it returns. The stop flag may still be true from an earlier ComplianceApi test.
  ClientAPIThread watcher{5, &Stopping};
};

TEST_F(ComplianceRequestFiles, RequestsThatAreNotTakenStay) {
  // The link leads to a valid Open, so a refusal can only be due to the link itself and not to the
  // content.
  const std::string elsewhere = Root() + "/planted.xml";
  WriteFile(elsewhere, OpenBody("Lab Site", "x.xml", 0));
  struct Case {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a link", [&] { ASSERT_EQ(::symlink(elsewhere.c_str(), Request().c_str()), 0); }},
      {"another owner", [&] {
         WriteFile(Request(), OpenBody("Lab Site", "x.xml", 0));
         // The content is again a valid Open, leaving the owner as the reason for the refusal.
         // Giving a file away needs root's rights.
         ASSERT_EQ(::chown(Request().c_str(), 1234, 1234), 0);
       }},
      {"another root", [&] { WriteFile(Request(), "<TVKClientComplianceResponse/>"); }},
      {"not complete", [&] { WriteFile(Request(), "<TVKClientComplianceRequest><RequestType>Open"); }},
      {"flags not a number", [&] {
         WriteFile(Request(), "<TVKClientComplianceRequest><RequestType>Open</RequestType>"
                              "<RequestFlags>x</RequestFlags></TVKClientComplianceRequest>");
       }},
  };
  for (const Case& c : cases) {
    // A failed ASSERT inside make() leaves just the lambda, so the loop still polls and reports
    // this case by its name.
    c.make();
    watcher.Poll();
    EXPECT_TRUE(std::filesystem::is_symlink(Request()) || std::filesystem::exists(Request())) << c.what;
    EXPECT_FALSE(std::filesystem::exists(ResponseFolder() + "/response.xml")) << c.what;
    EXPECT_FALSE(watcher.RequestPending()) << c.what;
    ::unlink(Request().c_str());
  }
}

TEST_F(ComplianceRequestFiles, RequestTypesAreReadAsWritten) {
  // Types are matched by case, so "open" is read as Progress, as is a request without a type. Of
  // repeated elements the last one counts, but an unknown type does not replace a known one:
  // Close, Open, x gives Open, and URLs a, b give b. The URL stays empty for requests that are not
  // an Open.
  struct Case {
    const char* children;
    ComplianceRequestType type;
    const char* url;
    std::uint32_t flags;
  } cases[] = {
      {"<RequestType>open</RequestType><RequestURL>u</RequestURL>", ComplianceRequestType::Progress, "", 0},
      {"<RequestType>Close</RequestType><RequestType>Open</RequestType><RequestType>x</RequestType>"
       "<RequestURL>a</RequestURL><RequestURL>b</RequestURL><RequestFlags>4294967295</RequestFlags>",
       ComplianceRequestType::Open, "b", 4294967295u},
      {"<RequestType>Close</RequestType><RequestURL>u</RequestURL>", ComplianceRequestType::Close, "", 0},
      {"", ComplianceRequestType::Progress, "", 0},
  };
  for (const Case& c : cases) {
    WriteFile(Request(), std::string("<TVKClientComplianceRequest>") + c.children + "</TVKClientComplianceRequest>");
    ComplianceRequest request;
    ASSERT_TRUE(ComplianceFiles::ReadRequestFile(request)) << c.children;
    EXPECT_EQ(request.type, c.type) << c.children;
    EXPECT_EQ(request.url, c.url) << c.children;
    EXPECT_EQ(request.flags, c.flags) << c.children;
  }
  // This is 2^32, one more than the largest 32-bit value accepted above. It must throw and not
  // wrap round to 0.
  WriteFile(Request(), "<TVKClientComplianceRequest><RequestFlags>4294967296</RequestFlags></TVKClientComplianceRequest>");
  ComplianceRequest request;
  EXPECT_ANY_THROW(ComplianceFiles::ReadRequestFile(request));
}

TEST_F(ComplianceRequestFiles, AFailedWriteKeepsTheOldResponse) {
  const std::string response = ResponseFolder() + "/response.xml";
  const std::string temporary = ResponseFolder() + "/responseTemp.xml";
  WriteFile(response, "earlier answer");
  // A folder that takes no write: the temporary cannot be made, and the old response stays.
  {
    const TestPeer::ImmutableFile pinned(ResponseFolder());
    // The folder cannot be pinned everywhere; where that fails, this part is passed over. The pin
    // ends with the block, so the writes further down can succeed.
    if (pinned.Made()) {
      EXPECT_THROW(ComplianceFiles::WriteResponseFile(ComplianceRecordList(ComplianceRequestType::Open)),
                   ClientComplianceResponseIOWriteFailure);
      EXPECT_EQ(ReadFile(response), "earlier answer");
    }
  }
  // A folder in the temporary's place goes aside by the rule, with what it holds.
  std::filesystem::create_directories(temporary + "/held");
  ComplianceFiles::WriteResponseFile(ComplianceRecordList(ComplianceRequestType::Open));
  EXPECT_EQ(XPath(ReadFile(response), "string(/*/ResponseType)"), "Open");
  EXPECT_TRUE(std::filesystem::is_directory(temporary + ".bak/held"));
  std::filesystem::remove_all(temporary + ".bak");
  // A link planted under the temporary name is replaced, never written through.
  const std::string target = Root() + "/link-target";
  WriteFile(target, "untouched");
  ASSERT_EQ(::symlink(target.c_str(), temporary.c_str()), 0);
  ComplianceFiles::WriteResponseFile(ComplianceRecordList(ComplianceRequestType::Close));
  EXPECT_EQ(ReadFile(target), "untouched");
  // exists() follows links and the target is still there, so false means that the link itself is
  // gone.
  EXPECT_FALSE(std::filesystem::exists(temporary));
  EXPECT_EQ(XPath(ReadFile(response), "string(/*/ResponseType)"), "Close");
}

TEST_F(ComplianceRequestFiles, TheRequesterSideReadsWhatTheAgentWrites) {
  ComplianceRecordList list(ComplianceRequestType::Progress);
  list.progressState = 1;
  // The arguments go by position: the second comes back as the result, the fourth as the
  // evaluation time and the fifth as the description.
  list.AddRecord(UText("d"), UText("<&>"), UText("string"), UText("12"), UText("caf\xc3\xa9"), UText(""));
  ComplianceFiles::WriteResponseFile(list);
  // Bytes above 127 are written as one reference each, so the file is plain ASCII.
  const std::string response = ReadFile(ResponseFolder() + "/response.xml");
  // A reference stands for one byte of the UTF-8 form, not for a character: é is c3 a9 and comes
  // out as two. ReadResponseFile turns them back into the same two bytes, as the description check
  // below shows.
  EXPECT_NE(response.find("<Description>caf&#xc3;&#xa9;</Description>"), std::string::npos) << response;
  EXPECT_EQ(response.rfind("<?xml version=\"1.0\"?>\n<TVKClientComplianceResponse Version=\"1.0\" Encoding=\"UTF-8\">", 0), 0u)
      << response;
  ComplianceRecordList read;
  ComplianceFiles::ReadResponseFile(read);
  EXPECT_EQ(read.type, ComplianceRequestType::Progress);
  EXPECT_EQ(read.progressState, 1u);
  ASSERT_EQ(read.Count(), 1u);
  EXPECT_EQ(read.At(0).result, "<&>");
  EXPECT_EQ(read.At(0).evaluationTime, "12");
  EXPECT_EQ(read.At(0).description, "caf\xc3\xa9");

  ComplianceFiles::WriteRequestFile(ComplianceRequest::MakeOpen("Lab Site", "doc.xml", 9));
  EXPECT_TRUE(ComplianceFiles::RequestFileExists());
  const std::string written = ReadFile(Request());
  EXPECT_EQ(XPath(written, "string(/*/RequestFlags)"), "9");
  EXPECT_EQ(XPath(written, "string(/*/RequestURL)"), "Lab Site");
  // A request longer than the reading chunk is read whole.
  const std::string longName(5000, 'n');
  ComplianceFiles::WriteRequestFile(ComplianceRequest::MakeOpen(longName, "doc.xml", 9));
  ComplianceRequest request;
  ASSERT_TRUE(ComplianceFiles::ReadRequestFile(request));
  EXPECT_EQ(request.url, longName);
  EXPECT_EQ(request.document, "doc.xml");
  EXPECT_EQ(request.flags, 9u);
  struct stat status {};
  ASSERT_EQ(::stat(RequestFolder().c_str(), &status), 0);
  // The mask drops the file type but keeps the set-id and sticky bits, so equality with 0755 rules
  // those out too.
  EXPECT_EQ(status.st_mode & 07777, 0755u);
}

}  // namespace
