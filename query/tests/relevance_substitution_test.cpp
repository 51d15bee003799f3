// Relevance in braces replaced by its answers from the real engine and inspectors; command
// lines split into argument vectors, checked against python3's shlex where the quoting agrees.
#include "query/relevance_substitution.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "query/eval_context.h"
#include "query/string_guard_receiver.h"
#include "query/tests/test_storage.h"
#include "settings/debug_messages.h"
#include "testsupport/peer.h"
#include "text/charset/charset_strings.h"
#include "text/charset/text_encoding.h"

namespace {

std::vector<std::string> debugLines;
void KeepDebugLine(UText line) { debugLines.push_back(line.ToStdString()); }

// ISO-8859-1 as the local encoding, so that a character outside it fails the conversion.
bool ToLatin1(UText source, std::string& target, UText) {
  try {
    const ByteString bytes = ConvertUTF8ToNamedEncoding(UText("ISO-8859-1"), source, InvalidCharacterAction::Stop);
    target = TextOf(bytes).ToStdString();
    return true;
  } catch (const CharacterSetResult&) {
    return false;
  }
}

class RelevanceSubstitutionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestStorage();
    debugLines.clear();
    DebugMessages::Install(KeepDebugLine);
    SetSubstitutionTranscoders(ToLatin1, nullptr, nullptr);
  }
  void TearDown() override {
    DebugMessages::Install(nullptr);
    SetSubstitutionTranscoders(nullptr, nullptr, nullptr);
  }

  // The output text and the result.
  std::pair<std::string, bool> Substitute(const std::string& input, AnswerByteMarks* marks = nullptr) {
    AutoUString<UTF8> output(UText("<"));
    const bool ok = RelevanceSubstitution::SubstituteStrings(UText(input), output, context, {}, {}, marks);
    return {output.AsUText().ToStdString().substr(1), ok};
  }

  static std::vector<std::string> Arguments(const ArgumentVector& argv) {
    std::vector<std::string> arguments;
    for (std::size_t i = 0; i < argv.Count(); ++i) arguments.push_back(argv.At(i));
    return arguments;
  }

  EvalContext context;
};

TEST_F(RelevanceSubstitutionTest, ReplacesBracedRelevanceByItsAnswers) {
  const std::string download = StorageLocations::NamedFolder().Text() + "/__Download";
  std::filesystem::create_directories(download);
  const struct {
    const char* input;
    std::string output;
    bool ok;
  } cases[] = {
      {"", "", true},
      {"a{{b", "a{b", true},
      {"x}}", "x}}", true},
      {"ends in {", "ends in {", true},
      {"v={\"2\"}.", "v=2.", true},
      {"{(1;2)}", "12", true},
      {"[{(1;2) whose (it > 5)}]", "[]", true},
      {"{\"x}}y\"}", "x}y", true},
      {"{pathname of download storage folder}/f", download + "/f", true},
      {"{{x}}", "{x}}", true},
      // The expression's text is parsed as it is: UTF-8 stays UTF-8.
      {"{\"caf\xc3\xa9\"}", "caf\xc3\xa9", true},
      {"{x}}", "", false},
      {"before {\"a\"", "before ", false},
      {"a {\"b\"} {\"c\" whose (false)} d", "a b ", false},
      {"{1 +}", "", false},
      {"{no such inspector}", "", false},
  };
  for (const auto& c : cases) {
    const auto [output, ok] = Substitute(c.input);
    EXPECT_EQ(output, c.output) << c.input;
    EXPECT_EQ(ok, c.ok) << c.input;
  }
}

TEST_F(RelevanceSubstitutionTest, FailuresAreLoggedWithTheirCause) {
  const std::string returning = "RelevanceSubstitution::SubstituteStrings() error, returning false";
  const struct {
    const char* input;
    std::vector<std::string> lines;
  } cases[] = {
      {"{x}}", {"RelevanceSubstitution::SubstituteStrings() error, can't find matching '}'"}},
      {"{)}", {"RelevanceSubstitution::EvaluateRelevanceAsString() expr not Comprehensible. Exiting", returning}},
      {"{1 +}", {"RelevanceSubstitution::EvaluateRelevanceAsString() error DebuggableException: 14ParsingFailure",
                 returning}},
      {"{\"c\" whose (false)}",
       {"RelevanceSubstitution::EvaluateRelevanceAsString() error DebuggableException: 20ArgumentDoesNotExist",
        returning}},
      {"{(\"c\";\"d\") as string}", {}},
  };
  for (const auto& c : cases) {
    debugLines.clear();
    Substitute(c.input);
    EXPECT_EQ(debugLines, c.lines) << c.input;
  }
}

TEST_F(RelevanceSubstitutionTest, MarksTheBytesThatCameFromAnswers) {
  AnswerByteMarks marks;
  const auto [output, ok] = Substitute("ab{\"cd\"}e", &marks);
  ASSERT_TRUE(ok);
  EXPECT_EQ(output, "abcde");
  // The leading "<" was in the output before.
  EXPECT_EQ(marks, (AnswerByteMarks{false, false, false, true, true, false}));
}

TEST_F(RelevanceSubstitutionTest, SplitsLikeShlexWhereTheQuotingAgrees) {
  const std::vector<std::string> lines = {
      "a b c",          "  lead and trail  ", "ab\"c d\"e",       "\"\" x",        "tab\there",
      "a\"b c\"d e",    "\"quoted\" plain",   "x\"\"y",           "\"a b\"\"c d\"",
  };
  std::string script = "import shlex\n";
  for (const std::string& line : lines) {
    std::string escaped;
    for (char c : line) escaped += c == '"' ? std::string("\\\"") : c == '\t' ? std::string("\\t") : std::string(1, c);
    script += "print('\\x1f'.join(shlex.split(\"" + escaped + "\")))\n";
  }
  const std::string expected = TestPeer::RunWithInputFile("python3 \"$IN\"", script);
  std::size_t at = 0;
  for (const std::string& line : lines) {
    const std::size_t end = expected.find('\n', at);
    ASSERT_NE(end, std::string::npos) << line;
    const std::vector<std::string> arguments = Arguments(RelevanceSubstitution::ConvertToArgv(UText(line)));
    std::string joined;
    for (std::size_t i = 0; i < arguments.size(); ++i) joined += (i ? "\x1f" : "") + arguments[i];
    EXPECT_EQ(joined, expected.substr(at, end - at)) << line;
    at = end + 1;
  }
}

TEST_F(RelevanceSubstitutionTest, BackslashQuotesAndUnclosedQuotes) {
  const struct {
    const char* line;
    std::vector<std::string> arguments;
  } cases[] = {
      {"\"x\\\"y\"", {"x\"y"}},
      {"\"a\\b\" c\\d", {"a\\b", "c\\d"}},
      {"\"a\\\\\" b\"", {"a\\\" b"}},
      {"one \"two", {"one"}},
      {"one two\"", {"one"}},
      {"\"never closed", {}},
      {" \t ", {}},
      {"", {}},
      {"caf\xc3\xa9", {"caf\xe9"}},
  };
  for (const auto& c : cases) {
    const ArgumentVector argv = RelevanceSubstitution::ConvertToArgv(UText(c.line));
    EXPECT_EQ(static_cast<bool>(argv), !c.arguments.empty()) << c.line;
    EXPECT_EQ(Arguments(argv), c.arguments) << c.line;
    if (argv) {
      EXPECT_EQ(argv.Get()[argv.Count()], nullptr);
    }
  }
}

TEST_F(RelevanceSubstitutionTest, NoVectorWithoutTranscoderOrForAnUnconvertibleArgument) {
  EXPECT_FALSE(RelevanceSubstitution::ConvertToArgv(UText("ok \xe2\x82\xac")));
  SetSubstitutionTranscoders(nullptr, nullptr, nullptr);
  EXPECT_FALSE(RelevanceSubstitution::ConvertToArgv(UText("plain")));
}

// An answer holding a quote or a backslash cannot open or close the command's quoting; its
// blanks still split.
TEST_F(RelevanceSubstitutionTest, AnswersCannotChangeTheQuoting) {
  const struct {
    const char* line;
    std::vector<std::string> marked;
    std::vector<std::string> unmarked;
  } cases[] = {
      {"run {\"a\" & \"%22\" as string}", {"run", "a\""}, {"run"}},
      {"run \"{\"x%22 y\"}\" z", {"run", "x\" y", "z"}, {"run", "x"}},
      {"run \"{\"p\\\"}\" q", {"run", "p\\", "q"}, {"run"}},
      {"run {\"a b\"}", {"run", "a", "b"}, {"run", "a", "b"}},
  };
  for (const auto& c : cases) {
    AnswerByteMarks marks;
    AutoUString<UTF8> output;
    ASSERT_TRUE(RelevanceSubstitution::SubstituteStrings(UText(c.line), output, context, {}, {}, &marks)) << c.line;
    EXPECT_EQ(Arguments(RelevanceSubstitution::ConvertToArgv(output.AsUText(), &marks)), c.marked) << c.line;
    EXPECT_EQ(Arguments(RelevanceSubstitution::ConvertToArgv(output.AsUText())), c.unmarked) << c.line;
  }
}

TEST_F(RelevanceSubstitutionTest, FirstArgumentIsUnquoted) {
  const struct {
    const char* text;
    const char* first;
  } cases[] = {{"  \"a b\"c d", "a bc"}, {"\n\tplain rest", "plain"}, {"\"open", ""}, {"   ", ""}};
  for (const auto& c : cases) EXPECT_EQ(RelevanceSubstitution::FirstArgument(UText(c.text)), c.first) << c.text;
}

struct CountingListener : StringRelevanceListener {
  void Failure() override { ++failures; }
  void EvaluationFailure() override { ++evaluationFailures; }
  int failures = 0;
  int evaluationFailures = 0;
};

TEST_F(RelevanceSubstitutionTest, PreparesATextForStringAnswers) {
  const struct {
    const char* text;
    bool ok;
    const char* type;
    int failures;
  } cases[] = {{"(1;2)", true, "integer", 0}, {"\"a\"", true, "string", 0}, {"1 +", false, "", 1}};
  for (const auto& c : cases) {
    StringGuardReceiver receiver(context);
    CountingListener listener;
    std::string type;
    std::int64_t parseTime = -1;
    int hooks = 0;
    EXPECT_EQ(PrepareStringRelevance(UText(c.text), receiver, type, parseTime, listener, [&] { ++hooks; }), c.ok)
        << c.text;
    EXPECT_EQ(type, c.type) << c.text;
    EXPECT_EQ(listener.failures, c.failures) << c.text;
    EXPECT_EQ(hooks, 1);
    if (!c.ok) continue;
    EXPECT_GE(parseTime, 0);
    std::string answer, all;
    for (bool more = receiver.FirstAnswer(answer); more; more = receiver.NextAnswer(answer)) all += answer + ";";
    EXPECT_EQ(all, std::string(c.text) == "\"a\"" ? "a;" : "1;2;");
  }
}

}  // namespace
