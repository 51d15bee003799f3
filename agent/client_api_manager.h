// ClientAPIManager: the main thread's side of the compliance API. Each pass of the service
// loop's api phase it takes the request the watcher left pending, prepares it (a gather of all
// sites, a full evaluation cycle), reads the compliance document the request names from the
// site's "__Compliance" folder and evaluates its items in slices that fit the pass's budget,
// then hands the records back to the watcher. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "agent/client_api_thread.h"
#include "agent/compliance_files.h"
#include "platform/text_range.h"
#include "xml/xml_element_pl.h"

class EvalContext;
class InspectorContext;
class StringGuardReceiver;
class ExpressionMessageMaker;
class XMLTreeParserPL;
class Site;

// The failures of a compliance request; each becomes its progress error code.
struct ClientComplianceDocReadFailure {};
struct ClientComplianceDocBadDocumentType {};
struct ClientComplianceDocNoSuchSite {};
struct ClientComplianceChangingConditions {};

enum class ComplianceProgressError : std::int32_t {
  None = 0,
  DocumentNotWellFormed = -10,
  NoDocumentElement = -11,
  BadDocumentType = -12,
  NoSuchSite = -13,
  FileNotFound = -14,
  FileError = -19,
  OtherFailure = -21,
  ChangingConditions = -22,
  DirectoryNotFound = -23,
  FileLocked = -24,
  FilePermission = -25,
};

// Request flags.
namespace ComplianceFlags {
constexpr std::uint32_t GatherFirst = 1;
constexpr std::uint32_t EvaluateFirst = 2;
constexpr std::uint32_t NormalTiming = 4;
constexpr std::uint32_t ItemMode = 8;
}  // namespace ComplianceFlags

// Parses and evaluates one compliance expression in `receiver`'s context: true with the
// values as texts, the name of the result's type (before its conversion to text) and the
// microseconds taken; false with the failure described by `messages`. CannotEvaluateNow
// passes.
bool EvaluateComplianceExpression(UText expression, StringGuardReceiver& receiver, std::vector<std::string>& values,
                                  std::string& resultType, std::uint64_t& microseconds,
                                  ExpressionMessageMaker& messages);

class ClientAPIManager {
 public:
  // Expressions are evaluated in `context`.
  explicit ClientAPIManager(InspectorContext& context);
  // Expressions are evaluated in the agent's context, or in the query tools' one while the
  // agent has none.
  ClientAPIManager();
  ~ClientAPIManager();
  ClientAPIManager(const ClientAPIManager&) = delete;
  ClientAPIManager& operator=(const ClientAPIManager&) = delete;

  // One pass against `thread`; answers the microseconds spent.
  std::int64_t HandleComplianceRequest(ClientAPIThread& thread, std::int64_t budget);
  // The pass against the process's watcher, nothing when none was started.
  std::int64_t HandleComplianceRequest(std::int64_t budget);

  bool InProgress() const { return inProgress_; }
  // In progress without the normal-timing flag: the service loop switches to fast timing.
  bool WantsFastEvaluation() const;
  // The relevance phase: a full evaluation cycle ended.
  void NotifyEvaluationComplete() { evaluationComplete_ = true; }
  // The relevance phase: the content item id of item mode, taken once.
  std::uint32_t TakeSignal();
  // The relevance phase's use of it: the item of that id in the requested site is evaluated.
  void EvaluateSignalledItem();
  void Reset();

 private:
  void Open(ClientAPIThread& thread);
  void ReadComplianceDocument();
  void EvaluateComplianceItems(ClientAPIThread& thread, std::int64_t budget);
  void EvaluateItem(const XMLElementPL& item);
  Site& RequestedSite() const;
  static void ExceptionToProgressError(ClientAPIThread& thread);

  InspectorContext& Context();

  InspectorContext* context_ = nullptr;
  std::unique_ptr<EvalContext> fallback_;
  bool inProgress_ = false;
  ComplianceRequest request_;
  std::unique_ptr<XMLTreeParserPL> document_;
  ComplianceRecordList results_{ComplianceRequestType::Progress};
  XMLElementPL::ChildList::const_iterator position_;
  std::uint32_t itemCount_ = 0;
  std::uint32_t itemsDone_ = 0;
  std::uint32_t progressBase_ = 0;
  bool waitingForGather_ = false;
  bool waitingForEvaluation_ = false;
  bool evaluationComplete_ = false;
  bool snapshotNeeded_ = false;
  std::uint32_t generationSnapshot_ = 0;
  bool pendingItemsSnapshot_ = false;
  bool itemMode_ = false;
  std::uint32_t itemId_ = 0;
};

// The process's manager, over the agent's evaluation context.
ClientAPIManager& TheClientAPIManager();

// True when the main thread works on a compliance request, or a request waits for it.
bool ClientAPIStatusByte();

// Start-up: the watcher starts, and power save asks it for work and pauses it while dozing.
void StartClientAPI();
// The service loop's api phase: fast timing while a request wants it, then one pass.
void RunClientAPIPhase();
