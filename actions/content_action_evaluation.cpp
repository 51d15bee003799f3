#include "actions/content_action_evaluation.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "actions/action_constraints.h"
#include "actions/action_download_step.h"
#include "actions/action_entry_list.h"
#include "actions/action_history_db.h"
#include "actions/action_housekeeping.h"
#include "actions/action_lifecycle.h"
#include "actions/action_list.h"
#include "actions/action_manager_state.h"
#include "actions/action_notation.h"
#include "actions/action_state_records.h"
#include "actions/action_work_step.h"
#include "actions/active_action.h"
#include "actions/client_action_downloads.h"
#include "actions/computer_restart.h"
#include "actions/dashboard_hooks.h"
#include "actions/history_held_state.h"
#include "actions/downloads/download_manager.h"
#include "actions/script/action_parameter_table.h"
#include "actions/setting_notices.h"
#include "actions/ssa_offer_manager.h"
#include "agent/core/client_log.h"
#include "agent/core/clock_shift_tracker.h"
#include "agent/core/control_manager.h"
#include "agent/core/evaluation_manager.h"
#include "agent/core/relay_selection_triggers.h"
#include "agent/peers/ombrel.h"
#include "crypto/openssl/crypto_module_state.h"
#include "data/url/url_encoding.h"
#include "platform/files/file_error.h"
#include "platform/files/file_status.h"
#include "platform/files/storage_locations.h"
#include "platform/files/stored_door.h"
#include "platform/files/stored_inventory.h"
#include "text/charset/client_transcode.h"
#include "settings/client_option_table.h"
#include "settings/client_settings.h"
#include "sites/client_directories.h"
#include "sites/content/advice_list.h"
#include "sites/content/evaluation_trace.h"
#include "sites/content/message_file.h"
#include "sites/content/relevant_message_fields.h"
#include "sites/site.h"
#include "sites/site_data_list.h"
#include "uichannel/messages/ui_data.h"
#include "uichannel/messages/ui_message_queue.h"
#include "uichannel/messages/ui_session_calls.h"
#include "xml/mime/content_messages.h"
#include "xml/mime/media_type.h"

namespace AN = ActionNotation;

namespace {

ActionCommandContext* commandContext = nullptr;

// The content type of an action's analysis message: not relevant as an action.
constexpr std::int32_t kAnalysisType = 0x4027;

// The item's message is read for its relevance; a message of another kind than the one expected
// is no action and leaves the pending-download list.
ActionRelevance ItemRelevance(std::uint32_t index, AdviceItem& item, std::int32_t expectedType, bool analysisIsIrrelevant) {
  RelevanceResult result;
  try {
    EvaluateRelevantMessage(result, index, item);
  } catch (const MessageFileError&) {
    ActionEntryList::Instance().RemoveById(item.itemId);
    throw;
  }
  if (result.contentType == expectedType) {
    AdviceList::Instance().UpdateItemRelevance(item, index, result, false);
    return (item.flags & NotationFlags::Relevant) != 0 ? ActionRelevance::Relevant : ActionRelevance::NotRelevant;
  }
  ActionEntryList::Instance().RemoveById(item.itemId);
  if (analysisIsIrrelevant && result.contentType == kAnalysisType) return ActionRelevance::NotRelevant;
  return ActionRelevance::NotRelevanceResult;
}

// The header block of the item's own message (its constraints, texts and offer data).
void ReadGroupHeaders(ListedActionState& action, const char* context) {
  if (!action.headers || !action.item.file) return;
  ActionGroupHeaderSetMaker maker;
  maker.SetTarget(*action.headers);
  action.headers->Clear();
  try {
    ParseActionGroupHeaders(action.item.file->location,
                            {action.item.rangeStart, static_cast<std::uint64_t>(action.item.rangeEnd - action.item.rangeStart)},
                            maker);
  } catch (const ActionGroupHeaderError&) {
    ActionLogMessage(action.key, UText("Badly formed action headers."));
    ThrowNonSpecificSyntaxError();
  } catch (const FileIOError&) {
    ActionLogMessage(action.key, UText("Failed reading action group headers."));
    TurnIntoMessageFileError(*action.item.file, context);
  } catch (const std::exception&) {
    ActionLogMessage(action.key, UText("Failed reading action group headers."));
    throw;
  }
}

// An action whose message has the action form: its script entity's headers and its script
// text, read from the site file. False when the text does not transcode.
bool ReadListedAction(ListedActionState& action, const char* context) {
  if (!ParseAction(action.item, action.script, action.second, action.text)) ThrowNonSpecificSyntaxError();
  const std::string body = ReadActionBytes(action.item, action.script, context);
  action.content = SignedContentOf(body, action.script);
  // Its constraints and "activate-when" clauses ask about the action's own site.
  const CurrentSiteScope site(action.item.file && action.item.file->site ? action.item.file->site->Record() : nullptr);
  ContentActionFieldServices services;
  ReadActionHeaders(action.item, action.content, action.record, services);
  ActionWorkingRecord& record = action.record;
  record.actionId = action.key.actionId;
  record.actionIdText = std::to_string(action.key.actionId);
  record.site = action.item.file ? action.item.file->site : nullptr;
  if (record.site) record.siteName = record.site->Name();
  record.downloadFolderName = record.siteName;
  record.signedText = body;
  // Every action has a table, for the parameters its script adds even when its message names none.
  record.parameters = std::make_shared<ActionParameterTable>();
  if (record.headers)
    for (const std::string& line : record.headers->parameterLines) record.parameters->Add(UText(line), false);
  std::string entity = body.substr(static_cast<std::size_t>(action.content.begin - action.script.begin),
                                   static_cast<std::size_t>(action.content.end - action.content.begin));
  const std::size_t bodyStart = EntityBodyStart(entity);
  entity = bodyStart == std::string::npos ? std::string() : entity.substr(bodyStart);
  if (services.TranscodeQvfToUTF8(UText(entity), record.script, UText(context))) return true;
  ActionManager::DropUndecodableAction(action.entry ? &action.entry->stepRecord : nullptr, action.key.actionId,
                                       action.index, record.statusWord);
  return false;
}

// The download step for an action whose script is read.
bool ActionDownloadsAvailable(ListedActionState& action, ActionEntry* entry, const DownloadStepOptions& options = {}) {
  ClientActionDownloadServices services(ClientDownloadManager::Instance(), TheOmbrel());
  return ActionManager::ProcessDownloadPrefetch(action.index, action.item, action.record, entry, ActionLocation(),
                                                options, services);
}

// A group's members fetch their downloads through the group's entry, which is looked at afresh
// for each member; each member's download commands are checked on its own signature.
void ResetEntryDownloads(ActionEntry& entry) {
  entry.rebuildDownloads = true;
  entry.hasDownloads = false;
  entry.hasPrefetchList = false;
  entry.downloadItems.reset();
  entry.signatureVerifiedForDownloads = false;
}

// The download step left the member waiting for its files (submitted, in progress, or fetched
// and not yet released by the download manager), rather than stopping it.
bool WaitsForItsFiles(const ActionWorkingRecord& record, const ActionEntry& entry) {
  const std::uint8_t status = record.Status();
  return entry.signatureVerifiedForDownloads && (status == 0 || status == DownloadStepStatus::WaitingForDownloads);
}

// A version-7 member whose own constraints do not hold is passed over by the walk.
bool MemberConstraintsUnmet(const ListedActionState& member) {
  return (member.item.flags & AN::ItemBits::Bit14) && member.record.headers && member.record.headers->constraintFailed;
}

// A member that waits for a restart or a login of its own.
bool MemberWaitsForRestartOrLogin(const ListedActionState& member) {
  return (AN::Flags(member.notation.Get()) & (AN::StateBits::PendingRestart | AN::StateBits::PendingLogin)) != 0;
}

// The action's "action issue date" (microseconds, 0 without one); a group without one of its
// own takes its first dated member's.
std::int64_t IssueDateOf(ListedActionState& action, bool group) {
  bool found = false;
  std::int64_t date = 0;
  ContentActionFieldServices services;
  if (action.record.headers) {
    date = HeaderIssueDate(*action.record.headers, found);
  } else if (group) {
    ActionWorkingRecord own;
    ActionLocation script, second;
    std::string text;
    if (ParseAction(action.item, script, second, text)) ReadActionHeaders(action.item, script, own, services);
    if (own.headers) date = HeaderIssueDate(*own.headers, found);
  }
  if (found || !group) return date;
  ActionManager::GroupMembers members;
  ActionManager::CollectGroupMembers(action.index, members, true, services);
  return members.issueDateFound ? members.issueDate : 0;
}

// A percent-coded header text as it is shown.
UIText Shown(const std::string& raw) {
  UIText shown;
  shown = UText(UrlDecodeToString(UText(raw)));
  return shown;
}

// The "action-ui-deadline-to-run" value: whole seconds after the request is shown; 0 for none
// or for a value that is not a plain count.
std::int32_t DeadlineSecondsOf(std::string_view value) {
  if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  return static_cast<std::int32_t>(std::stol(std::string(value)));
}

// The restart (28) or shutdown (29) command the script holds, else 0.
std::int32_t PostActionCommandOf(const std::string& script) {
  const ScriptRestartCommand restart = FindRestartCommand(UText(script));
  return restart.found ? restart.commandId : 0;
}

// The first restart command among a group's members and its own parts, else 0.
std::int32_t GroupRestartKindOf(std::uint32_t groupIndex) {
  ContentActionFieldServices services;
  ActionManager::GroupMembers members;
  ActionManager::CollectGroupMembers(groupIndex, members, false, services);
  return members.restartKind;
}

// A damaged content file: every item of the item's site is evaluated afresh.
void ReevaluateItemsOfSite(const AdviceItem& item) {
  const Site* site = item.file ? item.file->site : nullptr;
  if (!site) return;
  AdviceList& list = AdviceList::Instance();
  for (std::uint32_t i = 0; i < list.Count(); ++i)
    if (list.At(i).file && list.At(i).file->site == site) list.ResetItemGuards(i);
}

// The item that a constraint's "action" names: the action of its "tarnel-context" id, else
// (no id, or no such action) the one being evaluated.
std::uint32_t ActionItemForConstraint(std::uint64_t tarnelId) {
  AdviceList* list = AdviceList::Existing();
  const std::uint32_t evaluated = list ? list->Position().index : EvaluationPosition{}.index;
  return tarnelId == 0 ? evaluated : FindActionItemByIdOr(tarnelId, evaluated);
}

}  // namespace

void InstallActionCommandContext(ActionCommandContext* context) { commandContext = context; }
ActionCommandContext* InstalledActionCommandContext() { return commandContext; }

bool ContentActionFieldServices::EvaluateConstraint(UText relevance, std::uint64_t tarnelId, UText siteURL) {
  const CurrentEvaluationItem current(ActionItemForConstraint(tarnelId));
  // A "site-context" header names the site the constraint asks about.
  const CurrentSiteScope site(CurrentSiteScope::ByURL{siteURL});
  GuardReceiver guard(AdviceListHooks::Instance().EvaluationContext());
  return EvaluateClause(guard, relevance.ToStdString());
}

bool ContentActionFieldServices::TranscodeQvfToUTF8(UText text, std::string& utf8, UText context) {
  const TextTranscoder toUTF8 = ActionContentToUTF8Transcoder();
  if (!toUTF8) {
    utf8 = text.ToStdString();
    return true;
  }
  return toUTF8(text, utf8, context);
}

ListedActionState::ListedActionState(std::uint32_t itemIndex, AdviceItem& actionItem, ActionEntry* listEntry)
    : index(itemIndex), item(actionItem), entry(listEntry), notation(actionItem), key(ActionIdAndGroupLeader(itemIndex)) {}

// ---- taking ----

ContentActionTakingPort::ContentActionTakingPort(ListedActionState& action, ServiceRunState* passRecord,
                                                 ListedActionState* group, std::uint16_t line)
    : RecordActionTakingPort(action.key, action.index, action.record.script),
      action_(action),
      passRecord_(passRecord),
      group_(group),
      line_(line) {}

bool ContentActionTakingPort::IsActionScriptWithDownloadsComplete() {
  return action_.record.scriptType == kActionScriptType && action_.entry && action_.entry->HasDownloadCommands() &&
         !ActionEntryList::Instance().HasEntryFor(key_.actionId);
}

bool ContentActionTakingPort::MoveDownloadedFiles() {
  Site* site = action_.record.site;
  if (!site) return false;
  ClientDownloadManager& downloads = ClientDownloadManager::Instance();
  // The peers and the cache get their copies before the script takes the files: the move below
  // empties the action's folder.
  if (action_.entry && action_.entry->downloadItems) {
    try {
      downloads.OfferNamedDownloads(UText(site->Name()), key_.actionId, *action_.entry->downloadItems, true);
    } catch (const std::exception& error) {
      ActionLogMessage(key_, UText(std::string("downloads not offered to peers: ") + error.what()));
    }
    try {
      downloads.KeepActionDownloadsInCache(key_.actionId, UText(site->Name()), *action_.entry->downloadItems);
    } catch (const std::exception& error) {
      ActionLogMessage(key_, UText(std::string("download cache not updated: ") + error.what()));
    }
  }
  return downloads.MoveNamedDownloads(key_.actionId, UText(site->Name()),
                                                              FileLocation(site->SiteFolder(), UText("__Download")));
}

std::string ContentActionTakingPort::RawTitle() { return action_.headers ? action_.headers->uiMessageTitle : std::string(); }
std::string ContentActionTakingPort::RawMessage() { return action_.headers ? action_.headers->uiMessageText : std::string(); }

namespace {

// Room the start of an action needs on the storage disk: its notation, the site database's
// pages and journal, the settings file written anew.
constexpr std::uint64_t kRoomToRecordStart = 1024 * 1024;
// "Storage creation error": what the site database's row stops with when it is refused.
constexpr std::int32_t kStorageStopReason = 20;

// The actions told that they wait for room, until there is room again.
std::set<std::uint64_t>& WaitingForRoom() {
  static std::set<std::uint64_t> waiting;
  return waiting;
}

// The free bytes when the history last refused a start for want of room: the next start waits
// for room beyond them, or every pass would announce it and be refused again.
std::optional<std::uint64_t>& RefusedWithFree() {
  static std::optional<std::uint64_t> free;
  return free;
}

std::uint64_t RoomNeededToRecordStart() { return kRoomToRecordStart + RefusedWithFree().value_or(0); }

void TellWaitingForRoom(const ActionKey& key, std::uint64_t free) {
  if (!WaitingForRoom().insert(key.actionId).second) return;
  ActionLogMessage(key, UText("Waiting for room to record the action's start: " + std::to_string(free) +
                              " bytes free on the disk of " + StorageLocations::StorageFolder().DisplayText() + ", " +
                              std::to_string(RoomNeededToRecordStart()) + " needed"));
}


// Whether the history holds the action's row (its state and answer rows need not exist).
bool HistoryHoldsAction(ActionHistoryDB& history, std::uint64_t id) {
  ActionHistoryState state;
  try {
    return history.ReadActionState(static_cast<std::int64_t>(id), 0, state);
  } catch (const std::exception&) {
    // Unreadable: written again, which replaces a row there is.
    return false;
  }
}

}  // namespace

void ContentActionTakingPort::ForgetRecordedStart() {
  ActionHistoryDB* history = SharedActionHistory().get();
  if (!history) return;
  try {
    for (const std::uint64_t id : recordedRows_) history->DeleteAction(static_cast<std::int64_t>(id));
  } catch (const std::exception& failure) {
    GoOnWithoutSharedActionHistory(failure);
  }
  recordedRows_.clear();
}

bool ContentActionTakingPort::RecordInHistory() {
  // The start goes to the history: a notation that loses it later is asked about again.
  ForgetHistoryAsked(key_.actionId);
  if (!SharedActionHistoryForWriting()) return true;
  std::unique_ptr<ActionHistoryDB>& history = SharedActionHistory();
  const bool member = key_.groupLeaderId != 0 && key_.groupLeaderId != key_.actionId;
  try {
    // The history is a convenience: the action starts without it, its notation keeping the
    // start. A disk without room keeps neither, and the action would run again after a stop.
    bool noRoom = false;
    if (member && group_ && !HistoryHoldsAction(*history, key_.groupLeaderId)) {
      ContentActionFieldServices services;
      if (ActionHistory::RecordAction(key_.groupLeaderId,
                                      ActionManager::ItemHistoryRow(group_->index, group_->headers, services), &noRoom))
        recordedRows_.push_back(key_.groupLeaderId);
    }
    if (!noRoom && !HistoryHoldsAction(*history, key_.actionId) && action_.record.headers) {
      ActionHistory::ActionRow row =
          ActionManager::HistoryRowFromHeaders(*action_.record.headers, action_.record.scriptType);
      row.script = action_.record.script;
      row.isOffer = IsOffer();
      row.hadUserInterface = !RawTitle().empty() || !RawMessage().empty();
      if (ActionHistory::RecordAction(key_.actionId, row, &noRoom)) recordedRows_.push_back(key_.actionId);
    }
    if (noRoom) {
      ForgetRecordedStart();
      std::uint64_t free = 0;
      try {
        free = FreeDiskBytes(StorageLocations::StorageFolder());
      } catch (...) {
        // The line says 0.
      }
      RefusedWithFree() = free;
      TellWaitingForRoom(key_, free);
      return false;
    }
  } catch (const std::exception& failure) {
    GoOnWithoutSharedActionHistory(failure);
  }
  return true;
}

void ContentActionTakingPort::PostStartProgress(std::uint64_t actionId, const std::string& title, const std::string&) {
  if (ActionManager::State().uiDisabled) return;
  auto progress = std::make_unique<UIActionStartActionProgressData>();
  progress->id = actionId;
  progress->stateText = "Running";
  progress->isOffer = IsOffer();
  progress->name = UText(title);
  progress->issuedTime = issueDate_;
  progress->isGroup = key_.groupLeaderId != 0;
  UIDataHolder holder(std::move(progress));
  PostUIMessage(holder);
}

void ContentActionTakingPort::ReadIssueDate() { issueDate_ = IssueDateOf(action_, false); }

std::optional<std::string> ContentActionTakingPort::SavedStateUserName() {
  std::unique_ptr<ActionHistoryDB>& history = SharedActionHistory();
  if (!history) return std::nullopt;
  const NotationRecord& notation = action_.notation.Get();
  ActionHistoryState state;
  try {
    if (!history->ReadActionState(static_cast<std::int64_t>(key_.actionId), AN::RunCount(notation), state) ||
        state.UserName.empty())
      return std::nullopt;
  } catch (const std::exception& failure) {
    // The saved user is a convenience too: the action goes on without the history.
    GoOnWithoutSharedActionHistory(failure);
    return std::nullopt;
  }
  return state.UserName;
}

void ContentActionTakingPort::AddParameterLine(const std::string& line) {
  if (!action_.record.parameters) action_.record.parameters = std::make_shared<ActionParameterTable>();
  action_.record.parameters->Add(UText(line), false);
}

void ContentActionTakingPort::SetEvaluatedActionId(std::uint64_t actionId) {
  evaluatedId_ = actionId;
  TheClientEvaluationContext().SetEvaluatedActionId(actionId);
}

bool ContentActionTakingPort::FipsMode() { return IsFIPSModeEnabled(); }

void ContentActionTakingPort::SetFipsModeAtActionStart(bool on) {
  RecordActionTakingPort::SetFipsModeAtActionStart(on);
  ActionManager::WorkStep().fipsModeAtActionStart = on;
}

std::unique_ptr<ActiveAction> ContentActionTakingPort::CreateActiveAction() {
  ActiveActionSpec spec;
  spec.actionId = evaluatedId_ != 0 ? evaluatedId_ : key_.actionId;
  spec.itemIndex = itemIndex_;
  spec.script = action_.record.script;
  spec.scriptType = action_.record.scriptType;
  spec.site = action_.record.site;
  if (Site* site = action_.record.site) {
    spec.siteFolder = site->SiteFolder();
    spec.transferFolder = FileLocation(site->SiteFolder(), UText("__Download"));
  }
  // The script file is the agent's, whatever site the action comes from.
  spec.storageFolder = StorageLocations::RequireStorageLocation();
  spec.commandContext = commandContext;
  // The commands confirm the files the download step collected for their lines.
  if (action_.entry && action_.entry->downloadItems)
    spec.downloads = std::make_unique<DownloadList>(*action_.entry->downloadItems);
  spec.downloadFolderName = action_.record.downloadFolderName;
  spec.parameters = std::make_unique<ActionParameterTable>();
  if (action_.record.parameters) spec.parameters->Assign(*action_.record.parameters);
  return std::make_unique<ActiveAction>(std::move(spec));
}

void ContentActionTakingPort::StoreActiveAction(std::unique_ptr<ActiveAction> action) {
  ActionManager::StopActiveAction(false);
  ActionManager::State().running = action.release();
}

// The group's notation counts the run and moves past the member's line.
void ContentActionTakingPort::MarkActionStarted(bool groupStarting) {
  ListedActionState& group = group_ ? *group_ : action_;
  // The group's line counts its members from 0; the member's end moves it on past this one.
  const std::uint16_t position = line_ == 0 ? 0 : static_cast<std::uint16_t>(line_ - 1);
  ActionManager::MarkActionStarted(groupStarting, group.notation.GetForChange(), group.item, position);
  // A started action changes what the cycle under way evaluates: it no longer counts as complete.
  EvaluationManager::NoteCycleDisturbed();
  // A group that runs again prepares its members' files again.
  if (groupStarting && group.entry) {
    group.entry->subActionsPrepared = false;
    group.entry->subActionsWaiting.clear();
  }
}

// The walk goes at its fast pace while the action runs; the cycle's end gives it back the pace
// it had once no action is counted or running.
void ContentActionTakingPort::UseFastWorkTiming() {
  if (TheTakenActionHooks().useFastWorkTiming) TheTakenActionHooks().useFastWorkTiming();
}

void ContentActionTakingPort::SaveChangedSites() { RelaySelectionTriggers::SaveChangedSites(); }

bool ContentActionTakingPort::UiClientReady() { return UISessionCalls::IsConnected() || UISessionCalls::IsReady(); }

bool ContentActionTakingPort::IsOffer() { return (action_.item.flags & NotationFlags::Offer) != 0; }

// The entry keeps the texts as the header has them, decoded from the content character set.
void ContentActionTakingPort::SetActionMessageTexts(const std::string&, const std::string&) {
  ActionManager::SetActionMessageTexts(key_.actionId, UText(RawTitle()), UText(RawMessage()), QvfTextEncoding());
}

void ContentActionTakingPort::PostUiMessage(const std::string&, const std::string&) {
  ActionManager::NotifyUIMessage(key_.actionId);
}

void ContentActionTakingPort::StoreOfferTexts() {
  if (!action_.entry || !action_.headers) return;
  action_.entry->title = UrlDecodeToString(UText(action_.headers->uiMessageTitle));
  action_.entry->message = UrlDecodeToString(UText(action_.headers->uiMessageText));
}

void ContentActionTakingPort::LogToSiteStatus(const std::string& line) {
  if (Site* site = action_.record.site) LogSiteStatus(*site, UText(line));
}

void ContentActionTakingPort::ReevaluateSiteItems() { ReevaluateItemsOfSite(action_.item); }

// ---- the members of a group ----

// The sub-actions of the leader, line n being the n-th member; each evaluated as its own
// action: relevance, form, constraints, notation holds and downloads.
class ContentActionEvaluationPort::Members : public SubActionSequence {
 public:
  explicit Members(ContentActionEvaluationPort& port) : port_(port) {}

  bool NextValid(std::uint16_t position, std::uint16_t& found) override {
    if (Index(static_cast<std::uint16_t>(position + 1)) >= AdviceList::Instance().Count()) return false;
    found = static_cast<std::uint16_t>(position + 1);
    return true;
  }

  SubActionVerdict Evaluate(std::uint16_t position) override {
    const std::uint32_t index = Index(position);
    AdviceItem& item = AdviceList::Instance().At(index);
    const TracedItem traced = TracedItemOf(item);
    EvaluationTrace trace(UText("Evaluate SubAction State"), traced);
    if (!MemberRelevant(index, item, "EvaluateSubActionState")) return SubActionVerdict::NotRelevant;
    ActionEntry* groupEntry = port_.action_.entry;
    if (groupEntry) ResetEntryDownloads(*groupEntry);
    auto member = std::make_unique<ListedActionState>(index, item, groupEntry);
    bool decoded = false;
    try {
      EvaluationTrace constraints(UText("SubAction Constraints"), traced);
      // The member's own constraints ask about the member, not its group.
      const CurrentEvaluationItem current(index);
      decoded = ReadListedAction(*member, "EvaluateSubActionState");
    } catch (const MessageFileError&) {
      ActionEntryList::Instance().RemoveById(item.itemId);
      throw;
    }
    if (MemberConstraintsUnmet(*member)) return SubActionVerdict::ConstraintsUnmet;
    if (MemberWaitsForRestartOrLogin(*member)) {
      ActionEntryList::Instance().RemoveById(item.itemId);
      return SubActionVerdict::RelevantNotNow;
    }
    if (!decoded) return SubActionVerdict::RelevantNotNow;
    if (member->record.scriptType != kActionScriptType) ThrowNonSpecificSyntaxError();
    // The list is built anew on every evaluation, so a member with nothing to fetch would never
    // pass the step's first-pass wait: it is ready at once.
    const PreCacheStage stage = port_.PreCache();
    DownloadStepOptions options;
    options.preCacheBypass = stage.continueWhenDiskLimited;
    if (!MemberDownloadsAvailable(*member, position, groupEntry, options) &&
        (!groupEntry || groupEntry->HasDownloadCommands())) {
      port_.subActionDownloadsPending_ = true;
      return SubActionVerdict::RelevantNotNow;
    }
    // A group that goes on while disk space is short keeps no pre-cached files once it starts.
    if (stage.continueWhenDiskLimited && port_.RunningSubActions() == 0)
      ActionManager::RemovePreCachedFiles(port_.action_.index, UText(member->record.downloadFolderName));
    chosen_ = std::move(member);
    return SubActionVerdict::MayRun;
  }

  // The pre-cache stage: the files of every member that would run are asked for at once, before
  // the group is judged. True once none is still coming (or, going on while disk space is short,
  // at once); false with the code the group waits with: 8 while files are coming, else the code
  // the download step stopped a member with.
  bool Prepare(bool continueWhenDiskLimited, std::uint8_t& code) {
    ActionEntry& entry = *port_.action_.entry;
    AdviceList& list = AdviceList::Instance();
    std::vector<std::uint64_t> waiting;
    for (std::uint16_t line = 0, next = 0; NextValid(line, next); line = next) {
      const std::uint32_t index = Index(next);
      AdviceItem& item = list.At(index);
      // Its relevance is asked afresh: a member's files are fetched only while it would run.
      if (!MemberRelevant(index, item, "EvaluateMultiActionState")) continue;
      ResetEntryDownloads(entry);
      ListedActionState member(index, item, &entry);
      bool decoded = false;
      try {
        decoded = ReadListedAction(member, "EvaluateMultiActionState");
      } catch (...) {
        ActionEntryList::Instance().RemoveById(item.itemId);
        throw;
      }
      if (MemberConstraintsUnmet(member) || MemberWaitsForRestartOrLogin(member)) continue;
      if (decoded) {
        DownloadStepOptions options;
        options.preCacheOnly = true;
        options.preCacheBypass = continueWhenDiskLimited;
        if (MemberDownloadsAvailable(member, next, &entry, options) || !entry.HasDownloadCommands()) continue;
        if (WaitsForItsFiles(member.record, entry)) {
          waiting.push_back(item.itemId);
          continue;
        }
      }
      code = decoded && !entry.signatureVerifiedForDownloads ? DownloadStepStatus::SignatureFailed
                                                             : member.record.Status();
      return false;
    }
    entry.subActionsWaiting = std::move(waiting);
    if (!entry.subActionsWaiting.empty()) {
      if (!continueWhenDiskLimited) {
        code = static_cast<std::uint8_t>(ActionConstraintCode::SubActionDownloads);
        return false;
      }
      const Site* site = port_.action_.item.file ? port_.action_.item.file->site : nullptr;
      ActionManager::RemovePreCachedFiles(port_.action_.index, UText(site ? site->Name() : std::string()));
    }
    entry.subActionsPrepared = true;
    return true;
  }

  void MarkConstrained(std::uint16_t position) override {
    AdviceItem& item = AdviceList::Instance().At(Index(position));
    NotationHandle handle(item);
    if (AN::Flags(handle.Get()) & AN::StateBits::Constrained) return;
    NotationRecord& notation = handle.GetForChange();
    AN::Flags(notation) |= AN::StateBits::Constrained;
    AN::ConstraintCode(notation) = static_cast<std::uint8_t>(ActionConstraintCode::Activation);
  }

  // Whether the member is relevant, and its bytes can be read: one that runs past the end of its
  // site file is set aside as not relevant and leaves the pending-download list, as one whose
  // file cannot be read does. A message of neither the action's nor the analysis' kind makes the
  // group malformed.
  static bool MemberRelevant(std::uint32_t index, AdviceItem& item, const char* routine) {
    switch (ItemRelevance(index, item, MediaType::kMultipartRelated, true)) {
      case ActionRelevance::NotRelevanceResult:
        ThrowNonSpecificSyntaxError();
      case ActionRelevance::NotRelevant:
        return false;
      case ActionRelevance::Relevant:
        break;
    }
    bool inside = false;
    try {
      inside = ItemBytesInsideFile(item, routine);
    } catch (const MessageFileError&) {
      ActionEntryList::Instance().RemoveById(item.itemId);
      throw;
    }
    if (!inside) ActionEntryList::Instance().RemoveById(item.itemId);
    return inside;
  }

  // The member's download step. A failure that ends an action ends the member, logged under it,
  // as its run would, and is passed on: the member's end ends the group. Other failures are the
  // group's.
  bool MemberDownloadsAvailable(ListedActionState& member, std::uint16_t line, ActionEntry* entry,
                                const DownloadStepOptions& options) {
    try {
      return ActionDownloadsAvailable(member, entry, options);
    } catch (...) {
      const std::exception_ptr failure = std::current_exception();
      if (ClassifyActionFailure(failure, member.key.actionId).finalCode != 0) {
        ContentActionTakingPort taking(member, port_.passRecord_, &port_.action_, line);
        HandleActionFailure(taking, failure, member.key.actionId);
      }
      throw;
    }
  }

  std::unique_ptr<ListedActionState> TakeChosen() { return std::move(chosen_); }
  ListedActionState* Chosen() const { return chosen_.get(); }

 private:
  std::uint32_t Index(std::uint16_t line) const {
    return line == 0 ? AdviceList::Instance().Count() : MessageItemTable::NextValid(port_.action_.index, line - 1u);
  }

  ContentActionEvaluationPort& port_;
  std::unique_ptr<ListedActionState> chosen_;
};

// ---- evaluation ----

ContentActionEvaluationPort::ContentActionEvaluationPort(ListedActionState& action, const ActionEvaluationRequest& request,
                                                         ServiceRunState* passRecord)
    // Reading the notation is no change to it; each write below marks it.
    : NotationActionEvaluationPort(const_cast<NotationRecord&>(action.notation.Get()), action.key,
                                   action.item.file ? action.item.file->site : nullptr,
                                   action.entry ? action.entry->signatureVerified : action.signatureVerified),
      action_(action),
      request_(request),
      passRecord_(passRecord),
      traced_(TracedItemOf(action.item)) {}

ContentActionEvaluationPort::~ContentActionEvaluationPort() = default;

bool ContentActionEvaluationPort::TextFound() {
  return ParseAction(action_.item, action_.script, action_.second, action_.text) || IsGroupLeader();
}

// No site here asks its actions for a target site.
bool ContentActionEvaluationPort::TargetSiteMissing() { return false; }

ActionRelevance ContentActionEvaluationPort::EvaluateRelevance() {
  EvaluationTrace trace(UText(IsGroupLeader() ? "Evaluate Multi Action State" : "Evaluate Action State"), traced_);
  return ItemRelevance(action_.index, action_.item,
                       IsGroupLeader() ? MediaType::kMultipartDigest : MediaType::kMultipartRelated, false);
}

bool ContentActionEvaluationPort::HasHadItsRuns() {
  // The running action is through only when it ends.
  const ActiveAction* running = ActionManager::State().running;
  if (running && running->ActionId() == key_.actionId) return false;
  return AN::HasHadItsRuns(action_.notation.Get().actionState, action_.item.flags);
}

void ContentActionEvaluationPort::SetEntryReason(std::uint8_t code) {
  if (!action_.entry) return;
  action_.entry->stepRecord.reasonCode = code;
  action_.entry->stepRecord.time = ClockShiftTracker::Instance().ApparentServerTime();
}

void ContentActionEvaluationPort::RecordConstraintFailure(ActionConstraintCode code, const std::string& clause) {
  // Only clauses that read the clock and the agent alone are checked again by the work step
  // outside the action's own context; the others are evaluated afresh each pass.
  if (code != ActionConstraintCode::DayAndTimeWindow && code != ActionConstraintCode::StartEndTime &&
      code != ActionConstraintCode::ClientVersion)
    return;
  const Site* site = action_.item.file ? action_.item.file->site : nullptr;
  if (!action_.entry || !site || clause.empty()) return;
  ActionConstraintStatus& status = action_.entry->constraintStatus;
  status.RecordFailure(action_.entry->actionId, static_cast<std::int32_t>(code), site->Name(), clause);
  status.evaluationActionId = action_.entry->actionId;
}

bool ContentActionEvaluationPort::ReadAction(ActionGroupHeaders& headers) {
  action_.headers = &headers;
  ReadGroupHeaders(action_, "EvaluateActionState");
  if (IsGroupLeader()) return true;
  EvaluationTrace trace(UText("Action Constraints"), traced_);
  return ReadListedAction(action_, "EvaluateActionState");
}

bool ContentActionEvaluationPort::TakeStateFromHistory() {
  ActionHistoryDB* history = SharedActionHistory().get();
  if (!history) return false;
  const NotationRecord& current = action_.notation.Get();
  const std::uint64_t id = key_.actionId;
  if (HistoryAskedAt(id, AN::RunCount(current), AN::ActiveCount(current))) return false;
  std::optional<HistoryHeldState> held;
  try {
    held = HistoryStateAhead(*history, id, action_.record.script, AN::RunCount(current), AN::ActiveCount(current));
  } catch (const std::exception& failure) {
    GoOnWithoutSharedActionHistory(failure);
    return false;
  }
  if (!held) {
    NoteHistoryAskedAt(id, AN::RunCount(current), AN::ActiveCount(current));
    return false;
  }
  TakeHistoryState(*held, action_.notation.GetForChange());
  NoteHistoryAskedAt(id, held->runs, held->starts);
  if (held->ranStillRelevant && !(action_.item.flags & AN::ItemBits::Failed)) action_.item.SetNotationFlag(11, true);
  Log("its notation lost a start the action history holds (run " + std::to_string(held->runs) + ", start " +
      std::to_string(held->starts) + "): its state is taken from the history and it is not run again");
  MarkStateChanged();
  // The runs the action has had are judged from the counts taken.
  EvaluateRelevance();
  return true;
}

bool ContentActionEvaluationPort::DownloadsAvailable() { return ActionDownloadsAvailable(action_, action_.entry); }

namespace {

// Neither the site database nor the action history would keep the action's start: run, it
// would run again at the next start. The agent stops with the database's line instead.
bool StartCanBeKept() {
  if (SharedActionHistory()) return true;
  const FileLocation database = StorageLocations::SiteDatabaseFile();
  const StoredDoor::Refusal refusal = StoredDoor::DatabaseRefusal(database);
  if (!StoredDoor::IsUnwritable(refusal.error)) return true;
  StoredInventory::SayStop(refusal.where.NativePath() + " cannot be written (" + std::strerror(refusal.error) +
                           ") and the action history is not open: the agent stops rather than run an action it could "
                           "not know it ran.");
  ControlManager::Instance().RequestStop(kStorageStopReason);
  return false;
}

}  // namespace

bool ContentActionEvaluationPort::RoomToRecordStart() {
  std::uint64_t free = 0;
  try {
    free = FreeDiskBytes(StorageLocations::StorageFolder());
  } catch (...) {
    // The records' own writes tell.
    return true;
  }
  if (free >= RoomNeededToRecordStart()) {
    WaitingForRoom().clear();
    RefusedWithFree().reset();
    return StartCanBeKept();
  }
  TellWaitingForRoom(TakenKey(), free);
  return false;
}

// The stage is for version-7 groups with a listed entry, while the client options ask for it.
ContentActionEvaluationPort::PreCacheStage ContentActionEvaluationPort::PreCache() {
  if (!preCache_) {
    PreCacheStage stage;
    stage.on = action_.entry && (action_.item.flags & AN::ItemBits::Bit14) &&
               GetBoolClientOption(ActionManager::kPreCacheStageEnabledOption);
    stage.continueWhenDiskLimited =
        stage.on && GetBoolClientOption(ActionManager::kPreCacheContinueWhenDiskLimitedOption);
    preCache_ = stage;
  }
  return *preCache_;
}

bool ContentActionEvaluationPort::PrepareSubActionDownloads(std::uint8_t& code) {
  const PreCacheStage stage = PreCache();
  if (!stage.on || action_.entry->subActionsPrepared) return true;
  return static_cast<Members&>(SubActions()).Prepare(stage.continueWhenDiskLimited, code);
}

bool ContentActionEvaluationPort::AwaitsUserAnswer() {
  if (!(UISessionCalls::IsConnected() || UISessionCalls::IsReady())) return false;
  if (!action_.headers || action_.headers->ui1.IsEmpty()) return false;
  // Asked again about its pending restart: the OK the user gave was to the action, not to this.
  if (request_.askAgain) return true;
  return (AN::Flags(notation_) & ActionNotationFlag::kAnsweredOk) == 0;
}

void ContentActionEvaluationPort::PostActionRequest(std::int32_t restartCommand, bool forced) {
  auto request = std::make_unique<UIActionData>();
  request->id = key_.actionId;
  if (action_.headers) {
    request->title = Shown(action_.headers->uiMessageTitle);
    request->preActionMessage = Shown(action_.headers->uiMessageText);
    request->shortDescription = Shown(action_.headers->uiShortDescription);
    request->deadlineSeconds = DeadlineSecondsOf(action_.headers->uiDeadlineToRun.Text().View());
    // An action that runs by itself after its seconds is a forced request: the client takes
    // it at that deadline, or at its own deadline to run when that comes first.
    if (const std::uint32_t autorun = action_.headers->uiAutorunSeconds; autorun != 0) {
      request->forceRunWithoutPostAction = 1;
      const std::int32_t seconds = static_cast<std::int32_t>(std::min<std::uint32_t>(autorun, 999999999));
      if (request->deadlineSeconds == 0 || seconds < request->deadlineSeconds) request->deadlineSeconds = seconds;
    }
    // The user may cancel only an action that allows it: the one header that grants a cancel
    // is the shutdown's, and without it a request stays as it was, to be taken or postponed.
    request->cancellable = action_.headers->postActionShutdownAllowCancel != 0;
  }
  // The restart or shutdown the script holds (a group's: its members' or its own parts'), so
  // that the dialog says the computer restarts.
  request->includedCommandCode = IncludedRestartCommand();
  // Asked while a restart command is handled: the request is the restart's (or shutdown's),
  // forced when the command gave a delay, and the user's OK registers it.
  if (restartCommand == RestartCommand::kRestart || restartCommand == RestartCommand::kShutdown) {
    request->postActionCommand = restartCommand;
    request->actionKind = static_cast<std::uint32_t>(restartCommand);
    request->forceRun = forced;
  }
  request->constraintState = NotationCode();
  UIDataHolder holder(std::move(request));
  PostUIMessage(holder);
  SkipUntilAnswered();
}

void ContentActionEvaluationPort::SkipUntilAnswered() {
  ActionEntry* skipped = action_.entry;
  if (key_.groupLeaderId != 0) {
    try {
      std::uint32_t leader = 0;
      ActionManager::FindActionItem(key_.groupLeaderId, leader);
      skipped = &ActionList::Instance().FindActionEntryAt(leader, key_.groupLeaderId);
    } catch (const std::exception&) {
      skipped = nullptr;
    }
  } else if (!skipped) {
    // Asked again about its pending restart, the action comes without its entry. The scan
    // passes over the entry all the same until the user answers, or it would register the
    // restart on the action's earlier OK and run the command unasked.
    try {
      skipped = &ActionList::Instance().FindActionEntryAt(action_.index, key_.actionId);
    } catch (const RelevantActionNotFound&) {
    }
  }
  if (skipped) skipped->skip = true;
}

void ContentActionEvaluationPort::MarkPendingRestart(bool restart) {
  NotationRecord& notation = notation_;
  ActionNotation::Flags(notation) |= ActionNotationFlag::kRestartCommandPending;
  if (restart) {
    ActionNotation::Flags(notation) |= ActionNotationFlag::kRestartNotShutdown;
  } else {
    ActionNotation::Flags(notation) &= static_cast<std::uint16_t>(~ActionNotationFlag::kRestartNotShutdown);
  }
  ActionNotation::ScheduledStartTime(notation) = 0;
  NotationCache::MarkChanged(notation);
  const std::uint64_t top = key_.groupLeaderId != 0 ? key_.groupLeaderId : key_.actionId;
  ResetCompanionGuards(action_.index, top);
}

bool ContentActionEvaluationPort::IsGroupLeader() {
  return (action_.item.flags & AN::ItemBits::Group) != 0 && !AdviceList::Instance().IsGroupMember(action_.index);
}

SubActionSequence& ContentActionEvaluationPort::SubActions() {
  if (!members_) members_ = std::make_unique<Members>(*this);
  return *members_;
}

// The leader's last active line stands at 0xFFFF from its start until its members are through.
std::uint16_t ContentActionEvaluationPort::RunningSubActions() { return AN::FinalLine(notation_); }

ScriptRestartCommand ContentActionEvaluationPort::GroupRestartCommand() {
  ContentActionFieldServices services;
  return ActionManager::GroupRestartCommand(action_.index, services);
}

std::int32_t ContentActionEvaluationPort::IncludedRestartCommand() {
  return IsGroupLeader() ? GroupRestartKindOf(action_.index) : PostActionCommandOf(action_.record.script);
}

void ContentActionEvaluationPort::CompleteGroup() {
  AN::FinalLine(notation_) = 0;
  notation_.changeTime = NotationNow();
  AN::ScheduledStartTime(notation_) = 0;
  NotationCache::MarkChanged(notation_);
  // The finished group's analysis is answered again now, not at the next report's pass.
  ReportActionRelevanceChange(action_.index);
  ActionManager::NotifyUIMessage(key_.actionId);
  ActionEntryList::Instance().RemoveById(key_.actionId);
}

std::uint16_t ContentActionEvaluationPort::CurrentLine() { return AN::CurrentLine(notation_); }

bool ContentActionEvaluationPort::ClientActionsLocked() {
  const std::int64_t now = ClockShiftTracker::Instance().ApparentServerTime();
  if (IsGroupLeader()) return IsClientActionLocked(now);
  return site_ != nullptr && IsActionLockedForSite(*site_, now);
}

GuardReceiverBase& ContentActionEvaluationPort::Guard() {
  if (!guard_) guard_ = std::make_unique<GuardReceiver>(AdviceListHooks::Instance().EvaluationContext());
  return *guard_;
}

ConstraintChainFacts ContentActionEvaluationPort::ChainFacts() {
  ConstraintChainFacts facts;
  facts.actionId = key_.actionId;
  facts.isOffer = (action_.item.flags & NotationFlags::Offer) != 0;
  facts.offerManagerEnabled = TheSSAOfferManager().IsEnabled();
  facts.retryFlag = (AN::Flags(notation_) & ActionNotationFlag::kRetryOffer) != 0;
  facts.offerAccepted = (AN::Flags(notation_) & ActionNotationFlag::kOfferAccepted) != 0;
  facts.userPresenceFromSession = !IsGroupLeader() || (action_.item.flags & AN::ItemBits::Bit14) != 0;
  return facts;
}

bool ContentActionEvaluationPort::PresentOfferAfterAllConstraints() {
  bool after = false;
  ClientSettings::ReadBoolSetting(UText("_TVKClient_ActionManager_PresentOfferAfterAllConstraints"), after, false);
  return after;
}

void ContentActionEvaluationPort::PostOffer() {
  auto offer = std::make_unique<UIOfferData>();
  offer->id = key_.actionId;
  if (action_.headers) {
    offer->title = Shown(action_.headers->uiMessageTitle);
    offer->category = Shown(action_.headers->offerCategory);
    // The description's relevance blocks are answered as it is offered, as a dashboard's are.
    offer->descriptionHtml =
        UText(PreprocessDashboardRelevance(UText(UrlDecodeToString(UText(action_.headers->offerHtml)))));
    offer->announce = action_.headers->offerAnnounce != 0;
  }
  // A group restarts as its members' scripts or its own parts say.
  offer->postActionCommand = IncludedRestartCommand();
  offer->isGroup = IsGroupLeader();
  offer->issueTime = IssueDateOf(action_, offer->isGroup);
  offer->relevant = true;
  UIDataHolder holder(std::move(offer));
  PostUIMessage(holder);
  // Offered once: its description is not answered, nor its page written, again at every pass.
  // The answer, or the offer leaving the list (no longer relevant, or changed), ends the wait.
  SkipUntilAnswered();
}

void ContentActionEvaluationPort::TakeAction(bool subActionChosen, std::uint16_t line) {
  if (subActionChosen && members_) {
    chosen_ = members_->TakeChosen();
    chosenLine_ = line;
  }
  NotationActionEvaluationPort::TakeAction(subActionChosen, line);
}

std::unique_ptr<EvaluationTrace> ContentActionEvaluationPort::Trace(const char* name) {
  return std::make_unique<EvaluationTrace>(UText(name), traced_);
}

ActionTakingPort& ContentActionEvaluationPort::Taking() {
  if (!taking_) {
    taking_ = chosen_ ? std::make_unique<ContentActionTakingPort>(*chosen_, passRecord_, &action_, chosenLine_)
                      : std::make_unique<ContentActionTakingPort>(action_, passRecord_);
  }
  return *taking_;
}

void ContentActionEvaluationPort::MarkStateChanged() {
  ActionManager::MarkActionStateDirty();
  ResetCompanionGuards(action_.index, key_.actionId);
}

// A damaged content file ends the take without an action: nothing to count.
void ContentActionEvaluationPort::CountTakenAction() {
  if (HasActiveAction()) ActionManager::CountTakenAction();
}

// A group's member is verified on its own text, each time one is taken.
std::uint8_t& ContentActionEvaluationPort::SignatureVerifiedByte() {
  if (members_ && members_->Chosen()) return members_->Chosen()->signatureVerified;
  return NotationActionEvaluationPort::SignatureVerifiedByte();
}

void ContentActionEvaluationPort::WriteNotation(std::uint8_t code, bool constrained) {
  NotationActionEvaluationPort::WriteNotation(code, constrained);
  NotationCache::MarkChanged(notation_);
}

void ContentActionEvaluationPort::SignatureFailed() {
  ActionManager::MarkActionStateDirty();
  ResetCompanionGuards(action_.index, key_.actionId);
  AN::FinalLine(notation_) = 0;
  NotationCache::MarkChanged(notation_);
}

std::string ContentActionEvaluationPort::SignedActionText() {
  if (members_ && members_->Chosen()) return members_->Chosen()->record.signedText;
  if (!action_.record.signedText.empty()) return action_.record.signedText;
  if (!action_.script.Present() && !ParseAction(action_.item, action_.script, action_.second, action_.text)) return {};
  return ReadActionBytes(action_.item, action_.script, "VerifyActionSignature");
}

namespace ActionManager {

bool EvaluateListedAction(const ActionEvaluationRequest& request, bool& removeEntry) {
  removeEntry = false;
  AdviceList* list = AdviceList::Existing();
  if (!list || request.itemIndex >= list->Count()) return false;
  AdviceItem& item = list->At(request.itemIndex);
  // A content file the disk damaged, or another writer rewrote, is neither read nor judged until
  // its gather has fetched it again or the background pass has read it anew: the action keeps
  // its state and its entry meanwhile.
  if (item.file && !item.file->ItemsReadable()) return false;
  ListedActionState action(request.itemIndex, item, request.entry);
  // The action is the current one of relevance evaluation while it is evaluated: its constraint
  // clauses ask about "action".
  struct CurrentAction {
    AdviceList& list;
    EvaluationPosition saved;
    CurrentAction(AdviceList& l, std::uint32_t index) : list(l) {
      const AdviceItem& evaluated = list.At(index);
      SiteData* site = evaluated.file && evaluated.file->site ? evaluated.file->site->Record() : nullptr;
      list.SaveEvaluationPosition(saved, site, index, list.Position().flag);
    }
    ~CurrentAction() { list.RestoreEvaluationPosition(saved); }
  } current(*list, request.itemIndex);
  ContentActionEvaluationPort port(action, request, WorkStep().loopRecord);
  ActionEvaluationInput input;
  input.actionId = request.actionId != 0 ? request.actionId : item.itemId;
  input.topActionId = action.key.groupLeaderId != 0 ? action.key.groupLeaderId : input.actionId;
  input.restartCommand = request.restartCommand;
  input.forced = request.forced;
  try {
    const ActionEvaluationResult result = EvaluateActionState(port, input);
    removeEntry = result.removeEntry;
    return result.taken || State().running != nullptr;
  } catch (...) {
    // The taking steps stored the ended action and logged why.
    if (State().running != nullptr) return true;
    const ActionFailureOutcome outcome = ClassifyActionFailure(std::current_exception(), input.actionId);
    if (outcome.damagedContentFile) {
      if (Site* site = item.file ? item.file->site : nullptr; site && !outcome.logLine.empty())
        LogSiteStatus(*site, UText(outcome.logLine));
      ReevaluateItemsOfSite(item);
      return false;
    }
    ActionLogMessage(action.key, UText(outcome.logLine));
    if (outcome.finalCode != 0) {
      EndedActionSpec spec;
      spec.actionId = input.actionId;
      spec.itemIndex = request.itemIndex;
      spec.line = outcome.errorNumber;
      spec.statusCode = outcome.finalCode;
      State().running = new ActiveAction(spec);
    }
    return State().running != nullptr;
  }
}

}  // namespace ActionManager
