// xEvalq driven as a person drives it: keys and clicks through xdotool on a fresh Xvfb, the
// text read back through PRIMARY, the results compared with evalq on the same questions.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <thread>

#include "tools/evalq/tests/program_run.h"
#include "x_session.h"

namespace {

enum Widget { kQuit, kEvaluate, kFileName, kOpen, kQueryArea };

// Timing figures vary; they are shown as "T: #".
std::string WithoutTimes(const std::string& text) { return std::regex_replace(text, std::regex("T: [0-9]+\n"), "T: #\n"); }

struct WindowFixture {
  TemporaryFolder folder;
  std::string root = folder.Path() + "/root";
  VirtualDisplay display;

  explicit WindowFixture(bool withTemporaryFolder = true) {
    std::filesystem::create_directories(root + "/var/opt/TVKClient");
    if (withTemporaryFolder) std::filesystem::create_directories(root + "/tmp");
  }

  std::unique_ptr<XEvalqSession> session;
  std::vector<WidgetBox> layout;

  // xEvalq started on the fixture's display, its window shown and laid out.
  ::testing::AssertionResult Start(const std::map<std::string, std::string>& environment = {}) {
    if (!display.Ready()) return ::testing::AssertionFailure() << "no Xvfb";
    session = std::make_unique<XEvalqSession>(display, root, environment);
    if (session->Window().empty()) return ::testing::AssertionFailure() << "no window: " << session->ErrorText();
    layout = session->Layout();
    if (layout.size() != 5) return ::testing::AssertionFailure() << layout.size() << " widgets in the form";
    return ::testing::AssertionSuccess();
  }

  // evalq's answers to the same questions.
  std::string Evalq(const std::string& questions, const std::vector<std::string>& options = {}) {
    std::vector<std::string> arguments = options;
    arguments.push_back(folder.Write("questions.qna", questions));
    return RunEvalq(arguments, "", root, folder.Path()).out;
  }
};

TEST(XEvalqWindow, EvaluationKeysAnswerAsEvalqDoes) {
  WindowFixture f;
  ASSERT_TRUE(f.Start());
  XEvalqSession& session = *f.session;
  const std::vector<WidgetBox>& layout = f.layout;
  EXPECT_EQ(session.ReadText(layout[kQueryArea]), "Q: ");

  const std::string questions = "Q: 1+1\nQ: 2 * 3\nQ: 1 +\nQ: \"a\" & \"b\"";
  const std::string answered = f.Evalq(questions);
  const std::string timed = WithoutTimes(f.Evalq(questions, {"-t"}));
  ASSERT_NE(answered.find("A: 2\n"), std::string::npos) << answered;
  session.ReplaceQueryText(questions);
  EXPECT_EQ(session.ReadText(layout[kQueryArea]), questions);

  struct Step {
    const char* name;
    const char* keys;  // null: the evaluate button
    std::string expected;
  } steps[] = {
      {"Ctrl+A answers", "ctrl+a", answered},
      {"a second Ctrl+A leaves one set of results", "ctrl+a", answered},
      {"Ctrl+T adds the times", "ctrl+t", timed},
      {"Ctrl+Q drops every result", "ctrl+q", "Q: 1+1\nQ: 2 * 3\nQ: 1 +\nQ: \"a\" & \"b\"\n"},
      {"Ctrl+Q on questions alone changes nothing", "ctrl+q", "Q: 1+1\nQ: 2 * 3\nQ: 1 +\nQ: \"a\" & \"b\"\n"},
      {"the evaluate button answers as Ctrl+A", nullptr, answered},
  };
  for (const Step& step : steps) {
    if (step.keys) {
      session.Keys(step.keys);
    } else {
      session.Click(layout[kEvaluate]);
    }
    EXPECT_EQ(WithoutTimes(session.ReadText(layout[kQueryArea])), step.expected) << step.name;
  }
  f.display.Screenshot("answers");
  EXPECT_TRUE(session.Running());
  EXPECT_TRUE(std::filesystem::is_empty(f.root + "/tmp")) << "the temporary files go with each evaluation";
}

TEST(XEvalqWindow, OpenLoadsTheNamedFile) {
  WindowFixture f;
  const std::string crlf = f.folder.Write("crlf.qna", "Q: 1\r\nA: 7\r\n\r\nQ: 2");
  const std::string mixed = f.folder.Write("mixed.qna", "Q: 3\rA: 4\n\n// note\r\n");
  const std::string missing = f.folder.Path() + "/missing.qna";
  ASSERT_TRUE(f.Start());
  XEvalqSession& session = *f.session;
  const std::vector<WidgetBox>& layout = f.layout;
  session.ReplaceQueryText("Q: before");

  struct Case {
    const char* name;
    std::string field;  // typed into the emptied field
    std::string area;   // the query area afterwards
    std::string fieldAfter;
    bool popup;  // the failure shown as the window shows its others
  } cases[] = {
      {"CR LF lines become LF lines", "filename: " + crlf, "Q: 1\nA: 7\n\nQ: 2", "filename: ", false},
      {"CR and LF lines alike", "filename: " + mixed, "Q: 3\nA: 4\n\n// note\n", "filename: ", false},
      {"a missing file leaves the query area and says so", "filename: " + missing, "Q: 3\nA: 4\n\n// note\n",
       "filename: ", true},
      {"the bare prefix does nothing", "filename: ", "Q: 3\nA: 4\n\n// note\n", "filename: ", false},
      {"an edited prefix does nothing", "filename:" + crlf, "Q: 3\nA: 4\n\n// note\n", "filename:" + crlf, false},
  };
  for (const Case& c : cases) {
    session.ReadText(layout[kFileName]);  // pointer into the field, its text selected
    session.Keys("F6");
    session.Type(c.field);
    session.Click(layout[kOpen]);
    // The popup, over the window's top (no window manager places it), goes with its Ok first.
    if (c.popup) {
      std::vector<std::string> shown;
      for (int i = 0; i < 100 && (shown = session.ShownWindows()).size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ASSERT_EQ(shown.size(), 2u) << c.name;
      f.display.Screenshot("missing-file");
      const std::vector<WidgetBox> popup = session.PopupLayout(shown.back());
      ASSERT_EQ(popup.size(), 2u) << "the message and its Ok button";
      session.Click(popup[1]);
    }
    EXPECT_EQ(session.ReadText(layout[kQueryArea]), c.area) << c.name;
    EXPECT_EQ(session.ReadText(layout[kFileName]), c.fieldAfter) << c.name;
    EXPECT_EQ(session.ShownWindows().size(), 1u) << c.name;
  }
}

TEST(XEvalqWindow, WindowManagerCloseEndsTheProgram) {
  WindowFixture f;
  ASSERT_TRUE(f.Start());
  XEvalqSession& session = *f.session;
  const std::vector<WidgetBox>& layout = f.layout;
  struct Case {
    const char* kind;
    const char* word;
    bool ends;
  } cases[] = {
      {"WM_PROTOCOLS", "WM_TAKE_FOCUS", false},
      {"WM_CHANGE_STATE", "WM_DELETE_WINDOW", false},
      {"WM_PROTOCOLS", "WM_DELETE_WINDOW", true},
  };
  for (const Case& c : cases) {
    session.SendMessage(c.kind, c.word);
    if (c.ends) {
      EXPECT_EQ(session.WaitForExit(20), 0) << c.kind << " " << c.word;
    } else {
      // The window reads the text after the message: the message was seen by then.
      EXPECT_EQ(session.ReadText(layout[kQueryArea]), "Q: ") << c.kind << " " << c.word;
      EXPECT_TRUE(session.Running()) << c.kind << " " << c.word;
    }
  }
}

TEST(XEvalqWindow, QuitButtonEndsTheProgram) {
  WindowFixture f;
  // An empty masthead setting is still a setting: nothing is said about the masthead.
  ASSERT_TRUE(f.Start({{"TVKClientActionMastheadPath", ""}}));
  XEvalqSession& session = *f.session;
  const std::vector<WidgetBox>& layout = f.layout;
  // One row of Quit, EvalQ, the file-name field and open, the query area below it.
  for (Widget w : {kEvaluate, kFileName, kOpen}) EXPECT_GT(layout[w].x, layout[w - 1].x + layout[w - 1].width - 1);
  EXPECT_GT(layout[kQueryArea].y, layout[kEvaluate].y + layout[kEvaluate].height - 1);
  EXPECT_EQ(layout[kQueryArea].width, 400);
  EXPECT_EQ(layout[kQueryArea].height, 500);
  EXPECT_EQ(session.ReadText(layout[kFileName]), "filename: ");
  f.display.Screenshot("window");
  session.Click(layout[kQuit]);
  EXPECT_EQ(session.WaitForExit(20), 0);
  EXPECT_EQ(session.ErrorText().find("TVKClientActionMastheadPath"), std::string::npos) << session.ErrorText();
}

TEST(XEvalqWindow, MissingTemporaryFolderShowsTheErrorPopup) {
  WindowFixture f(false);
  ASSERT_TRUE(f.Start());
  XEvalqSession& session = *f.session;
  const std::vector<WidgetBox>& layout = f.layout;
  session.ReplaceQueryText("Q: 1 + 1");
  // Every failure opens a popup of its own.
  for (std::size_t popups = 1; popups <= 2; ++popups) {
    session.Keys("ctrl+a");
    EXPECT_EQ(session.ReadText(layout[kQueryArea]), "Q: 1 + 1");
    EXPECT_EQ(session.ShownWindows().size(), popups + 1);
  }
  f.display.Screenshot("popup");
  // Ok closes its popup; the window stays.
  for (std::size_t left = 2; left >= 1; --left) {
    const std::vector<std::string> shown = session.ShownWindows();
    ASSERT_EQ(shown.size(), left + 1);
    const std::vector<WidgetBox> popup = session.PopupLayout(shown.back());
    ASSERT_EQ(popup.size(), 2u) << "the message and its Ok button";
    session.Click(popup[1]);
    EXPECT_EQ(session.ReadText(layout[kQueryArea]), "Q: 1 + 1");
  }
  EXPECT_EQ(session.ShownWindows().size(), 1u);
  EXPECT_TRUE(session.Running());
}

// Start-up without a display: what is said before the toolkit gives up.
TEST(XEvalqProgram, StartUpMessagesBeforeTheDisplay) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> environment;
    const char* settings;  // the agent's settings file, or null
    int status;
    std::string errorText;  // found in standard error
    const char* absentText; // not found in it
  };
  TemporaryFolder folder;
  const std::string root = folder.Path();
  const Case cases[] = {
      {"default masthead named", {{"DISPLAY", ""}}, nullptr, 1,
       "TVKClientActionMastheadPath not set, using " + root + "/etc/opt/TVKClient/vuzazuvede.kvmh\n", nullptr},
      {"masthead from the environment said nothing of", {{"DISPLAY", ""}, {"TVKClientActionMastheadPath", "/nowhere"}},
       nullptr, 1, "Can't open display", "TVKClientActionMastheadPath"},
      {"empty data folder setting", {{"DISPLAY", ""}},
       "[Software\\Vantor\\MastrelClient\\GlobalOptions]\nStoragePath=\"\"\n", 255,
       "Error: Can't find data location.\n", "Can't open display"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(root + "/var");
    std::filesystem::create_directories(root + "/var/opt/TVKClient");
    if (c.settings) folder.Write("var/opt/TVKClient/tvkclient.config", c.settings);
    const ProgramResult result = RunEvalqAt(XEVALQ_PROGRAM, {}, "", root, root, c.environment);
    EXPECT_EQ(result.status, c.status) << c.name << ": " << result.err;
    EXPECT_NE(result.err.find(c.errorText), std::string::npos) << c.name << ": " << result.err;
    if (c.absentText) {
      EXPECT_EQ(result.err.find(c.absentText), std::string::npos) << c.name << ": " << result.err;
    }
  }
}

}  // namespace
