// Query files answered on real files: the output appears whole or not at all, every line ends
// CR LF, and encodings that cannot carry a line give their transcoding error line and go on.
#include "query/query_tool.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "data/system/tests/scratch_tree.h"
#include "query/tests/test_storage.h"
#include "query/tool_app_usage.h"
#include "text/charset/client_transcode.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Whether the output's working file ("vantor" and a unique ending) is still there.
bool WorkingFileLeft(const ScratchTree& tree) {
  for (const auto& entry : std::filesystem::directory_iterator(tree.Path()))
    if (entry.path().filename().string().rfind("vantor", 0) == 0) return true;
  return false;
}

// The process's local and content-file encodings, for one test.
class Encodings {
 public:
  Encodings(const std::string& local, const std::string& content)
      : local_(LocalTextEncodingName()), content_(QvfTextEncodingName()) {
    Set(local, content);
  }
  ~Encodings() { Set(local_, content_); }

 private:
  static void Set(const std::string& local, const std::string& content) {
    LocalTextEncodingName() = local;
    LocalTextEncoding() = IANANamedTextEncoding(UText(local));
    QvfTextEncodingName() = content;
    QvfTextEncoding() = IANANamedTextEncoding(UText(content));
  }
  std::string local_;
  std::string content_;
};

class QueryToolTest : public ::testing::Test {
 protected:
  // Answers are written in the local 8-bit encoding first: a UTF-8 locale, as a deployment has.
  void SetUp() override {
    TestStorage();
    // The first reading of the settings sets the process's encodings from them; the tests
    // set their own afterwards.
    ToolAppUsage::Start();
    encodings.emplace("UTF-8", "UTF-8");
    previousLocale_ = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  }
  void TearDown() override { std::setlocale(LC_CTYPE, previousLocale_.c_str()); }
  bool Run(const std::string& input, bool showErrors = true) {
    return QueryTool::EvaluateQuestionsFromFile(FileLocation(tree.At(input)), FileLocation(tree.At("out.qna")),
                                                showErrors, false, true, false);
  }
  std::string Output() const { return Read(tree.At("out.qna")); }

  ScratchTree tree;
  std::optional<Encodings> encodings;
  std::string previousLocale_;
};

TEST_F(QueryToolTest, AnswersEveryQuestionWithCopiedLinesBetweenAndCrLfEnds) {
  tree.Write("in.qna", "Q: 1 + 1\nA: 7\n// a comment\nQ: 2 * 3");
  tree.Write("out.qna", "old answers\n");
  ASSERT_TRUE(Run("in.qna"));
  EXPECT_EQ(Output(), "Q: 1 + 1\r\nA: 2\r\n\r\n// a comment\r\nQ: 2 * 3\r\nA: 6\r\n\r\n");
  // Ending outside a question.
  tree.Write("in.qna", "Q: 1\n// last");
  ASSERT_TRUE(Run("in.qna"));
  EXPECT_EQ(Output(), "Q: 1\r\nA: 1\r\n\r\n// last\r\n");
  EXPECT_FALSE(WorkingFileLeft(tree));
}

// A failure that carries a text of its own for other readers still shows its class on the
// error line, as every failure without a sentence of its own does.
TEST_F(QueryToolTest, AJSONValueOfTheWrongKindShowsItsClass) {
  tree.Write("in.qna", "Q: key \"a\" of json of \"[1]\"\n");
  ASSERT_TRUE(Run("in.qna"));
  EXPECT_EQ(Output(), "Q: key \"a\" of json of \"[1]\"\r\nE: The expression could not be evaluated: 16JSONTypeMismatch\r\n\r\n");
}

TEST_F(QueryToolTest, InputThatCannotBeReadLeavesTheOldOutput) {
  tree.Write("out.qna", "old answers\n");
  tree.Folder("folder.qna");
  EXPECT_FALSE(Run("folder.qna"));
  EXPECT_FALSE(Run("missing.qna"));
  EXPECT_EQ(Output(), "old answers\n");
  EXPECT_FALSE(WorkingFileLeft(tree));
}

TEST_F(QueryToolTest, OutputInAMissingFolderFailsWithoutTouchingAnything) {
  tree.Write("in.qna", "Q: 1\n");
  EXPECT_FALSE(QueryTool::EvaluateQuestionsFromFile(FileLocation(tree.At("in.qna")),
                                                    FileLocation(tree.At("none/out.qna")), true, false, true, false));
  EXPECT_FALSE(std::filesystem::exists(tree.At("none")));
}

// A file name is UTF-8 here; a Latin-1 content-file encoding cannot hold its euro sign, so
// that answer line gives way to the error line and the next answer follows.
TEST_F(QueryToolTest, AnswerTheContentEncodingCannotHoldBecomesTheTranscodingErrorLine) {
  Encodings latin1("UTF-8", "ISO-8859-1");
  tree.Write("files/\xE2\x82\xAC.txt", "");
  tree.Write("in.qna", "Q: names of files of folder \"" + tree.At("files") + "\"\nQ: 2 + 2\n");
  ASSERT_TRUE(Run("in.qna"));
  const std::string output = Output();
  EXPECT_NE(output.find("\"\r\nE: Transcoding error - "), std::string::npos) << output;
  EXPECT_EQ(output.find("A: "), output.find("A: 4\r\n\r\n")) << output;
}

TEST_F(QueryToolTest, InputLineNotInTheLocalEncodingIsReportedOrSkipped) {
  tree.Write("in.qna", "Q: 1 +\n  \xFF 2\nQ: 3\n");
  ASSERT_TRUE(Run("in.qna"));
  const std::string output = Output();
  EXPECT_EQ(output.rfind("Q: 1 +\r\nE: Transcoding error (UTF-8 to QVF) - ", 0), 0) << output;
  EXPECT_NE(output.find("Q: 3\r\nA: 3\r\n\r\n"), std::string::npos) << output;

  ASSERT_TRUE(Run("in.qna", false));
  EXPECT_EQ(Output(), "Q: 1 +\r\nQ: 3\r\nA: 3\r\n\r\n");
}

// A UTF-16 file that ends in half a code unit: its lines up to there are answered, the line
// that does not decode gives the line's error line, and the run still counts as complete.
TEST_F(QueryToolTest, Utf16LineThatDoesNotDecodeGivesItsErrorLine) {
  const std::string first = "Q: 1 + 1\n";
  std::string utf16 = "\xFF\xFE";
  for (char c : first + std::string(3000, '/') + "\nQ: 2") utf16 += std::string{c, '\0'};
  tree.Write("in.qna", utf16 + "x");
  ASSERT_TRUE(Run("in.qna"));
  const std::string output = Output();
  EXPECT_EQ(output.rfind("Q: 1 + 1\r\nA: 2\r\n\r\n", 0), 0u) << output;
  EXPECT_NE(output.find("\r\nE: Transcoding error (UTF-8 to QVF) - "), std::string::npos) << output;
  EXPECT_EQ(output.find("Q: 2"), std::string::npos) << output;
}

}  // namespace
