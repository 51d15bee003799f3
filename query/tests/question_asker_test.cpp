// The answer lines of one question: their escaping, their order, and what error lines off leaves.
#include "query/question_asker.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <string>
#include <vector>

#include "relevance/engine/evaluation_errors.h"
#include "relevance/engine/guard_parser.h"

namespace {

TEST(QuestionAsker, EscapesControlBytesPercentAndDelete) {
  EXPECT_EQ(QuestionAsker::Escape(UText("a%b\nc\x7f" "d\t"), false), "a%25b%0ac%7fd%09");
  EXPECT_EQ(QuestionAsker::Escape(UText("caf\xc3\xa9"), false), "caf\xc3\xa9");
  EXPECT_EQ(QuestionAsker::Escape(UText("caf\xc3\xa9"), true), "caf%c3%a9");
  EXPECT_EQ(QuestionAsker::Escape(UText(std::string_view("\0x", 2)), false), "%00x");
}

// A guard whose question compiles or fails as the test says, then yields the given answers
// and, when `failure` is set, raises it after them.
struct ScriptedGuard : QuestionGuard {
  std::function<void()> parseFailure;
  std::vector<std::string> answers;
  std::function<void()> failure;
  bool parsed = true;
  std::size_t next = 0;

  void Reset() override {
    parsed = true;
    next = 0;
  }
  void Open() override {}
  void Receive(UText) override {
    if (parseFailure) {
      parsed = false;
      parseFailure();
    }
  }
  void Close() override {}
  void EndParse() override {}
  bool ParseOk() const override { return parsed; }
  bool Opened() const override { return true; }
  void ConvertResultToString() override {}
  bool FirstAnswer(std::string& answer) override {
    next = 0;
    return NextAnswer(answer);
  }
  bool NextAnswer(std::string& answer) override {
    if (next < answers.size()) {
      answer = answers[next++];
      return true;
    }
    if (failure) failure();
    return false;
  }
  std::string ResultTypeName() override { return "integer"; }
  Expression* Root() override { return nullptr; }
};

struct Lines : LineReceiver {
  std::string text;
  void Begin(StreamOffset) override {}
  void ReceiveText(UText piece) override { text += piece.ToStdString(); }
  void EndOfLine(OffsetRange) override { text += '\n'; }
  void End(StreamOffset) override {}
};

// Asks `question` and returns the lines written, with the timing figure as "#".
std::string Ask(ScriptedGuard& guard, bool showErrors, bool showTiming, bool showTypes, bool escapeHighBytes = false) {
  Lines out;
  char buffer[256];
  ExpressionMessageMaker messages(buffer, buffer + sizeof buffer);
  QuestionAsker asker(escapeHighBytes);
  asker.Configure(&out, &guard, &messages, showErrors, showTiming, true, showTypes);
  asker.Begin(0);
  asker.ReceiveText("question");
  asker.End(0);
  std::string text = out.text;
  const std::size_t timing = text.find("T: ");
  if (timing != std::string::npos) text.replace(timing + 3, text.find('\n', timing) - timing - 3, "#");
  return text;
}

TEST(QuestionAsker, AnswerLinesComeInTheirOrder) {
  struct Case {
    const char* name;
    std::function<void()> parseFailure;
    std::vector<std::string> answers;
    std::function<void()> failure;
    bool showErrors;
    const char* expected;
    bool escapeHighBytes = false;
  } cases[] = {
      {"answers, then the failure, timing and type",
       {}, {"1", "50%\n"}, [] { throw ArgumentNotUnique(); }, true,
       "question\nA: 1\nA: 50%25%0a\nE: Singular expression refers to non-unique object.\nT: #\nI: integer\n\n"},
      {"evaluation failure with error lines off", {}, {"1"}, [] { throw ArgumentNotUnique(); }, false,
       "question\nA: 1\nT: #\nI: integer\n\n"},
      {"parse failure escaped as answers are", [] { throw StringEncodingError(); }, {}, {}, true,
       "question\nE: A string constant had an improper %25-sequence.\n\n"},
      {"parse failure with error lines off leaves the question alone", [] { throw StringEncodingError(); }, {}, {},
       false, "question\n"},
      {"a message cannot break the line", {}, {}, [] { throw UserDefinedInspectionError(UText("two\nlines 100%")); },
       true, "question\nE: User-defined error: two%0alines 100%25\nT: #\nI: integer\n\n"},
      {"high bytes of answers and messages alike when asked", {}, {"caf\xc3\xa9"},
       [] { throw UserDefinedInspectionError(UText("d\xc3\xa9j\xc3\xa0")); }, true,
       "question\nA: caf%c3%a9\nE: User-defined error: d%c3%a9j%c3%a0\nT: #\nI: integer\n\n", true},
      {"high bytes kept unless asked", {}, {"caf\xc3\xa9"},
       [] { throw UserDefinedInspectionError(UText("d\xc3\xa9j\xc3\xa0")); }, true,
       "question\nA: caf\xc3\xa9\nE: User-defined error: d\xc3\xa9j\xc3\xa0\nT: #\nI: integer\n\n"},
  };
  // Texts with high bytes are UTF-8 in the locale's encoding too.
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  for (const Case& c : cases) {
    ScriptedGuard guard;
    guard.parseFailure = c.parseFailure;
    guard.answers = c.answers;
    guard.failure = c.failure;
    EXPECT_EQ(Ask(guard, c.showErrors, true, true, c.escapeHighBytes), c.expected) << c.name;
  }
  std::setlocale(LC_CTYPE, before.c_str());
}

}  // namespace
