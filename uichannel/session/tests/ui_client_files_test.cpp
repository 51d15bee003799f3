// The UI cache folder prepared from fixture support and reference trees, the file-name filters,
// and the dashboard pages' relevance checked against evalq's answers for the same expressions.
#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "agent/context/vantor_context.h"
#include "agent/core/control_manager.h"
#include "platform/files/undecodable_names.h"
#include "platform/tests/told_lines.h"
#include "platform/files/storage_locations.h"
#include "settings/tests/process_root.h"
#include "testsupport/peer.h"
#include "uichannel/messages/ui_message_queue.h"
#include "uichannel/session/dashboard_pages.h"
#include "uichannel/session/ui_client_files.h"
#include "uichannel/session/ui_session.h"
#include "xml/mime/relevance_strings.h"
#include "xml/processing_instruction_receiver.h"

namespace {

namespace fs = std::filesystem;

// A missing file reads as empty text, so comparing with non-empty text also checks that the file
// exists.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Makes the parent folders and replaces an existing file. The stream is a temporary, so the text
// is on disk when the statement ends.
void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The storage and library folders of the whole test binary, below its private root.
const fs::path& Storage() {
  // Set once for the process: the tests share these folders, and files one test leaves are seen by
  // the next unless it removes them.
  static const fs::path storage = [] {
    const fs::path folder = fs::path(ProcessRoot()) / "var/opt/TVKClient";
    fs::create_directories(folder);
    fs::create_directories(fs::path(ProcessRoot()) / "opt/TVKClient/lib");
    StorageLocations::SetStorageLocation(FileLocation(folder.string()));
    StorageLocations::SetLibLocation(FileLocation((fs::path(ProcessRoot()) / "opt/TVKClient/lib").string()));
    StorageLocations::SetExecutableLocation(FileLocation((fs::path(ProcessRoot()) / "opt/TVKClient/bin/TVKClient").string()));
    return folder;
  }();
  return storage;
}
fs::path Cache() {
  // The storage location must be set before the cache folder is asked for.
  Storage();
  return StorageLocations::UICacheFolder().NativePath();
}
fs::path Reference() { return fs::path(ProcessRoot()) / "opt/TVKClient/lib/Reference"; }

// evalq's answers for `(expression) as html`, as the page shows them: results back to back, a
// failure as "&lt;message&gt;" with the message escaped.
std::string EvalqPage(const std::string& expression) {
  const fs::path root = fs::path(ProcessRoot()) / "evalq";
  fs::create_directories(root);
  // The parentheses make "as html" apply to the whole expression, not just to its last operand.
  WriteFile(root / "q.txt", "Q: (" + expression + ") as html\n");
  const std::string out =
      TestPeer::Run("cd '" + root.string() + "' && TVK_ROOT='" + root.string() + "' '" TVK_EVALQ "' q.txt 2>/dev/null");
  std::string page;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // A prefix at position 0 marks an answer or an error, and the text starts at byte 3: "A: x"
    // adds "x". Two answers, "A: x" and "A: y", give "xy" with nothing between them. Other lines
    // are skipped.
    if (line.rfind("A: ", 0) == 0) page += line.substr(3);
    if (line.rfind("E: ", 0) == 0) page += "&lt;" + EscapeHTML(UText(line.substr(3))) + "&gt;";
  }
  return page;
}

TEST(UIFileNames, WhatEntersTheCacheAndWhatAClientIsHanded) {
  // The columns differ where a page has a source and an evaluated form: "_dashboard.html" enters
  // the cache but is not handed out, while "_currentDashboard.html" is handed out but not taken
  // in. Case matters: "_Brand.xlat" is no brand file for the cache. An offer's page is neither.
  const struct {
    const char* name;
    bool uiFile, supportFile;
  } cases[] = {
      {"report.html", true, true},          {"_clientui.ico", true, true},
      {"_noselection.html", true, true},    {"_dashboard.html", true, false},
      {"_technician.html", true, false},    {"_brand.xlat", true, true},
      {"_brand-de_DE.xlat", true, true},    {"_Brand.xlat", false, true},
      {"_brand.XLAT", false, true},         {"_other.png", false, true},
      {"_offer17.html", false, false},      {"_currentDashboard.html", false, true},
      {"_currentTechnician.html", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsUIFileName(UText(c.name)), c.uiFile) << c.name;
    EXPECT_EQ(IsSupportFileName(UText(c.name)), c.supportFile) << c.name;
  }
}

// The UI names its files by their text: a name the locale cannot read as text is passed over,
// with its one line, in the C locale and in a UTF-8 one.
TEST(UIFileNames, ANameThatIsNotTextIsPassedOverWithItsLine) {
  // Copied into a string, because a later setlocale call may overwrite the text the pointer names.
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  ToldLines told;
  // The same two bytes c3 a9 are refused in the C locale and read in the UTF-8 one. A lone e9
  // before a dot is not valid UTF-8, so it is refused there too.
  const struct {
    const char* locale;
    const char* name;
    const char* text;  // empty: passed over
  } cases[] = {
      {"C", "/tmp/ui/plain.html", "plain.html"},
      {"C", "/tmp/ui/caf\xc3\xa9.html", ""},
      {"C.UTF-8", "/tmp/ui/caf\xc3\xa9.html", "caf\xc3\xa9.html"},
      {"C.UTF-8", "/tmp/ui/caf\xe9.html", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.locale) + " " + c.name);
    ASSERT_NE(std::setlocale(LC_CTYPE, c.locale), nullptr);
    ToldLines::Lines().clear();
    EXPECT_EQ(UIFileTextName(c.name), c.text);
    const fs::path path(c.name);
    const std::vector<std::string> told{UndecodableNames::PassedOverText(FileLocation(path.parent_path().string()),
                                                                        UText(path.filename().string()))};
    // A name that was read leaves no line; one that was passed over leaves exactly the expected
    // line.
    EXPECT_EQ(ToldLines::Lines(), *c.text ? std::vector<std::string>() : told);
  }
  // The locale is process-wide, so later tests would otherwise run in the last one set here.
  std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(DashboardLinks, PageNamesAndCustomTabs) {
  // The prefix matches in either case and %20 becomes a space. A leading dot, a slash or an empty
  // rest makes the name not plain, and then the whole link text comes back.
  const struct {
    const char* href;
    const char* page;
  } cases[] = {
      {"CID:LOAD?PAGE=report_1.html", "report_1.html"},
      {"cid:load?page=my%20report-2.html", "my report-2.html"},
      {"cid:load?page=.hidden", "cid:load?page=.hidden"},
      {"cid:load?page=a/b.html", "cid:load?page=a/b.html"},
      {"cid:load?page=", "cid:load?page="},
      {"plain.html", "plain.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(PageNameFromHref(UText(c.href)), c.page) << c.href;
  for (const char* builtIn : {"Offers", "Progress", "Dashboard", "Technician"}) EXPECT_FALSE(IsCustomTabName(UText(builtIn)));
  EXPECT_TRUE(IsCustomTabName(UText("dashboard")));
  EXPECT_TRUE(IsCustomTabName(UText("Reports")));
}

// Gives each test a fresh agent context over the shared storage folders and an empty queue towards
// the UI.
class DashboardPages : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAgentConfiguration();
    Storage();
    ControlManager::Instance();
    // The agent's context reads the storage folders, so it is made once they are set.
    context_.emplace();
    // Messages left by an earlier test would otherwise be counted by Posted.
    UIDataList ignored;
    TheAgentToUIQueue().TakeAll(ignored);
  }
  // Empties the queue, so each call reports what came since the call before it.
  UIDataList Posted() {
    UIDataList list;
    TheAgentToUIQueue().TakeAll(list);
    return list;
  }
  std::optional<VantorContext> context_;
};

TEST_F(DashboardPages, RelevanceInstructionsShowEvalqsAnswers) {
  // An instruction with another name passes through unchanged, as does the entity before it.
  const std::string plain = "<html><body><p>no instructions &amp; <?other kept?></p></body></html>";
  EXPECT_EQ(PreprocessDashboardText(UText(plain)), plain);
  // The expressions cover several results, text that html must escape, a parse failure, a single
  // result, an empty selection and an error raised while evaluating.
  for (const std::string expression : {R"(("a<b"; "c"))", R"("x" & "y")", "1 +", R"(("only"))", R"(nothing whose (it))",
                                       R"(if true then error "<b>x</b> & 'y'" else "z")"}) {
    const std::string expected = EvalqPage(expression);
    // If evalq did not run, its output would be empty and the comparison below would prove
    // nothing.
    ASSERT_FALSE(expected.empty()) << "evalq answered nothing for " << expression;
    EXPECT_EQ(PreprocessDashboardText(UText("<p><?Relevance (" + expression + ")?></p>")), "<p>" + expected + "</p>")
        << expression;
    // The instruction's name is found in capitals as well, and an instruction can be the whole
    // page.
    EXPECT_EQ(PreprocessDashboardText(UText("<?RELEVANCE (" + expression + ")?>")), expected) << expression;
  }
  // A page that ends inside an instruction is an error; its text is not passed on as it stands.
  EXPECT_THROW(PreprocessDashboardText(UText("<p><?relevance \"open\"")), UnclosedProcessingInstruction);
  // An error text is written as HTML, as the answers are.
  EXPECT_EQ(PreprocessDashboardText(UText("<p><?relevance (1; 2) as version?></p>")),
            "<p>&lt;The operator &quot;version&quot; is not defined.&gt;</p>");
}

TEST_F(DashboardPages, PageRequestsReadTheCacheOrTheTabsFolder) {
  // Two pages of the same name with different answers show which folder was read.
  WriteFile(Cache() / "report_1.html", "<p><?relevance \"top\"?></p>");
  WriteFile(Cache() / "Reports/report_1.html", "<p><?relevance \"tab\"?></p>");
  // "Reports/report_1.html" exists in the cache, yet its slash has it refused. The tabs ".." and
  // "a/b" are refused as folder names, although the page name beside them is plain.
  const struct {
    const char* href;
    const char* tab;
    const char* html;  // null: no answer
  } cases[] = {
      {"CID:LOAD?PAGE=report_1.html", "Dashboard", "<p>top</p>"},
      {"cid:load?page=report_1.html", "Reports", "<p>tab</p>"},
      {"Reports/report_1.html", "Dashboard", nullptr},
      {"report_1.html", "..", nullptr},
      {"report_1.html", "a/b", nullptr},
      {"", "Dashboard", nullptr},
  };
  for (const auto& c : cases) {
    // The client's number must come back in the posted page, since it decides who gets it.
    AnswerPageRequest(UText(c.href), UText(c.tab), 77);
    UIDataList posted = Posted();
    if (c.html == nullptr) {
      EXPECT_TRUE(posted.empty()) << c.href << " " << c.tab;
      continue;
    }
    ASSERT_EQ(posted.size(), 1u) << c.href;
    const auto& page = UIDataCast<UIPageAvailableData>(*posted.front());
    EXPECT_EQ(page.html.AsUText().ToStdString(), c.html);
    EXPECT_EQ(page.tabId.AsUText().ToStdString(), c.tab);
    EXPECT_EQ(page.clientId, 77u);
  }
  // The name is plain, so this request gets as far as opening the file; that failure is thrown,
  // and no page is posted.
  EXPECT_ANY_THROW(AnswerPageRequest(UText("missing.html"), UText("Dashboard"), 77));
  EXPECT_TRUE(Posted().empty());
}

// Read by the session through a lambda that captures nothing, so it has to live outside the test.
std::atomic<bool> preparedStop{false};

// Fills the support and reference folders with wanted, unwanted and failing files plus leftovers
// of an earlier run, prepares the cache once, and then checks each file's fate.
TEST_F(DashboardPages, PreparingTheCacheFromSupportAndReference) {
  const fs::path support = StorageLocations::UISupportFolder().NativePath();
  // The same name in both folders shows which one wins: the support file does.
  WriteFile(support / "both.txt", "support");
  WriteFile(Reference() / "both.txt", "reference");
  WriteFile(Reference() / "_brand-fr.xlat", "fr");
  WriteFile(Reference() / "_Brand-fr.xlat", "no");
  WriteFile(Reference() / "_extra.html", "no");
  WriteFile(Reference() / "_dashboard.html", "<b><?Relevance \"top\"?></b>");
  // The unclosed instruction makes this page fail, which must leave one log line and no evaluated
  // file.
  WriteFile(Reference() / "_technician.html", "<?Relevance \"unclosed\"");
  WriteFile(Reference() / "Site1/_dashboard.html", "<i><?relevance (\"s\";\"1\")?></i>");
  // Two levels below the reference folder, one deeper than is copied.
  WriteFile(Reference() / "Site1/two/deep.txt", "deep");
  WriteFile(Reference() / "Site2/page.html", "p");
  WriteFile(Cache() / "_offer9.html", "left from an earlier run");
  const fs::path leftOver = StorageLocations::UISessionFolder().NativePath();
  WriteFile(leftOver / "3_ann/old", "old");

  const fs::path run = fs::path(ProcessRoot()) / "run";
  WriteFile(run / "ClientUI/stale.txt", "stale");
  // Moves the per-run folder below "run". The stale file there and the old session folder must
  // both be gone afterwards.
  ResetAgentConfiguration("[Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKClient_ActionManager_UISessionDirectory]\n"
                          "value = " + run.string() + "\n");
  const fs::path logs = StorageLocations::LogsFolder().NativePath();
  fs::create_directories(logs);
  ServiceRunState state;
  UISessionEnvironment environment;
  environment.stopRequested = [] { return preparedStop.load(); };
  // The session keeps a pointer to the list, so it is static; with no users there is no client to
  // launch.
  static UserSessionList nobody([] { return std::vector<UserSessionRecord>{}; });
  environment.users = &nobody;
  ClientUIFiles::Prepare(FileLocation(), true, &state, std::move(environment));
  ASSERT_NE(UISession::Current(), nullptr);
  // The client is the user-interface launcher beside the agent's own program.
  EXPECT_EQ(UISession::Current()->ClientProgram().NativePath(),
            (fs::path(ProcessRoot()) / "opt/TVKClient/bin/XTVKClientUI").string());
  // The stop is requested before Close, so the session's thread has a reason to end.
  preparedStop.store(true);
  UISession::Close();

  EXPECT_TRUE(fs::is_directory(run / "ClientUI"));
  EXPECT_TRUE(fs::is_empty(run / "ClientUI")) << "the per-run folder starts empty";
  EXPECT_EQ(ReadAll(Cache() / "both.txt"), "support");
  EXPECT_EQ(ReadAll(Cache() / "_brand-fr.xlat"), "fr");
  EXPECT_FALSE(fs::exists(Cache() / "_Brand-fr.xlat"));
  EXPECT_FALSE(fs::exists(Cache() / "_extra.html"));
  EXPECT_FALSE(fs::exists(Cache() / "_offer9.html"));
  EXPECT_FALSE(fs::exists(leftOver));
  EXPECT_EQ(ReadAll(Cache() / "_currentDashboard.html"), "<b>top</b>");
  EXPECT_FALSE(fs::exists(Cache() / "_currentTechnician.html")) << "a failing page leaves no file";
  const std::string log = ReadAll(logs / (TestPeer::Run("date +%Y%m%d | tr -d '\\n'") + ".log"));
  const std::string failed = "Relevance Preprocessing failed for the following Client Dashboard: ";
  std::size_t lines = 0;
  // Searching on from the next byte counts each occurrence of the text.
  for (std::size_t at = log.find(failed); at != std::string::npos; at = log.find(failed, at + 1)) ++lines;
  // One line, for the technician page alone: a folder without a dashboard source is not a failure
  // and logs nothing.
  EXPECT_EQ(lines, 1u) << log;
  EXPECT_NE(log.find(failed + (Cache() / "_technician.html").string()), std::string::npos);
  EXPECT_EQ(ReadAll(Cache() / "Site1/_currentDashboard.html"), "<i>s1</i>");
  EXPECT_FALSE(fs::exists(Cache() / "Site1/two"));
  EXPECT_TRUE(fs::exists(Cache() / "Site2/page.html"));
  EXPECT_FALSE(fs::exists(Cache() / "Site2/_currentDashboard.html"));
}

// Only regular files enter the cache: a symbolic link in the support or the reference folder,
// to a file or to a folder, is passed over, and what it names (outside the agent's folders) is
// neither copied nor changed.
TEST_F(DashboardPages, ALinkInTheSupportOrReferenceFolderIsPassedOver) {
  const fs::path outside = fs::path(ProcessRoot()) / "outside";
  WriteFile(outside / "secret.txt", "not a UI file");
  WriteFile(outside / "folder/inner.html", "not a UI file either");
  const fs::path support = StorageLocations::UISupportFolder().NativePath();
  const fs::path reference = Reference();
  WriteFile(support / "kept.txt", "support");
  WriteFile(reference / "plain.html", "reference");
  WriteFile(reference / "Site3/page.html", "site");
  fs::create_symlink(outside / "secret.txt", support / "linked.txt");
  fs::create_symlink(outside / "secret.txt", reference / "_brand-de.xlat");
  fs::create_symlink(outside / "secret.txt", reference / "Site3/linked.html");
  fs::create_symlink(outside / "folder", reference / "LinkedSite");
  // A folder of this test's own, emptied first, so files copied by other tests cannot hide a wrong
  // result.
  const fs::path cache = Cache() / "links";
  fs::remove_all(cache);
  fs::create_directories(cache);
  const FileLocation destination(cache.string());
  CopyUIFiles(StorageLocations::UISupportFolder(), destination);
  CopyUIFiles(FileLocation(reference.string()), destination);

  EXPECT_EQ(ReadAll(cache / "kept.txt"), "support");
  EXPECT_EQ(ReadAll(cache / "plain.html"), "reference");
  EXPECT_EQ(ReadAll(cache / "Site3/page.html"), "site");
  // symlink_status looks at the entry itself; a plain exists would follow a copied link and miss
  // one whose target is gone.
  for (const char* name : {"linked.txt", "_brand-de.xlat", "Site3/linked.html", "LinkedSite"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(cache / name))) << name << " was copied";
  EXPECT_EQ(ReadAll(outside / "secret.txt"), "not a UI file");
  EXPECT_TRUE(fs::is_symlink(support / "linked.txt")) << "the link stays where it was";
  // The folders are shared by the whole process, so what this test added is taken out again.
  for (const char* name : {"linked.txt"}) fs::remove(support / name);
  for (const char* name : {"_brand-de.xlat", "Site3", "LinkedSite", "plain.html"}) fs::remove_all(reference / name);
  fs::remove(support / "kept.txt");
}

}  // namespace
