// FastEvaluationManager: the agent's query manager. Its worker thread takes the notifications
// of new fast queries (command 21 messages with the query id and the issuing operator), checks
// the operator, fetches the signed query from the relay, evaluates it in the query child and
// hands it to the query report manager; every step is logged through the UI message queue,
// which the main thread writes to the agent's log. One instance per process.
#pragma once

#include <atomic>
#include <functional>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "crypto/pkcs7_message_set.h"
#include "http/client/http_connection_settings.h"
#include "platform/files/file_location.h"
#include "platform/threads/background_worker.h"
#include "query/child_worker_manager.h"
#include "query/timing_interrupter_port.h"
#include "relevance/engine/inspector_context.h"
#include "settings/stopwatch.h"
#include "query/fast/fast_query.h"
#include "query/fast/fast_query_evaluation.h"
#include "query/fast/query_report_manager.h"
#include "uichannel/messages/ui_message_queue.h"

class FastEvaluationManager : public BackgroundWorker {
 public:
  // What the service loop's configuration step gives the manager. It is swapped in whole under
  // a lock; the worker takes one snapshot per message.
  struct Configuration {
    std::uint64_t computerId = 0;
    std::string relayUrl;
    std::string reportPostUrl;
    FileLocation carbonCopyFolder;
    ReportEncryption reportEncryption = ReportEncryption::Optional;
    std::shared_ptr<X509> mastheadSigner;
    std::shared_ptr<const PKCS7MessageSet> questionTrust;
    std::shared_ptr<X509> signerCertificate;
    std::shared_ptr<EVP_PKEY> signerKey;
    FileLocation storageFolder;
    std::int64_t serverTimeAtConfig = 0;
    QueryLimits limits;
    std::vector<std::string> allowedOperators;
    // Proxy, credentials and client certificate of the query fetches and report posts.
    HttpConnectionSettings connection;
    // Answers escape their bytes from 0x80 up too (the client's encoding is forced to UTF-8).
    bool encodeHighBytes = false;
    bool serverAcceptsEncryption = true, signReports = true, firstAcceptableDigest = true;
    std::vector<std::string> signingDigests{"sha256"};
    // The stop test the upload of a query's report takes; none: the manager's own interruption.
    bool (*uploadStopTest)() = nullptr;
  };

  // ExceptionPL "QueryManager already initialized" when one exists. `log` receives the log
  // lines as UILogData messages.
  static FastEvaluationManager& Start(UIMessageQueue& log, std::string inspectorBlacklist, bool initiallyPaused,
                                      std::string childProgram = std::string());
  // ExceptionPL "QueryManager not initialized yet" before Start.
  static FastEvaluationManager& Instance();
  static bool Exists();
  // Stops the worker (waiting up to 30 s) and destroys the instance.
  static void Shutdown();

  void Configure(Configuration configuration);
  void CheckChildWorker(std::uint32_t milliseconds) { child_.SetIdleTimeout(milliseconds); }
  // Arguments placed before the child program and "-qc" (tests run it under env).
  void SetChildLauncher(std::string launcher, std::vector<std::string> arguments);

  bool IsInterrupted() const { return StopOrPauseRequested(); }
  // Above 0 while a message is processed or finished queries are handed over.
  int Busy() const { return busy_.load(); }

  // A query finished elsewhere (the client context), reported by the next work step.
  void AddFinishedQuery(const FastQuery& query);
  // Queues a query for the client-context evaluation (what the worker does for a query marked
  // so), and a copy of the finished queries not yet reported.
  void QueueClientContextQuery(const FastQuery& query);
  std::list<FastQuery> FinishedQueries();

  // What the client-context evaluation uses of the agent: its evaluation context, the timing
  // port when the context has one, the content evaluation position, the CPU budget and the
  // clock of the pass's allowance.
  struct ClientQueryEnvironment {
    InspectorContext* context = nullptr;
    TimingInspectorInterrupterPort* timer = nullptr;
    std::function<void()> savePosition = [] {};
    std::function<void()> restorePosition = [] {};
    std::function<void()> yield = [] {};
    // Brings the application-usage summary up to date before the expressions are evaluated.
    std::function<void()> refreshAppUsage = [] {};
    Stopwatch::Clock clock = Stopwatch::MonotonicMicroseconds;
    std::function<bool()> encodeHighBytes = [] { return false; };
  };
  // Main thread, once per pass: works on the first client-context query for at most
  // `allowance` microseconds; answers the time used.
  std::int64_t RunQuery(std::int64_t allowance, const ClientQueryEnvironment& environment);
  // Main thread: a client-context query waits or is under way, so the next pass has work.
  bool HasClientContextWork();
  // Main thread: the queries taken from the notifications and not yet reported: the one the
  // worker is fetching or evaluating, those waiting for the client-context evaluation or under
  // it, and those waiting to be handed to the report manager.
  std::uint32_t WaitingQueries();

  ~FastEvaluationManager() override;

 protected:
  unsigned Run() override;
  void OnStopRequested() override;
  void OnPauseRequested() override;
  void SetPaused(bool paused) override;

 private:
  FastEvaluationManager(UIMessageQueue& log, std::string inspectorBlacklist, bool initiallyPaused,
                        std::string childProgram);

  void ProcessMessage(const UIData& message);
  bool EvaluateInClientContext(std::vector<QueryAnswerList>& out, std::int64_t allowance,
                               bool applicability, const ClientQueryEnvironment& environment);
  void CompleteQuery();
  bool FetchQuery(FastQuery& query, const std::shared_ptr<const Configuration>& configuration);
  bool WasRecentlySeen(std::uint32_t id);
  bool HandOver(const FastQuery& query, const std::shared_ptr<const Configuration>& configuration);
  // Worker thread: the connection of the given configuration, kept across requests so that
  // what a transfer learns (a proxy's authorization) serves the next one.
  HttpConnectionSettings& Connection(const std::shared_ptr<const Configuration>& configuration);
  void ThrowIfInterrupted() const;
  // Inside a handler: the log line that names the failure being handled.
  void LogCurrentFailure();
  std::shared_ptr<const Configuration> Snapshot();
  void Log(const std::string& line, bool debug);

  UIMessageQueue& log_;
  std::string inspectorBlacklist_;
  ChildWorkerManager child_;
  std::mutex configurationLock_;
  std::shared_ptr<const Configuration> configuration_;
  std::atomic<int> busy_{0};
  std::recursive_mutex queryLock_;
  std::list<FastQuery> clientContextQueries_;
  std::list<FastQuery> finishedQueries_;
  // Main thread only: the query in progress is the first of `inProgressQueries_`.
  std::list<FastQuery> inProgressQueries_;
  std::vector<std::string> savedApplicability_, savedQuestion_;
  std::vector<QueryAnswerList> collectedAnswers_;
  std::uint32_t recentIds_[10] = {};
  // Worker thread only.
  std::shared_ptr<const Configuration> connectionSource_;
  HttpConnectionSettings connection_;
};

// The relay's query content URL of a query: "<relay>/retrieve-query-content?query-id=<id>".
std::string QueryContentUrl(const std::string& relayUrl, std::uint32_t id);
