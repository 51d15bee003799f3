// Client-context queries evaluated on the "main thread" a little at a time, with a clock the
// test advances by one step per expression, over the query tools' inspector context.
#include <gtest/gtest.h>

#include <string>

#include "query/eval_context.h"
#include "query/fast/fast_evaluation_manager.h"
#include "relevance/engine/evaluation_errors.h"

namespace {

std::int64_t testClock = 0;
std::int64_t Clock() { return testClock; }

class ClientContextQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_ = &FastEvaluationManager::Start(log_, "", true, "/bin/false");
    environment_.context = &context_;
    environment_.clock = Clock;
    environment_.savePosition = [this] { ++saved_; };
    environment_.restorePosition = [this] { ++restored_; };
    // Each expression takes one step of the clock.
    environment_.yield = [this] {
      testClock += 10;
      if (failWith_) {
        failWith_ = false;
        throw CannotEvaluateNow();
      }
    };
  }
  void TearDown() override { FastEvaluationManager::Shutdown(); }

  static FastQuery Query(std::uint32_t id, std::vector<std::string> applicability, std::vector<std::string> questions) {
    FastQuery query;
    query.id = id;
    query.issuerIsMasterOperator = "1";
    query.clientContext = "1";
    query.applicability = std::move(applicability);
    query.questions = std::move(questions);
    return query;
  }
  // One pass with an allowance of half a step.
  void Pass() {
    manager_->RunQuery(5, environment_);
    EXPECT_EQ(saved_, restored_);
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    UIDataHolder message;
    while (log_.Pop(message)) lines.emplace_back(static_cast<UILogData&>(*message).text.AsUText().View());
    return lines;
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  static std::string Answers(const FastQuery& query) {
    std::string text;
    for (const QueryAnswerList& answers : query.answers) {
      text += "[";
      for (const QueryAnswer& answer : answers) text += (answer.error ? "E:" : "A:") + answer.text + ";";
      text += "]";
    }
    return text;
  }

  UIMessageQueue log_;
  EvalContext context_;
  FastEvaluationManager* manager_ = nullptr;
  FastEvaluationManager::ClientQueryEnvironment environment_;
  int saved_ = 0, restored_ = 0;
  bool failWith_ = false;
};

TEST_F(ClientContextQueryTest, OneExpressionPerPass) {
  manager_->QueueClientContextQuery(Query(31, {"True"}, {"1 + 1", "(1", "\"50%25\""}));
  manager_->QueueClientContextQuery(Query(32, {"true"}, {"2"}));
  for (int pass = 0; pass < 3; ++pass) {
    Pass();
    EXPECT_TRUE(manager_->FinishedQueries().empty()) << pass;
  }
  Pass();
  std::list<FastQuery> finished = manager_->FinishedQueries();
  ASSERT_EQ(finished.size(), 1u);
  const FastQuery& query = finished.front();
  EXPECT_EQ(query.id, 31u);
  EXPECT_EQ(query.state, FastQuery::Completed);
  EXPECT_EQ(Answers(query), "[A:2;][E:Error: This expression could not be parsed.;][A:50%25;]");
  // The expression lists are whole again.
  EXPECT_EQ(query.questions.size(), 3u);
  EXPECT_EQ(query.applicability, std::vector<std::string>{"True"});
  EXPECT_TRUE(Has(Lines(), "Error: This expression could not be parsed."));
  // The second query waited behind the first.
  Pass();
  Pass();
  EXPECT_EQ(manager_->FinishedQueries().size(), 2u);
}

TEST_F(ClientContextQueryTest, QueriesThatDoNotApplyAreDropped) {
  struct Case {
    FastQuery query;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {Query(41, {}, {"1"}), {"Query with id 41 is not applicable"}},
      {Query(42, {"false"}, {"1"}),
       {"Query id 42 is not relevant because the relevance condition does not evaluate to true",
        "Query with id 42 is not applicable"}},
      {Query(43, {"(1"}, {"1"}),
       {"Error: This expression could not be parsed.",
        "Query id 43 is not relevant because the applicability relevance returned an error",
        "Query with id 43 is not applicable because of an error in the applicability relevance"}},
      // Here an error in any list makes the query's line the error's, whatever follows it.
      {Query(44, {"(1", "false"}, {"1"}),
       {"Error: This expression could not be parsed.",
        "Query id 44 is not relevant because the applicability relevance returned an error",
        "Query id 44 is not relevant because the relevance condition does not evaluate to true",
        "Query with id 44 is not applicable because of an error in the applicability relevance"}},
  };
  for (const auto& c : cases) {
    manager_->QueueClientContextQuery(c.query);
    for (int pass = 0; pass < 3; ++pass) Pass();
    EXPECT_EQ(Lines(), c.lines) << c.query.id;
    EXPECT_TRUE(manager_->FinishedQueries().empty()) << c.query.id;
  }
}

// An error answer is escaped as the values are, so a line break in its text cannot end its
// line of the report.
TEST_F(ClientContextQueryTest, ErrorAnswersAreEscapedAsValuesAre) {
  manager_->QueueClientContextQuery(Query(61, {"true"}, {"error \"a%0d%0a2: b %25\"", "\"50%\""}));
  for (int pass = 0; pass < 3; ++pass) Pass();
  std::list<FastQuery> finished = manager_->FinishedQueries();
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(Answers(finished.front()),
            "[E:Error: User-defined error: a%0d%0a2: b %25;][E:Error: A string constant had an improper %25-sequence.;]");
}

TEST_F(ClientContextQueryTest, CannotEvaluateNowEndsTheQueryWithItsErrorAnswer) {
  manager_->QueueClientContextQuery(Query(51, {"true"}, {"1", "2"}));
  Pass();
  failWith_ = true;
  Pass();
  std::list<FastQuery> finished = manager_->FinishedQueries();
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(Answers(finished.front()), "[E:An error has occurred while processing query with id 51;]");
  EXPECT_TRUE(Has(Lines(), "An error has occurred while processing query with id 51"));
  EXPECT_EQ(finished.front().questions.size(), 2u);
}

}  // namespace
