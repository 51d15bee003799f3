// The query manager's work step: one notification at a time, then the hand-over of queries
// that finished in the client context; the outcome of every query goes to the log.
#include "query/fast/fast_evaluation_manager.h"

#include <algorithm>
#include <optional>

#include "data/numerals/numerals.h"
#include "http/client/client_request_headers.h"
#include "http/client/request_paths.h"
#include "http/client/response_file.h"
#include "platform/exceptions/describe_exception.h"
#include "platform/exceptions/exception_pl.h"
#include "platform/files/storage_locations.h"
#include "platform/files/stored_door.h"
#include "platform/threads/loop_wake.h"
#include "query/fast/fast_question_maker.h"
#include "query/fast/fast_question_signature_policy.h"
#include "query/expression_message_maker.h"
#include "query/string_guard_receiver.h"
#include "relevance/engine/evaluation_errors.h"
#include "sites/content/evaluation_trace.h"
#include "text/strings/log_text.h"
#include "uichannel/messages/ui_data.h"
#include "uichannel/messages/ui_session_calls.h"

namespace {

constexpr std::uint32_t kCommandKind = 21;
// A signed question takes a few KiB; no relay's genuine message comes near this.
constexpr std::uint64_t kMostQueryMessageBytes = 4 * 1024 * 1024;

FastEvaluationManager* theInstance = nullptr;
std::mutex instanceLock;
// The ring's write position is one for the process.
std::uint32_t recentIdPosition = 0;

std::string OutcomeLine(QueryOutcome outcome, const std::string& id) {
  switch (outcome) {
    case QueryOutcome::IssuerNotAllowed:
      return "Query with id " + id + " not executed because the issuer is not a Master Operator or he has no management rights";
    case QueryOutcome::NotApplicable: return "Query with id " + id + " is not applicable";
    case QueryOutcome::ApplicabilityError:
      return "Query with id " + id + " is not applicable because of an error in the applicability relevance";
    case QueryOutcome::Evaluated: return "Successfully completed processing query with id " + id;
    case QueryOutcome::EvaluatedWithError: return "Query with id " + id + " completed the processing, but an error occurred";
    case QueryOutcome::ReportFailed:
      return "Query with id " + id + " completed the processing, but the report has not been sent";
    case QueryOutcome::ReportFailedWithError:
      return "Query with id " + id + " completed the processing, but an error occurred. The report has not been sent";
    case QueryOutcome::QueuedForClientContext: break;
  }
  return std::string();
}

template <typename T>
T* Raw(const std::shared_ptr<T>& pointer) {
  return pointer.get();
}

}  // namespace

std::string QueryContentUrl(const std::string& relayUrl, std::uint32_t id) {
  std::string base = relayUrl.substr(0, relayUrl.find_first_of("?#"));
  if (base.empty() || base.back() != '/') base += '/';
  return base + "retrieve-query-content?query-id=" + std::to_string(id);
}

FastEvaluationManager& FastEvaluationManager::Start(UIMessageQueue& log, std::string inspectorBlacklist,
                                                    bool initiallyPaused, std::string childProgram) {
  std::lock_guard<std::mutex> guard(instanceLock);
  if (theInstance) throw ExceptionPL(UText("QueryManager already initialized"));
  theInstance = new FastEvaluationManager(log, std::move(inspectorBlacklist), initiallyPaused, std::move(childProgram));
  theInstance->BackgroundWorker::Start();
  // A query notification wakes the worker, which sleeps while it has nothing to do.
  QueryMessageQueue::Instance().SetArrivalNotice(
      [](void* manager) { static_cast<FastEvaluationManager*>(manager)->Wake(); }, theInstance);
  return *theInstance;
}

FastEvaluationManager& FastEvaluationManager::Instance() {
  std::lock_guard<std::mutex> guard(instanceLock);
  if (!theInstance) throw ExceptionPL(UText("QueryManager not initialized yet"));
  return *theInstance;
}

bool FastEvaluationManager::Exists() {
  std::lock_guard<std::mutex> guard(instanceLock);
  return theInstance != nullptr;
}

void FastEvaluationManager::Shutdown() {
  FastEvaluationManager* instance = nullptr;
  {
    std::lock_guard<std::mutex> guard(instanceLock);
    std::swap(instance, theInstance);
  }
  if (instance) QueryMessageQueue::Instance().SetArrivalNotice(nullptr, nullptr);
  delete instance;
}

FastEvaluationManager::FastEvaluationManager(UIMessageQueue& log, std::string inspectorBlacklist,
                                             bool initiallyPaused, std::string childProgram)
    : BackgroundWorker(initiallyPaused),
      log_(log),
      inspectorBlacklist_(std::move(inspectorBlacklist)),
      configuration_(std::make_shared<Configuration>()) {
  child_.SetReplyTimeout(60000);
  child_.SetIdleTimeout(600000);
  if (childProgram.empty()) {
    if (auto executable = StorageLocations::ExecutableLocation())
      childProgram = FileLocation(executable->Parent(), UText("evalq")).Text();
  }
  child_.SetExecutablePath(childProgram);
  child_.SetArguments({"-qc"});
}

FastEvaluationManager::~FastEvaluationManager() { RequestStop(30); }

void FastEvaluationManager::SetChildLauncher(std::string launcher, std::vector<std::string> arguments) {
  child_.SetExecutablePath(std::move(launcher));
  child_.SetArguments(std::move(arguments));
}

void FastEvaluationManager::Configure(Configuration configuration) {
  auto next = std::make_shared<const Configuration>(std::move(configuration));
  std::lock_guard<std::mutex> guard(configurationLock_);
  configuration_ = std::move(next);
}

std::shared_ptr<const FastEvaluationManager::Configuration> FastEvaluationManager::Snapshot() {
  std::lock_guard<std::mutex> guard(configurationLock_);
  return configuration_;
}

// A failure's description may quote the relay's message: it cannot forge a line of the log.
void FastEvaluationManager::Log(const std::string& line, bool debug) {
  UIDataHolder message = std::make_unique<UILogData>(EscapeLogText(UText(line), kLogLineLimit).AsUText(), debug);
  log_.Push(message);
}

void FastEvaluationManager::ThrowIfInterrupted() const {
  if (IsInterrupted()) throw InterruptWorkException();
}

void FastEvaluationManager::AddFinishedQuery(const FastQuery& query) {
  {
    std::lock_guard<std::recursive_mutex> guard(queryLock_);
    finishedQueries_.push_back(query);
  }
  Wake();
}

bool FastEvaluationManager::HasClientContextWork() {
  if (!inProgressQueries_.empty()) return true;
  std::lock_guard<std::recursive_mutex> guard(queryLock_);
  return !clientContextQueries_.empty();
}

std::uint32_t FastEvaluationManager::WaitingQueries() {
  std::lock_guard<std::recursive_mutex> guard(queryLock_);
  const std::size_t listed = clientContextQueries_.size() + inProgressQueries_.size() + finishedQueries_.size();
  return static_cast<std::uint32_t>(listed) + (busy_.load() > 0 ? 1u : 0u);
}

void FastEvaluationManager::QueueClientContextQuery(const FastQuery& query) {
  {
    std::lock_guard<std::recursive_mutex> guard(queryLock_);
    clientContextQueries_.push_back(query);
  }
  // The service loop's fast-query phase evaluates it.
  WakeServiceLoop();
}

std::list<FastQuery> FastEvaluationManager::FinishedQueries() {
  std::lock_guard<std::recursive_mutex> guard(queryLock_);
  return finishedQueries_;
}

unsigned FastEvaluationManager::Run() {
  UIDataHolder message;
  // Busy before the notification leaves the queue: at no moment is a query in hand neither
  // queued nor counted, so the agent never dozes under it.
  ++busy_;
  if (QueryMessageQueue::Instance().Pop(message)) {
    bool failed = true;
    try {
      ProcessMessage(*message);
      failed = false;
    } catch (...) {
      LogCurrentFailure();
    }
    --busy_;
    if (!failed) return 0;
  } else {
    --busy_;
    std::list<FastQuery> finished;
    {
      std::lock_guard<std::recursive_mutex> guard(queryLock_);
      if (!finishedQueries_.empty()) ++busy_;
      finished.swap(finishedQueries_);
    }
    if (!finished.empty()) {
      const auto configuration = Snapshot();
      try {
        for (const FastQuery& query : finished) {
          if (!HandOver(query, configuration))
            Log("Query with id " + std::to_string(query.id) + " completed the processing, but an error occurred", false);
        }
      } catch (...) {
        // Whatever ends the hand-over, the agent must not stay busy: it could never doze again.
        LogCurrentFailure();
      }
      --busy_;
    } else {
      // Nothing queued: the next notification or finished query wakes the worker.
      IdleUntilWoken();
    }
  }
  // A session in light or deep power save slows the polling down.
  return UISessionCalls::PowerSaveLevel() != UIPowerSaveLevel::Normal ? 1000 : 100;
}

void FastEvaluationManager::LogCurrentFailure() {
  try {
    throw;
  } catch (const EvalQInterruptedException&) {
    Log("Query processing interrupted by an high priority event", false);
  } catch (const InterruptWorkException&) {
    Log("Query processing interrupted by an high priority event. EvalQ has been stopped", false);
  } catch (const DebuggableException&) {
    Log("Failure processing a message: " + DescribeCurrentException(), false);
  } catch (...) {
    Log("Failure processing a message", false);
  }
}

bool FastEvaluationManager::WasRecentlySeen(std::uint32_t id) {
  if (std::find(std::begin(recentIds_), std::end(recentIds_), id) != std::end(recentIds_)) return true;
  recentIds_[recentIdPosition++ % 10] = id;
  return false;
}

void FastEvaluationManager::ProcessMessage(const UIData& message) {
  if (static_cast<std::uint32_t>(message.kind) != kCommandKind) {
    Log("The Query thread received an unexpected notification", false);
    return;
  }
  const auto* command = dynamic_cast<const UICommandData*>(&message);
  if (!command) {
    Log("The Query thread received a malformed command", false);
    return;
  }
  const auto configuration = Snapshot();
  const std::uint32_t queryId = command->value1;
  const std::string id = std::to_string(queryId);
  const std::string operatorName = "__op_" + std::to_string(command->value2);
  const auto& allowed = configuration->allowedOperators;
  if (command->value2 != 0 && std::find(allowed.begin(), allowed.end(), operatorName) == allowed.end()) {
    Log("Query with id " + id + " not executed because " + operatorName +
            " is not a Master Operator or he has no management rights",
        true);
    return;
  }
  if (WasRecentlySeen(queryId)) {
    Log("Skipping processing query id " + id, false);
    return;
  }
  ThrowIfInterrupted();
  Log("Starting processing query id " + id, false);
  FastQuery query;
  query.id = queryId;
  if (!FetchQuery(query, configuration)) {
    Log("Unable to retrieve query with id " + id, false);
    return;
  }
  ThrowIfInterrupted();
  FastQueryEvaluator evaluator(
      child_, [this] { return IsInterrupted(); }, [this](const std::string& line) { Log(line, true); });
  evaluator.limits = configuration->limits;
  evaluator.inspectorBlacklist = inspectorBlacklist_;
  evaluator.allowedOperators = configuration->allowedOperators;
  evaluator.encodeHighBytes = [highBytes = configuration->encodeHighBytes] { return highBytes; };
  evaluator.queueForClientContext = [this](const FastQuery& queued) { QueueClientContextQuery(queued); };
  QueryOutcome outcome = evaluator.EvaluateQuery(query);
  ThrowIfInterrupted();
  if (outcome == QueryOutcome::QueuedForClientContext) return;
  if (outcome == QueryOutcome::Evaluated || outcome == QueryOutcome::EvaluatedWithError) {
    if (!HandOver(query, configuration))
      outcome = outcome == QueryOutcome::Evaluated ? QueryOutcome::ReportFailed : QueryOutcome::ReportFailedWithError;
    ThrowIfInterrupted();
  }
  Log(OutcomeLine(outcome, id), outcome == QueryOutcome::IssuerNotAllowed);
}

HttpConnectionSettings& FastEvaluationManager::Connection(const std::shared_ptr<const Configuration>& configuration) {
  if (connectionSource_ != configuration) {
    connection_ = configuration->connection;
    connectionSource_ = configuration;
  }
  return connection_;
}

bool FastEvaluationManager::FetchQuery(FastQuery& query, const std::shared_ptr<const Configuration>& snapshot) {
  const Configuration& configuration = *snapshot;
  const std::string url = QueryContentUrl(configuration.relayUrl, query.id);
  // The downloaded message goes however the fetch or the reading of it ends.
  ResponseFile message(StoredRow::FastQueryMessage, FileLocation(configuration.storageFolder, UText("__query.tmp")));
  std::int32_t code = 0;
  std::optional<ZOZurevaHeaderHandler> handler;
  for (int attempt = 0; attempt < 2; ++attempt) {
    handler.emplace(UText("x-vantor-zozureva-status:"));
    handler->bodyLimit = kMostQueryMessageBytes;
    // However steadily the relay sends, the next notice waits no longer than the request's time-out.
    handler->timeLimit = kStopRequestTimeLimit;
    std::uint32_t status = 0;
    code = HttpGetFile(UText(url), Connection(snapshot), message.Target(), *handler, status, {},
                       [this](int) -> std::uint8_t { return IsInterrupted() ? 1 : 0; });
    // A file that took no write meanwhile: the message is fetched again into memory.
    if (code == 0 || IsInterrupted() || !message.HoldInMemory()) break;
  }
  if (code != 0) return false;
  // A status that is no number raises NotANumeral: the message fails.
  if (ParseDecimal32(handler->CapturedValue(0)) != 1) return false;
  FastQuestionSignaturePolicy policy(configuration.questionTrust.get());
  FastQuestionMaker::ReadFile(message.Answer(), policy, query);
  return true;
}

bool FastEvaluationManager::HandOver(const FastQuery& query, const std::shared_ptr<const Configuration>& snapshot) {
  const Configuration& configuration = *snapshot;
  QueryReportSettings settings;
  settings.connection = &Connection(snapshot);
  settings.log = [this](const std::string& line) { Log(line, false); };
  settings.debugLog = [this](const std::string& line) { Log(line, true); };
  if (configuration.uploadStopTest)
    settings.interrupted = configuration.uploadStopTest;
  else
    settings.interrupted = [this] { return IsInterrupted(); };
  settings.restartPending = [] { return UISessionCalls::PendingRestart() != 0; };
  settings.computerId = configuration.computerId;
  settings.reportPostUrl = configuration.reportPostUrl;
  settings.storageFolder = configuration.storageFolder;
  settings.carbonCopyFolder = configuration.carbonCopyFolder;
  settings.encryption = configuration.reportEncryption;
  settings.mastheadSigner = Raw(configuration.mastheadSigner);
  settings.signerCertificate = Raw(configuration.signerCertificate);
  settings.signerKey = Raw(configuration.signerKey);
  settings.serverTimeAtConfig = configuration.serverTimeAtConfig;
  settings.serverAcceptsEncryption = configuration.serverAcceptsEncryption;
  settings.signReports = configuration.signReports;
  settings.firstAcceptableDigest = configuration.firstAcceptableDigest;
  settings.signingDigests = configuration.signingDigests;
  return QueryReportManager::Instance().Report(query, settings);
}

void FastEvaluationManager::OnStopRequested() {
  try {
    Log("FastEvaluationManager requested to shutdown", true);
    child_.Interrupt();
  } catch (...) {
    Log("Failed to shutdown the evalq manager: " + DescribeCurrentException(), false);
  }
}

void FastEvaluationManager::OnPauseRequested() {
  try {
    Log("FastEvaluationManager requested to pause", true);
    child_.Interrupt();
  } catch (...) {
    Log("Failed to pause the evalq manager: " + DescribeCurrentException(), false);
  }
}

void FastEvaluationManager::SetPaused(bool paused) {
  if (paused) child_.Reset();
  BackgroundWorker::SetPaused(paused);
}

// The client-context evaluation: on the main thread, a little at a time.

std::int64_t FastEvaluationManager::RunQuery(std::int64_t allowance, const ClientQueryEnvironment& environment) {
  Stopwatch stopwatch(environment.clock);
  stopwatch.Start();
  const auto elapsed = [&] { return stopwatch.Elapsed(); };
  {
    std::lock_guard<std::recursive_mutex> guard(queryLock_);
    if (!clientContextQueries_.empty()) {
      clientContextQueries_.front().state = FastQuery::ApplicabilityPending;
      inProgressQueries_.push_back(clientContextQueries_.front());
      clientContextQueries_.pop_front();
    }
  }
  if (inProgressQueries_.empty()) return elapsed();
  FastQuery& query = inProgressQueries_.front();
  const std::string id = std::to_string(query.id);
  try {
    if (query.state == FastQuery::ApplicabilityPending && query.answers.empty()) {
      std::vector<QueryAnswerList> out;
      const bool done = EvaluateInClientContext(out, allowance, true, environment);
      for (auto& list : out) collectedAnswers_.push_back(std::move(list));
      if (!done) return elapsed();
      query.answers.swap(collectedAnswers_);
      collectedAnswers_.clear();
      // Here a query without applicability clauses does not apply.
      const Applicability verdict =
          query.answers.empty()
              ? Applicability::NotTrue
              : CheckApplicability(query.answers, query.id, [this](const std::string& line) { Log(line, true); },
                                   FailingListRule::AnyError);
      if (verdict != Applicability::Applies) {
        Log(verdict == Applicability::Error
                ? "Query with id " + id + " is not applicable because of an error in the applicability relevance"
                : "Query with id " + id + " is not applicable",
            false);
        inProgressQueries_.pop_front();
        savedApplicability_.clear();
        savedQuestion_.clear();
        return elapsed();
      }
      query.state = FastQuery::QuestionPending;
      query.answers.clear();
    }
    if (elapsed() > allowance) return elapsed();
    if (query.state == FastQuery::QuestionPending && query.answers.empty()) {
      std::vector<QueryAnswerList> out;
      const bool done = EvaluateInClientContext(out, allowance, false, environment);
      for (auto& list : out) collectedAnswers_.push_back(std::move(list));
      if (!done) return elapsed();
      query.answers.swap(collectedAnswers_);
      collectedAnswers_.clear();
      CompleteQuery();
    }
  } catch (...) {
    const std::string line = "An error has occurred while processing query with id " + id;
    Log(line, false);
    query.answers.assign(1, QueryAnswerList{QueryAnswer{true, PercentEncodeAnswer(UText(line), false)}});
    CompleteQuery();
  }
  return elapsed();
}

bool FastEvaluationManager::EvaluateInClientContext(std::vector<QueryAnswerList>& out, std::int64_t allowance,
                                                    bool applicability, const ClientQueryEnvironment& environment) {
  FastQuery& query = inProgressQueries_.front();
  const auto configuration = Snapshot();
  const std::int64_t timeLimit = static_cast<std::int64_t>(query.issuerIsMasterOperator == "1"
                                                               ? configuration->limits.masterOperatorMaxQueryTime
                                                               : configuration->limits.otherOperatorMaxQueryTime) *
                                 1000000;
  environment.savePosition();
  if (savedApplicability_.empty() && savedQuestion_.empty()) {
    savedApplicability_ = query.applicability;
    savedQuestion_ = query.questions;
  }
  // The clean-up of every way out: no deadline left behind, the content position restored.
  struct Restore {
    const ClientQueryEnvironment& environment;
    ~Restore() {
      if (environment.timer) EvaluationTimer::Start(*environment.timer, 0);
      environment.restorePosition();
    }
  } restore{environment};
  if (environment.timer) EvaluationTimer::Start(*environment.timer, timeLimit);
  StringGuardReceiver guard(*environment.context);
  environment.refreshAppUsage();
  std::vector<std::string>& remaining = applicability ? query.applicability : query.questions;
  std::vector<std::string> local = remaining;
  Stopwatch stopwatch(environment.clock);
  stopwatch.Start();
  const bool highBytes = environment.encodeHighBytes();
  while (!local.empty()) {
    if (stopwatch.Elapsed() > allowance) return false;
    environment.yield();
    // Each expression is one item of the evaluation log and of the usage profiler.
    EvaluationTrace trace(UText((applicability ? "Applicability Evaluation of query " : "Question Evaluation of query ") +
                                std::to_string(query.id)),
                          UText("Vantor Query in Client Context"));
    QueryAnswerList answers;
    try {
      guard.Reset();
      guard.Open();
      guard.Receive(UText(local.front()));
      guard.Close();
      guard.EndParse();
      guard.ConvertResultToString();
      std::string answer;
      for (bool more = guard.FirstAnswer(answer); more; more = guard.NextAnswer(answer))
        answers.push_back({false, PercentEncodeAnswer(UText(answer), highBytes)});
    } catch (const CannotEvaluateNow&) {
      throw;
    } catch (...) {
      char buffer[256];
      ExpressionMessageMaker messages(buffer, buffer + sizeof buffer);
      messages.DescribeCurrentException();
      const std::string text = "Error: " + std::string(messages.Message().View());
      Log(text, true);
      // Escaped as every answer is: an error text holding a line break must not end its
      // report line, nor a "%" read as an escape.
      answers.assign(1, QueryAnswer{true, PercentEncodeAnswer(UText(text), highBytes)});
    }
    local.erase(local.begin());
    remaining = local;
    out.push_back(std::move(answers));
  }
  return true;
}

void FastEvaluationManager::CompleteQuery() {
  FastQuery& query = inProgressQueries_.front();
  query.state = FastQuery::Completed;
  query.applicability = savedApplicability_;
  query.questions = savedQuestion_;
  {
    std::lock_guard<std::recursive_mutex> guard(queryLock_);
    finishedQueries_.push_back(query);
    inProgressQueries_.pop_front();
  }
  Wake();
  savedApplicability_.clear();
  savedQuestion_.clear();
  collectedAnswers_.clear();
}
