// One fast query through the query child: requests out in chunks, responses back in chunks,
// every failure of one expression turned into its failure answer.
#include "query/fast/fast_query_evaluation.h"

#include <algorithm>

#include "data/streams/line_list_maker.h"
#include "data/streams/line_maker.h"
#include "platform/exceptions/describe_exception.h"
#include "platform/threads/background_worker.h"
#include "query/child_query_format.h"
#include "query/question_asker.h"
#include "text/strings/text_range_utilities.h"

namespace {

constexpr std::size_t kChunkSize = 65536;
constexpr std::size_t kAnswerLimit = 1024;
// The cut leaves room for the three dots that mark it: 1021 characters plus "..." make 1024,
// exactly the limit.
constexpr std::uint32_t kCutCharacters = 1021;
const char* const kFailureAnswer = "A failure occurred while processing the query";

// The match is exact, letter case included, so with an empty allowed list only queries of master
// operators get past the issuer check.
bool Listed(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

EvalQChildError EvalQChildError::Direct(bool parent, const std::string& type, const std::string& file,
                                        std::int32_t line, const std::string& debug) {
  return EvalQChildError("EvalQ child process error (from: " + std::string(parent ? "PARENT" : "CHILD") +
                         " type: " + type + " file: " + file + " line: " + std::to_string(line) +
                         " debug info: " + debug + ")");
}

std::string PercentEncodeAnswer(UText text, bool encodeHighBytes) { return QuestionAsker::Escape(text, encodeHighBytes); }

// A list that passes never clears an earlier failure, because the verdict is written only on
// failing lists. For a list with an error followed by one answering "false", FailingListRule::Last
// gives NotTrue and AnyError gives Error. With no lists at all the verdict is Applies.
Applicability CheckApplicability(const std::vector<QueryAnswerList>& lists, std::uint32_t queryId,
                                 const std::function<void(const std::string&)>& debugLog, FailingListRule rule) {
  const std::string id = std::to_string(queryId);
  Applicability verdict = Applicability::Applies;
  bool anyError = false;
  for (const QueryAnswerList& answers : lists) {
    if (answers.size() == 1 && !answers[0].error) {
      if (!UTextEqualsIgnoringCase(UText(answers[0].text), UText("true"))) {
        debugLog("Query id " + id + " is not relevant because the relevance condition does not evaluate to true");
        verdict = Applicability::NotTrue;
      }
    } else if (answers.size() == 1) {
      debugLog("Query id " + id + " is not relevant because the applicability relevance returned an error");
      verdict = Applicability::Error;
    } else {
      // Zero answers land here as well as two or more: a response of blank lines only yields an
      // empty list and counts as an error.
      debugLog("Query id " + id + " is not relevant because the relevance condition returned " +
               std::to_string(answers.size()) + " results");
      verdict = Applicability::Error;
    }
    anyError = anyError || verdict == Applicability::Error;
  }
  return rule == FailingListRule::AnyError && anyError ? Applicability::Error : verdict;
}

FastQueryEvaluator::FastQueryEvaluator(ChildWorkerManager& child, Check interrupted, Log debugLog)
    : child_(child), interrupted_(std::move(interrupted)), debugLog_(std::move(debugLog)) {}

void FastQueryEvaluator::ThrowIfInterrupted() const {
  if (interrupted_()) throw InterruptWorkException();
}

// The issuer is judged first, so a refused query is neither queued nor sent to the child. Question
// answers are appended to query.answers, which is not cleared here; evaluating the same record
// twice would leave both sets in it.
QueryOutcome FastQueryEvaluator::EvaluateQuery(FastQuery& query) {
  const bool masterOperator = query.issuerIsMasterOperator == "1";
  const bool clientContext = query.clientContext == "1";
  if (!masterOperator && !Listed(allowedOperators, query.issuerName)) return QueryOutcome::IssuerNotAllowed;
  ThrowIfInterrupted();
  if (clientContext) {
    // This callback has no default, and calling an empty std::function throws
    // std::bad_function_call, so the owner assigns it before evaluating. The query is queued with
    // its applicability clauses still unchecked.
    queueForClientContext(query);
    return QueryOutcome::QueuedForClientContext;
  }
  if (!query.applicability.empty()) {
    std::vector<QueryAnswerList> results;
    EvaluateInChild(query.id, query.applicability, masterOperator, results);
    switch (CheckApplicability(results, query.id, debugLog_)) {
      case Applicability::Applies: break;
      case Applicability::NotTrue: return QueryOutcome::NotApplicable;
      case Applicability::Error: return QueryOutcome::ApplicabilityError;
    }
  }
  ThrowIfInterrupted();
  const bool errorSeen = EvaluateInChild(query.id, query.questions, masterOperator, query.answers);
  return errorSeen ? QueryOutcome::EvaluatedWithError : QueryOutcome::Evaluated;
}

bool FastQueryEvaluator::EvaluateInChild(std::uint32_t id, const std::vector<std::string>& expressions,
                                         bool masterOperator, std::vector<QueryAnswerList>& out) {
  const std::uint32_t timeLimit = masterOperator ? limits.masterOperatorMaxQueryTime : limits.otherOperatorMaxQueryTime;
  bool errorSeen = false;
  for (const std::string& expression : expressions) {
    // This check sits outside the try block: its exception leaves the method and ends the query,
    // whereas anything thrown inside becomes a failure answer.
    ThrowIfInterrupted();
    // The limit is in seconds and the reply timeout in milliseconds, with ten seconds added so
    // that the child's own limit runs out first: 60 gives 70000 and 10 gives 20000.
    child_.SetReplyTimeout(timeLimit * 1000 + 10000);
    QueryAnswerList answers;
    try {
      ChildQueryRequest request;
      request.query = expression;
      request.workTimeMs = limits.workTime;
      request.sleepTimeMs = limits.sleepTime;
      request.interruptionIntervalSeconds = limits.interruptSeconds;
      request.timeLimitSeconds = timeLimit;
      request.blacklist = inspectorBlacklist;
      SendRequestToChild(request.Write());
      // The response string is a temporary that lives until this full expression ends, which
      // covers the ParseAnswers call. Storing only the UText in a variable first would leave it
      // pointing at freed text.
      if (ParseAnswers(UText(ReceiveResponseFromChild()), answers)) errorSeen = true;
    } catch (...) {
      // One failing expression does not end the query: it gets the failure answer.
      debugLog_("Query id " + std::to_string(id) + " failed with error: " + DescribeCurrentException());
      // Answers parsed before the failure are replaced, so the expression ends with exactly one
      // answer and the lists still line up with their expressions.
      answers.assign(1, QueryAnswer{true, kFailureAnswer});
      errorSeen = true;
    }
    out.push_back(std::move(answers));
  }
  return errorSeen;
}

void FastQueryEvaluator::SendRequestToChild(const std::string& bytes) {
  std::size_t at = 0;
  // The body runs at least once, so even an empty request sends one chunk flagged as last. A
  // request of 70000 bytes goes out as 65536 and then 4464, with the flag set only on the second.
  do {
    const std::size_t piece = std::min(kChunkSize, bytes.size() - at);
    switch (child_.CurrentState()) {
      case ChildWorkerManager::State::Stopped: debugLog_("Query - EVALQ is not running, starting it."); break;
      case ChildWorkerManager::State::Running:
        debugLog_("Query - EVALQ is already up and running, reusing the process.");
        break;
      case ChildWorkerManager::State::Broken: debugLog_("Query - EVALQ seems to be disconnected. Need to restart it"); break;
    }
    try {
      child_.SendRequestChunk(bytes.data() + at, piece, at + piece == bytes.size());
    } catch (const ChildWorker::ErrorWithDebugInfo& failure) {
      TranslateChildError(failure);
    }
    at += piece;
  } while (at < bytes.size());
}

std::string FastQueryEvaluator::ReceiveResponseFromChild() {
  std::string response;
  try {
    if (!child_.NextResponseChunk())
      throw EvalQChildError::Direct(true, "no response from child", "c/FastEvaluation", 327, "");
    do {
      const std::vector<char>& chunk = child_.GetResponseChunk();
      response.append(chunk.begin(), chunk.end());
    } while (child_.NextResponseChunk());
  } catch (const ChildWorker::ErrorWithDebugInfo& failure) {
    TranslateChildError(failure);
  }
  return response;
}

void FastQueryEvaluator::TranslateChildError(const ChildWorker::ErrorWithDebugInfo& failure) {
  // The reset comes before either throw, so it happens for an interruption as well as for a
  // failure.
  child_.Reset();
  if (interrupted_()) throw EvalQInterruptedException();
  throw EvalQChildError("EvalQ child process error (" + failure.Describe() + ")");
}

bool FastQueryEvaluator::ParseAnswers(UText response, QueryAnswerList& out) {
  // CR, LF and CR LF each end a line.
  LineList lines;
  LineListMaker collected;
  collected.SetLineList(lines);
  LineMaker cutter(collected);
  DataReceiver::ReceiveWhole(cutter, response);

  const bool highBytes = encodeHighBytes();
  bool errorSeen = false;
  for (const AutoUString<Binary8Bit>& collectedLine : lines) {
    const UText line = collectedLine.AsUText();
    ThrowIfInterrupted();
    if (line.Length() == 0) continue;
    // The text starts at the fourth character, so a line of one or two characters cannot hold a
    // normal answer; it is kept whole as an error. A line of exactly three gives an empty text.
    if (line.Length() <= 2) {
      out.push_back({true, PercentEncodeAnswer(line, highBytes)});
      errorSeen = true;
      continue;
    }
    QueryAnswer answer;
    answer.error = line.begin[0] == 'E';
    // The child escapes its texts so no answer breaks its line; the report escapes again.
    std::string text = ChildQueryResponse::DecodeText(UText(line.begin + 3, line.end));
    if (text.size() > kAnswerLimit && CountUTF8Characters(UText(text)) > kAnswerLimit) {
      // Cutting at a character boundary keeps a multi-byte character whole, and cutting before the
      // percent-encoding keeps an escape whole; the encoded answer can therefore exceed 1024
      // characters.
      text.resize(UTF8ByteLengthOfCharacters(UText(text), kCutCharacters));
      text += "...";
      answer.error = true;
    }
    if (answer.error) errorSeen = true;
    answer.text = PercentEncodeAnswer(UText(text), highBytes);
    out.push_back(std::move(answer));
  }
  return errorSeen;
}
