#include <gtest/gtest.h>

#include "data/streams/line_maker.h"
#include "data/tests/scratch_folder.h"
#include "platform/files/storage_locations.h"
#include "sites/content/analysis_answer_file.h"

#include <filesystem>
#include <fstream>

#include "testsupport/peer.h"

namespace {

// Answers each question with "A: " and the question text reversed, one line.
class ReversingAsker : public QidAsker {
 public:
  explicit ReversingAsker(LineReceiver& answers) : answers_(answers) {}
  void SetQuestionText(UText id) override { id_ = id.ToStdString(); }
  void Begin(StreamOffset) override {
    question_.clear();
    asked_ = true;
  }
  void ReceiveText(UText piece) override { question_.append(piece.begin, piece.end); }
  void EndOfLine(OffsetRange) override {}
  void End(StreamOffset) override {
    if (!asked_) return;
    asked_ = false;
    const std::string answer = "A" + id_ + ": " + std::string(question_.rbegin(), question_.rend());
    answers_.ReceiveText(UText(answer));
    answers_.EndOfLine(OffsetRange{});
  }

 private:
  LineReceiver& answers_;
  std::string id_, question_;
  bool asked_ = false;
};

AnalysisAnswerFile::AskerMaker Reversing() {
  return [](LineReceiver& answers) { return std::make_unique<ReversingAsker>(answers); };
}

// The answer files of the action site's folder, below a storage folder of the test's own.
class AnalysisAnswerFileTest : public ::testing::Test {
 protected:
  AnalysisAnswerFileTest() {
    std::filesystem::create_directories(SiteFolder());
    StorageLocations::SetStorageLocation(FileLocation(folder.Path()));
  }
  std::string SiteFolder() const { return folder.Path() + "/__TVKData/ActionSite"; }

  // Runs the analysis text through a fresh answer file and commits.
  bool Answer(std::uint64_t id, const std::string& analysis) {
    AnalysisAnswerFile file(FileLocation(SiteFolder()), id, Reversing());
    LineMaker lines(file.QuestionReceiver());
    lines.Begin(0);
    lines.Receive(UText(analysis));
    lines.End();
    return file.Commit();
  }
  std::string Path(const std::string& name) const { return SiteFolder() + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  bool Exists(const std::string& name) const { return std::ifstream(Path(name)).good(); }
  // cmp's verdict on two files: 0 equal, 1 different.
  int Cmp(const std::string& a, const std::string& b) const {
    int status = -1;
    TestPeer::Run("cmp -s '" + Path(a) + "' '" + Path(b) + "'", &status);
    return status;
  }

  ScratchFolder folder;
};

const char kAnalysis[] = "Subject: sizes\r\n\r\nQ1: abc\r\nnot a question\r\nQ22:   hello\r\n";
const char kAnswers[] = "A1: cba\r\nA22: olleh\r\n";

}  // namespace

TEST_F(AnalysisAnswerFileTest, OnlyChangedAnswersAreWritten) {
  const struct {
    const char* name;
    const char* stored;  // null: no ".qid"
    const char* analysis;
    bool changed;
    const char* written;  // the expected ".qtp", null: none
  } cases[] = {
      {"identical answers", kAnswers, kAnalysis, false, nullptr},
      {"one byte changed, same length", "A1: cba\r\nA22: ollex\r\n", kAnalysis, true, kAnswers},
      {"another length", "A1: cba\r\n", kAnalysis, true, kAnswers},
      {"nothing stored yet", nullptr, kAnalysis, true, kAnswers},
      {"no answers beside old ones", kAnswers, "Subject: none\r\n\r\nno questions\r\n", true, ""},
      {"no answers and none stored", nullptr, "Subject: none\r\n\r\n", false, nullptr},
  };
  std::uint64_t id = 100;
  for (const auto& c : cases) {
    ++id;
    const std::string qid = "__" + std::to_string(id) + ".qid";
    const std::string qtp = "__" + std::to_string(id) + ".qtp";
    if (c.stored) {
      Write(qid, c.stored);
      Write("stored.copy", c.stored);
    }
    EXPECT_EQ(Answer(id, c.analysis), c.changed) << c.name;
    if (c.stored) {
      EXPECT_EQ(Cmp(qid, "stored.copy"), 0) << c.name;  // never touched
    }
    if (!c.written) {
      EXPECT_FALSE(Exists(qtp)) << c.name;
      continue;
    }
    Write("expected", c.written);
    EXPECT_EQ(Cmp(qtp, "expected"), 0) << c.name;
  }
}

TEST_F(AnalysisAnswerFileTest, NamesCarryTheAnalysisId) {
  AnalysisAnswerFile zero(FileLocation(SiteFolder()), 0, Reversing());
  EXPECT_EQ(zero.AnswersLocation().NativePath(), Path("__0.qtp"));
  EXPECT_EQ(zero.StoredLocation().NativePath(), Path("__0.qid"));
  AnalysisAnswerFile large(FileLocation(SiteFolder()), 18446744073709551615ull, Reversing());
  EXPECT_EQ(large.StoredLocation().NativePath(), Path("__18446744073709551615.qid"));
}

TEST_F(AnalysisAnswerFileTest, AnswersBeyondTheMemoryBufferCompareFromDisk) {
  std::string analysis = "Subject: many\r\n\r\n";
  std::string answers;
  for (int i = 0; i < 600; ++i) {
    const std::string question = "question number " + std::to_string(i);
    analysis += "Q" + std::to_string(i) + ": " + question + "\r\n";
    answers += "A" + std::to_string(i) + ": " + std::string(question.rbegin(), question.rend()) + "\r\n";
  }
  ASSERT_GT(answers.size(), 8192u);
  Write("__5.qid", answers);
  EXPECT_FALSE(Answer(5, analysis));
  EXPECT_FALSE(Exists("__5.qtp"));
  answers[answers.size() - 3] ^= 1;
  Write("__5.qid", answers);
  EXPECT_TRUE(Answer(5, analysis));
  EXPECT_EQ(Cmp("__5.qid", "__5.qtp"), 1);
}

// A ".qtp" that a report sent and the relay did not acknowledge waits for the next report: an
// evaluation cut off before its commit, or one without answers, leaves it; answers the same as
// the acknowledged ".qid" make it moot, and new answers replace it.
TEST_F(AnalysisAnswerFileTest, AnUnsentResultStaysUntilAnswersReplaceIt) {
  const std::string unsent = "A1: old\r\n";
  Write("__7.qtp", unsent);
  Write("unsent.copy", unsent);
  {
    AnalysisAnswerFile file(FileLocation(SiteFolder()), 7, Reversing());
    LineMaker lines(file.QuestionReceiver());
    lines.Begin(0);
    lines.Receive(UText(std::string(kAnalysis)));
    lines.End();
  }
  EXPECT_EQ(Cmp("__7.qtp", "unsent.copy"), 0);
  EXPECT_FALSE(Answer(7, "Subject: none\r\n\r\n"));
  EXPECT_EQ(Cmp("__7.qtp", "unsent.copy"), 0);
  EXPECT_TRUE(Answer(7, kAnalysis));
  Write("expected", kAnswers);
  EXPECT_EQ(Cmp("__7.qtp", "expected"), 0);

  Write("__7.qid", kAnswers);
  Write("__7.qtp", unsent);
  EXPECT_FALSE(Answer(7, kAnalysis));
  EXPECT_FALSE(Exists("__7.qtp"));
}
