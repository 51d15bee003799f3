// The compliance request on the main thread: preparation, document reading, item evaluation
// in budgeted slices, and the failure codes a requester sees.
#include "agent/client_api_manager.h"

#include <algorithm>
#include <cstring>

#include "agent/context/vantor_context.h"
#include "agent/core/control_manager.h"
#include "agent/core/evaluation_manager.h"
#include "agent/core/power_save.h"
#include "agent/service_loop_routines.h"
#include "data/numerals/numerals.h"
#include "data/files/file_reading_loop.h"
#include "data/url/url_character_sets.h"
#include "data/url/url_encoding.h"
#include "inspectors/agent/decimal_parsing.h"
#include "platform/files/file_error.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_streams.h"
#include "platform/files/stored_door.h"
#include "query/eval_context.h"
#include "query/expression_message_maker.h"
#include "query/string_guard_receiver.h"
#include "relevance/engine/evaluation_errors.h"
#include "settings/debug_messages.h"
#include "settings/stopwatch.h"
#include "sites/client_cpu_budget.h"
#include "sites/client_directories.h"
#include "sites/content/advice_list.h"
#include "sites/content/evaluation_trace.h"
#include "sites/content/message_file.h"
#include "sites/site.h"
#include "sites/site_data_list.h"
#include "xml/xml_tree_parser_pl.h"

namespace {

// Room for the longest failure sentence with an inspector's own text in it.
constexpr std::size_t kMessageCapacity = 1280;

// A document name is one plain name inside the compliance folder.
bool IsPlainName(UText name) {
  const std::string_view text = name.View();
  return !text.empty() && text != "." && text != ".." && text.find('/') == std::string_view::npos &&
         text.find('\0') == std::string_view::npos;
}

// The last child of that name's text; empty when there is none.
UText ChildText(const XMLElementPL& element, const char* name) {
  UText text;
  for (const XMLElementPL& child : element.Children())
    if (child.Name().View() == name) text = child.Text();
  return text;
}

bool IsComplianceItem(const XMLElementPL& element) { return element.Name().View() == "ComplianceItem"; }

}  // namespace

bool EvaluateComplianceExpression(UText expression, StringGuardReceiver& receiver, std::vector<std::string>& values,
                                  std::string& resultType, std::uint64_t& microseconds,
                                  ExpressionMessageMaker& messages) {
  values.clear();
  resultType.clear();
  microseconds = 0;
  Stopwatch stopwatch;
  stopwatch.Start();
  try {
    receiver.Reset();
    receiver.Open();
    receiver.Receive(expression);
    receiver.Close();
    receiver.EndParse();
    if (!receiver.ParseOk()) {
      messages.DescribeParseFailure();
      receiver.Reset();
      return false;
    }
    resultType = receiver.ResultTypeName();
    receiver.ConvertResultToString();
    std::string value;
    for (bool more = receiver.FirstAnswer(value); more; more = receiver.NextAnswer(value)) values.push_back(value);
  } catch (const CannotEvaluateNow&) {
    throw;
  } catch (...) {
    messages.DescribeCurrentException();
    // Ready for the next run.
    receiver.Reset();
    values.clear();
    return false;
  }
  microseconds = static_cast<std::uint64_t>(stopwatch.Elapsed());
  return true;
}

ClientAPIManager::ClientAPIManager(InspectorContext& context) : context_(&context) {}
ClientAPIManager::ClientAPIManager() = default;

InspectorContext& ClientAPIManager::Context() {
  if (context_) return *context_;
  if (VantorContext* agent = TheVantorContext()) return agent->Inspector();
  if (!fallback_) fallback_ = std::make_unique<EvalContext>();
  return *fallback_;
}
ClientAPIManager::~ClientAPIManager() = default;

bool ClientAPIManager::WantsFastEvaluation() const {
  return inProgress_ && (request_.flags & ComplianceFlags::NormalTiming) == 0;
}

std::uint32_t ClientAPIManager::TakeSignal() {
  const std::uint32_t id = itemId_;
  itemId_ = 0;
  return id;
}

void ClientAPIManager::EvaluateSignalledItem() {
  const std::uint32_t id = TakeSignal();
  if (id == 0) return;
  AdviceList::Instance().EvaluateTarnelRelevance(
      UText(UrlEncodeToString(UText(request_.url), URLCharacterClasses())), id);
}

void ClientAPIManager::Reset() {
  itemMode_ = false;
  itemId_ = 0;
  results_.Reset();
  document_.reset();
  inProgress_ = waitingForGather_ = waitingForEvaluation_ = evaluationComplete_ = snapshotNeeded_ = false;
  progressBase_ = 0;
  generationSnapshot_ = 0;
  pendingItemsSnapshot_ = false;
  itemCount_ = itemsDone_ = 0;
}

std::int64_t ClientAPIManager::HandleComplianceRequest(std::int64_t budget) {
  ClientAPIThread* thread = ClientAPIThread::Existing();
  if (!thread) return 0;
  return HandleComplianceRequest(*thread, budget);
}

std::int64_t ClientAPIManager::HandleComplianceRequest(ClientAPIThread& thread, std::int64_t budget) {
  Stopwatch stopwatch;
  stopwatch.Start();
  ComplianceRequest taken;
  if (thread.TakeRequest(taken)) {
    if (taken.type == ComplianceRequestType::Open) {
      EmitDebugMessage(UText("ClientAPIManager: Compliance Request: Open"));
      Reset();
      request_ = taken;
      thread.SetProgressPercent(0);
      try {
        Open(thread);
      } catch (...) {
        Reset();
        ExceptionToProgressError(thread);
      }
    } else if (taken.type == ComplianceRequestType::Close) {
      EmitDebugMessage(UText("ClientAPIManager: Compliance Request: Close"));
      Reset();
      thread.SetProgressPercent(0);
    }
    return stopwatch.Elapsed();
  }
  if (!inProgress_) return stopwatch.Elapsed();
  if (itemMode_) {
    if (itemId_ != 0) {
      thread.SetProgressPercent(50);
      return stopwatch.Elapsed();
    }
    itemMode_ = false;
    thread.SetProgressPercent(100);
    inProgress_ = false;
    results_.progressState = 1;
    thread.PublishResults(results_);
    return stopwatch.Elapsed();
  }
  if (waitingForGather_) {
    if (ControlManager::Instance().gatherRequests[0].load()) return stopwatch.Elapsed();
    thread.SetProgressPercent(20);
    waitingForGather_ = false;
  }
  if (waitingForEvaluation_) {
    if (!evaluationComplete_) return stopwatch.Elapsed();
    thread.SetProgressPercent(progressBase_);
    waitingForEvaluation_ = false;
  }
  try {
    if (snapshotNeeded_) {
      snapshotNeeded_ = false;
      generationSnapshot_ = AdviceList::Instance().Generation();
      pendingItemsSnapshot_ = AnySiteHasPendingItems();
    }
    EvaluateComplianceItems(thread, budget);
  } catch (...) {
    Reset();
    ExceptionToProgressError(thread);
  }
  return stopwatch.Elapsed();
}

void ClientAPIManager::Open(ClientAPIThread&) {
  document_ = std::make_unique<XMLTreeParserPL>();
  if (request_.flags & ComplianceFlags::ItemMode) {
    itemId_ = ParseDecimalSkippingSpaces(UText(request_.document));
    itemMode_ = true;
    inProgress_ = true;
    return;
  }
  ReadComplianceDocument();
  inProgress_ = true;
  if (request_.flags & ComplianceFlags::GatherFirst) {
    waitingForGather_ = true;
    ControlManager::Instance().gatherRequests[0].store(true);
    progressBase_ += 20;
  }
  if (request_.flags & ComplianceFlags::EvaluateFirst) {
    waitingForEvaluation_ = true;
    EvaluationManager& evaluation = EvaluationManager::Instance();
    if (request_.flags & ComplianceFlags::NormalTiming)
      evaluation.RestartNormalLockAll(true);
    else
      evaluation.RestartFastActionOnly();
    for (Site* site = SiteList::Head(); site; site = site->Next())
      if (site->EvaluationMarked()) MessageFiles::ForceEvaluation(*site);
    AdviceList::Instance().ResetItemStamps();
    progressBase_ += 40;
  }
}

Site& ClientAPIManager::RequestedSite() const {
  const std::string name = UrlEncodeToString(UText(request_.url), URLCharacterClasses());
  Site* site = SiteList::FindByName(UText(name));
  if (!site) throw ClientComplianceDocNoSuchSite();
  return *site;
}

void ClientAPIManager::ReadComplianceDocument() {
  Site& site = RequestedSite();
  const UText name(request_.document);
  // Only a document of the site's own compliance folder is read.
  if (!IsPlainName(name)) throw FileNotFoundError();
  const FileLocation location = ClientDirectories::PathInComplianceDir(site.SiteFolder(), name);
  snapshotNeeded_ = true;
  UnixPlatform::FileReadingPath path;
  StoredDoor::OpenExisting(StoredRow::ComplianceDocument, location, path);
  // The document goes to the tree chunk by chunk, as it is read.
  char buffer[2048];
  for (FileReadingLoop loop(MutableUText(buffer, sizeof buffer), path, 0); loop.Remaining() != 0; loop.Consume())
    document_->ScanMarkup(loop.Chunk());
  if (!document_->NodeStack().empty()) throw ClientComplianceResponseReadFailure();
  if (!document_->Root()) throw ClientComplianceDocReadFailure();
  XMLElementPL& root = *document_->Root();
  if (root.Name().View() != "TVKClientComplianceDocument") throw ClientComplianceDocBadDocumentType();
  const XMLElementPL::ChildList& children = root.ClearElements();
  itemCount_ = static_cast<std::uint32_t>(std::count_if(children.begin(), children.end(), IsComplianceItem));
  itemsDone_ = 0;
  position_ = children.begin();
}

void ClientAPIManager::EvaluateComplianceItems(ClientAPIThread& thread, std::int64_t budget) {
  Stopwatch stopwatch;
  stopwatch.Start();
  Site& site = RequestedSite();
  if (!document_ || !document_->Root()) throw ClientComplianceDocReadFailure();
  AdviceList& list = AdviceList::Instance();
  if (pendingItemsSnapshot_ || list.Generation() != generationSnapshot_) throw ClientComplianceChangingConditions();
  struct PositionGuard {
    AdviceList& list;
    EvaluationPosition saved;
    ~PositionGuard() { list.RestoreEvaluationPosition(saved); }
  } guard{list, {}};
  list.SaveEvaluationPosition(guard.saved, SiteDataList::FindByName(UText(site.Name())), 0xFFFFFFFFu, 1);
  const XMLElementPL::ChildList& children = document_->Root()->Children();
  while (position_ != children.end()) {
    if (stopwatch.Elapsed() > budget) return;
    ClientCpuBudget::Check();
    const XMLElementPL& child = *position_++;
    if (!IsComplianceItem(child)) continue;
    ++itemsDone_;
    try {
      EvaluateItem(child);
    } catch (const CannotEvaluateNow&) {
      throw ClientComplianceChangingConditions();
    } catch (...) {
      // The item is passed over without a record.
    }
    const std::uint32_t percent = progressBase_ + (100 - progressBase_) * itemsDone_ / std::max(itemCount_, 1u);
    thread.SetProgressPercent(std::min(percent, 99u));
  }
  document_.reset();
  inProgress_ = false;
  results_.progressState = 1;
  thread.PublishResults(results_);
}

void ClientAPIManager::EvaluateItem(const XMLElementPL& item) {
  const UText designator = ChildText(item, "Designator");
  const UText expression = ChildText(item, "Expression");
  const UText description = ChildText(item, "Description");
  const UText comment = ChildText(item, "Comment");
  EvaluationTrace trace(UText("Compliance Designator"), designator);
  // The process inspectors answer from a summary as fresh as the fast queries see it.
  AppUsageRefreshIfEnabled(false);
  StringGuardReceiver receiver(Context());
  char message[kMessageCapacity];
  ExpressionMessageMaker messages(message, message + sizeof message);
  std::vector<std::string> values;
  std::string resultType;
  std::uint64_t microseconds = 0;
  if (!EvaluateComplianceExpression(expression, receiver, values, resultType, microseconds, messages)) {
    const std::string result = "Error: " + std::string(messages.Message().View());
    results_.AddRecord(designator, UText(result), UText("<error>"), FormatDecimal64(microseconds, 1).Text(),
                       description, comment);
    return;
  }
  const auto time = FormatDecimal64(microseconds, 1);
  for (const std::string& value : values)
    results_.AddRecord(designator, UText(value), UText(resultType), time.Text(), description, comment);
}

void ClientAPIManager::ExceptionToProgressError(ClientAPIThread& thread) {
  ComplianceProgressError code = ComplianceProgressError::OtherFailure;
  try {
    throw;
  } catch (const ClientComplianceResponseReadFailure&) {
    code = ComplianceProgressError::DocumentNotWellFormed;
  } catch (const ClientComplianceDocReadFailure&) {
    code = ComplianceProgressError::NoDocumentElement;
  } catch (const ClientComplianceDocBadDocumentType&) {
    code = ComplianceProgressError::BadDocumentType;
  } catch (const ClientComplianceDocNoSuchSite&) {
    code = ComplianceProgressError::NoSuchSite;
  } catch (const ClientComplianceChangingConditions&) {
    code = ComplianceProgressError::ChangingConditions;
  } catch (const FileNotFoundError&) {
    code = ComplianceProgressError::FileNotFound;
  } catch (const DirectoryNotFoundError&) {
    code = ComplianceProgressError::DirectoryNotFound;
  } catch (const FileLockError&) {
    code = ComplianceProgressError::FileLocked;
  } catch (const FilePermissionError&) {
    code = ComplianceProgressError::FilePermission;
  } catch (const FileIOError&) {
    code = ComplianceProgressError::FileError;
  } catch (...) {
  }
  thread.SetProgressError(static_cast<std::int32_t>(code));
}

ClientAPIManager& TheClientAPIManager() {
  static ClientAPIManager manager;
  return manager;
}

bool ClientAPIStatusByte() {
  if (TheClientAPIManager().InProgress()) return true;
  const ClientAPIThread* thread = ClientAPIThread::Existing();
  return thread && thread->RequestPending();
}

void StartClientAPI() {
  TheClientAPIThread();
  PowerSaveHooks& hooks = ThePowerSaveHooks();
  hooks.clientApiWork = ClientAPIStatusByte;
  hooks.clientApiStop = [] {
    if (ClientAPIThread* thread = ClientAPIThread::Existing()) thread->Pause();
  };
  hooks.clientApiRescan = [] {
    if (ClientAPIThread* thread = ClientAPIThread::Existing()) thread->Resume();
  };
}

void RunClientAPIPhase() {
  ClientAPIManager& manager = TheClientAPIManager();
  // The fast timing is the manager's mode 1.
  if (manager.WantsFastEvaluation()) EvaluationManager::Instance().SetNormalTiming();
  manager.HandleComplianceRequest(100000);
}
