// Evaluating one fast query: the issuer check, the applicability clauses and the question
// expressions, each sent to the query child (evalq -qc) as one request; its response lines
// become percent-encoded answers. Runs on the query manager's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/text_range.h"
#include "query/child_worker_manager.h"
#include "query/fast/fast_query.h"

// The query child failed; the text says how.
class EvalQChildError : public DebuggableException {
 public:
  explicit EvalQChildError(std::string message) : message_(std::move(message)) {}
  // "EvalQ child process error (from: PARENT type: ... file: ... line: ... debug info: ...)".
  static EvalQChildError Direct(bool parent, const std::string& type, const std::string& file, std::int32_t line,
                                const std::string& debug);
  const char* what() const noexcept override { return message_.c_str(); }
  UText GetMessage() const override { return UText(message_); }

 private:
  std::string message_;
};
// A child exchange failed while a stop or pause of the manager was requested.
struct EvalQInterruptedException : DebuggableException {};

// "%", bytes below 0x20, 0x7F and (when asked) bytes from 0x80 up as "%" and two lower-case
// hexadecimal digits.
std::string PercentEncodeAnswer(UText text, bool encodeHighBytes);

// The limits of the query options, in the units the child takes.
struct QueryLimits {
  std::uint32_t sleepTime = 480;
  std::uint32_t workTime = 10;
  std::uint32_t interruptSeconds = 600;
  std::uint32_t masterOperatorMaxQueryTime = 60;
  std::uint32_t otherOperatorMaxQueryTime = 10;
};

// How a query's evaluation ended.
enum class QueryOutcome : std::int32_t {
  IssuerNotAllowed = 0,
  NotApplicable = 1,
  ApplicabilityError = 2,
  Evaluated = 3,
  EvaluatedWithError = 4,
  ReportFailed = 5,
  ReportFailedWithError = 6,
  QueuedForClientContext = 7,
};

// The applicability answers of a query: each list must hold one answer, no error, "true" in
// any case. Every list is examined, and the debug lines say why a list does not pass. Which
// failing list names the verdict: in the query child the last one; in the client context an
// error in any list makes it an error.
enum class Applicability { Applies, NotTrue, Error };
enum class FailingListRule { Last, AnyError };
Applicability CheckApplicability(const std::vector<QueryAnswerList>& lists, std::uint32_t id,
                                 const std::function<void(const std::string&)>& debugLog,
                                 FailingListRule rule = FailingListRule::Last);

class FastQueryEvaluator {
 public:
  using Log = std::function<void(const std::string& line)>;
  using Check = std::function<bool()>;

  // `interrupted` says whether a stop or pause was requested; `debugLog` takes debug lines.
  FastQueryEvaluator(ChildWorkerManager& child, Check interrupted, Log debugLog);

  QueryLimits limits;
  std::string inspectorBlacklist;
  std::vector<std::string> allowedOperators;
  // Receives the queries marked for the client context (under the caller's lock).
  std::function<void(const FastQuery&)> queueForClientContext;
  // Whether answers are put into the local encoding (high bytes then escaped).
  Check encodeHighBytes = [] { return false; };

  QueryOutcome EvaluateQuery(FastQuery& query);
  // One answer list per expression; true when any answer is an error.
  bool EvaluateInChild(std::uint32_t id, const std::vector<std::string>& expressions, bool masterOperator,
                       std::vector<QueryAnswerList>& out);
  // The answers of one child response; true when any is an error.
  bool ParseAnswers(UText response, QueryAnswerList& out);

 private:
  void SendRequestToChild(const std::string& bytes);
  std::string ReceiveResponseFromChild();
  [[noreturn]] void TranslateChildError(const ChildWorker::ErrorWithDebugInfo& failure);
  void ThrowIfInterrupted() const;

  ChildWorkerManager& child_;
  Check interrupted_;
  Log debugLog_;
};
