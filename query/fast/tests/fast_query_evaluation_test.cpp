// Fast queries evaluated by the built evalq as the query child: outcomes, answer lists and
// the answer texts, and a child that dies under a query.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/threads/background_worker.h"
#include "query/fast/fast_query_evaluation.h"
#include "query/tests/child_worker_driver.h"

namespace {

std::string EvalqProgram() { return std::string(TVK_BINARY_DIR) + "/bin/evalq"; }

class FastQueryEvaluation : public ChildWorkerTest::ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    char name[] = "/tmp/tvk_fastquery_XXXXXX";
    root_ = ::mkdtemp(name) ? name : "";
    std::filesystem::create_directories(root_ + "/var/opt/TVKClient");
    manager_.SetExecutablePath("/usr/bin/env");
    manager_.SetArguments({"TVK_ROOT=" + root_, EvalqProgram(), "-qc"});
    evaluator_.limits.sleepTime = 0;
  }
  void TearDown() override {
    ManagerTest::TearDown();
    std::filesystem::remove_all(root_);
  }

  static FastQuery Query(std::vector<std::string> questions, std::vector<std::string> applicability = {}) {
    FastQuery query;
    query.id = 42;
    query.issuerIsMasterOperator = "1";
    query.questions = std::move(questions);
    query.applicability = std::move(applicability);
    return query;
  }

  std::string root_;
  bool interrupted_ = false;
  std::vector<std::string> debugLines_;
  std::vector<FastQuery> queued_;
  FastQueryEvaluator evaluator_{manager_, [this] { return interrupted_; },
                                [this](const std::string& line) { debugLines_.push_back(line); }};
};

std::string Lists(const std::vector<QueryAnswerList>& lists) {
  std::string text;
  for (const QueryAnswerList& answers : lists) {
    text += "[";
    for (const QueryAnswer& answer : answers) text += (answer.error ? "E:" : "A:") + answer.text + ";";
    text += "]";
  }
  return text;
}

struct ParseCase {
  const char* what;
  std::string response;
  bool highBytes;
  std::string answers;
  bool errorSeen;
};

TEST_F(FastQueryEvaluation, ChildResponsesBecomeEncodedAnswers) {
  const ParseCase cases[] = {
      {"values", "\r\nA: 1\r\nA: 2\r\n", false, "[A:1;A:2;]", false},
      {"empty", "\r\n", false, "[]", false},
      {"percent is encoded once decoded", "\r\nA: 50%25\r\n", false, "[A:50%25;]", false},
      {"decoded line break is encoded", "\r\nA: a%0d%0ab\r\n", false, "[A:a%0d%0ab;]", false},
      {"high bytes only when asked", "\r\nA: caf\xc3\xa9\r\n", false, "[A:caf\xc3\xa9;]", false},
      {"high bytes", "\nA: caf\xe9\n", true, "[A:caf%e9;]", false},
      {"error line", "\rA: 1\rE: broken\r", false, "[A:1;E:broken;]", true},
      {"short lines are errors", "\r\nA\r\nAB\r\n", false, "[E:A;E:AB;]", true},
      {"2000 characters are cut", "\r\nA: " + std::string(2000, 'x') + "\r\n", false,
       "[E:" + std::string(1021, 'x') + "...;]", true},
      {"1024 characters stay", "\r\nA: " + std::string(1024, 'x') + "\r\n", false,
       "[A:" + std::string(1024, 'x') + ";]", false},
  };
  for (const auto& c : cases) {
    evaluator_.encodeHighBytes = [&] { return c.highBytes; };
    QueryAnswerList answers;
    EXPECT_EQ(evaluator_.ParseAnswers(UText(c.response), answers), c.errorSeen) << c.what;
    EXPECT_EQ(Lists({answers}), c.answers) << c.what;
  }
  EXPECT_EQ(PercentEncodeAnswer(UText("50%\t\x7f\xe9"), true), "50%25%09%7f%e9");
}

struct OutcomeCase {
  const char* what;
  FastQuery query;
  QueryOutcome outcome;
  std::string answers;
  std::vector<std::string> debugLines;
};

TEST_F(FastQueryEvaluation, OutcomesOfQueries) {
  FastQuery notAllowed = Query({"1"});
  notAllowed.issuerIsMasterOperator = "0";
  notAllowed.issuerName = "stranger";
  FastQuery allowed = notAllowed;
  allowed.issuerName = "__op_7";
  FastQuery clientContext = Query({"1"});
  clientContext.clientContext = "1";
  const OutcomeCase cases[] = {
      {"issuer not allowed", notAllowed, QueryOutcome::IssuerNotAllowed, "", {}},
      {"client context", clientContext, QueryOutcome::QueuedForClientContext, "", {}},
      {"no questions", Query({}), QueryOutcome::Evaluated, "", {}},
      {"allowed operator", allowed, QueryOutcome::Evaluated, "[A:1;]", {}},
      {"three questions, the second fails", Query({"1 + 1", "(1", "(1; 2)"}), QueryOutcome::EvaluatedWithError,
       "[A:2;][E:This expression could not be parsed.;][A:1;A:2;]", {}},
      {"applicable", Query({"\"x\""}, {"TRUE", "1 = 1"}), QueryOutcome::Evaluated, "[A:x;]", {}},
      {"not applicable", Query({"1"}, {"\"TRUE\"", "false"}), QueryOutcome::NotApplicable, "",
       {"Query id 42 is not relevant because the relevance condition does not evaluate to true"}},
      {"two applicability answers", Query({"1"}, {"(true; true)"}), QueryOutcome::ApplicabilityError, "",
       {"Query id 42 is not relevant because the relevance condition returned 2 results"}},
      {"applicability error", Query({"1"}, {"(1"}), QueryOutcome::ApplicabilityError, "",
       {"Query id 42 is not relevant because the applicability relevance returned an error"}},
      // In the child the last failing list names the outcome.
      {"an error, then a false list", Query({"1"}, {"(1", "false"}), QueryOutcome::NotApplicable, "",
       {"Query id 42 is not relevant because the applicability relevance returned an error",
        "Query id 42 is not relevant because the relevance condition does not evaluate to true"}},
  };
  evaluator_.allowedOperators = {"__op_3", "__op_7"};
  evaluator_.queueForClientContext = [this](const FastQuery& query) { queued_.push_back(query); };
  for (const auto& c : cases) {
    FastQuery query = c.query;
    debugLines_.clear();
    EXPECT_EQ(evaluator_.EvaluateQuery(query), c.outcome) << c.what;
    EXPECT_EQ(Lists(query.answers), c.answers) << c.what;
    std::vector<std::string> lines;
    for (const std::string& line : debugLines_)
      if (line.rfind("Query - EVALQ", 0) != 0) lines.push_back(line);
    EXPECT_EQ(lines, c.debugLines) << c.what;
  }
  ASSERT_EQ(queued_.size(), 1u);
  EXPECT_EQ(queued_[0].clientContext, "1");
}

TEST_F(FastQueryEvaluation, AChildKilledMidQueryFailsOnlyItsExpression) {
  // The first question starts the child; the second runs until the child is killed.
  FastQuery first = Query({"1"});
  ASSERT_EQ(evaluator_.EvaluateQuery(first), QueryOutcome::Evaluated);
  const pid_t pid = manager_.ProcessId();
  std::thread killer([pid] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(pid, SIGKILL);
  });
  FastQuery query = Query({"number of (integers in (1, 100000), integers in (1, 100000))", "2 + 2"});
  evaluator_.limits.masterOperatorMaxQueryTime = 30;
  EXPECT_EQ(evaluator_.EvaluateQuery(query), QueryOutcome::EvaluatedWithError);
  killer.join();
  EXPECT_EQ(Lists(query.answers), "[E:A failure occurred while processing the query;][A:4;]");
  EXPECT_NE(manager_.ProcessId(), pid);
  bool logged = false;
  for (const std::string& line : debugLines_)
    logged |= line.rfind("Query id 42 failed with error: EvalQ child process error (", 0) == 0;
  EXPECT_TRUE(logged);

  interrupted_ = true;
  EXPECT_THROW(evaluator_.EvaluateQuery(query), InterruptWorkException);
}

}  // namespace
