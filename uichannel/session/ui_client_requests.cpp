// What the UI clients ask of the agent: each message is a document whose root's children are
// requests, handled in order until one of them fails.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "actions/downloads/download_manager.h"
#include "data/numerals/numerals.h"
#include "platform/files/stored_door.h"
#include "relevance/datetime/time_parser.h"
#include "relevance/datetime/xml_duration.h"
#include "text/strings/log_text.h"
#include "uichannel/session/ui_session.h"
#include "xml/xml_document_parser.h"
#include "xml/xml_element.h"

namespace {

// Ends the handling of a message without an error.
struct StopMessage {};

// Thrown for an empty message and caught again in HandleClientMessage, so it does not leave the
// handling of that one message.
class InvalidUIMessage : public DebuggableException {};

// Records per document in SendHistoryRange: 250 rows go out as three documents of 100, 100 and 50.
constexpr std::uint32_t kHistoryBatch = 100;

// The last child of that name wins; none leaves the default.
const XMLElement* Last(const XMLElement& request, const char* name) {
  // The scan runs on after a match, which is what makes the last child win. The pointer leads into
  // the parsed document and is good only while that document lives.
  const XMLElement* found = nullptr;
  for (const XMLElement& child : request.Children()) {
    if (child.Name().View() == name) found = &child;
  }
  return found;
}

// The fallback stands in for an absent child only; one that is present goes through the strict
// parse, even when its text is empty.
std::uint64_t U64(const XMLElement& request, const char* name, std::uint64_t fallback = 0) {
  const XMLElement* child = Last(request, name);
  return child == nullptr ? fallback : ParseDecimal64Strict(child->Text());
}

// Reads the full 64 bits and throws when the value does not fit T, instead of cutting it: as a
// 16-bit TryCount, 65'536 would otherwise turn into 0.
template <class T>
T Narrow(const XMLElement& request, const char* name, T fallback) {
  const std::uint64_t value = U64(request, name, fallback);
  if (value > std::numeric_limits<T>::max()) throw NumeralTooLarge();
  return static_cast<T>(value);
}

bool Flag(const XMLElement& request, const char* name, bool fallback = false) {
  const XMLElement* child = Last(request, name);
  return child == nullptr ? fallback : child->BoolValue();
}

// An absent child and an empty one both give the empty string; where the difference matters,
// Originator below keeps them apart.
std::string Text(const XMLElement& request, const char* name) {
  const XMLElement* child = Last(request, name);
  return child == nullptr ? std::string() : child->Text().ToStdString();
}

std::optional<std::string> Originator(const XMLElement& request) {
  const XMLElement* child = Last(request, "Originator");
  if (child == nullptr) return std::nullopt;
  return child->Text().ToStdString();
}

// An absent originator compares unequal, and the comparison is exact, so "childui" does not count
// either.
bool FromChildUI(const XMLElement& request) { return Originator(request) == std::optional<std::string>("ChildUI"); }

DateTime Time(const XMLElement& request, const char* name, const DateTime& fallback) {
  const XMLElement* child = Last(request, name);
  return child == nullptr ? fallback : ParseTimeWithZone(child->Text());
}

// The text is an XML duration, so "PT1M" gives 60'000'000; an absent child gives 0.
std::int64_t Duration(const XMLElement& request, const char* name) {
  const XMLElement* child = Last(request, name);
  return child == nullptr ? 0 : XMLDurationToMicroseconds(child->Text());
}

}  // namespace

// Splits at the first colon and drops at most one space after it: "Status: Waiting: user" gives
// "Waiting: user". A text without a colon gives an empty string, not the whole text.
std::string StateAfterColon(const std::string& state) {
  const std::size_t colon = state.find(':');
  if (colon == std::string::npos) return {};
  std::size_t from = colon + 1;
  if (from < state.size() && state[from] == ' ') ++from;
  // When the colon ends the text, the start equals its size, which substr accepts and answers with
  // an empty string.
  return state.substr(from);
}

// Offer 42 has its page at "_offer42.html" in the cache. IsSupportFileName answers false for such
// a name, so the file-name filter keeps these pages apart from the support files.
FileLocation UISession::OfferPagePath(std::uint64_t offerId) const {
  return FileLocation::ChildNamed(config_.uiCacheFolder, UText("_offer" + std::to_string(offerId) + ".html"));
}

// The pointer is borrowed from offers_, which keeps the ownership; it must not be used once
// RemoveOffer has handed the offer on.
UIOfferData* UISession::FindOffer(std::uint64_t id) const {
  for (const auto& offer : offers_) {
    if (offer->id == id) return offer.get();
  }
  return nullptr;
}

UIActionData* UISession::FindActionRequest(std::uint64_t id) const {
  for (const auto& request : actionRequests_) {
    if (request->id == id) return request.get();
  }
  return nullptr;
}

// Gives the offer to the caller and deletes its page on the way. When no offer of that id is kept,
// its entry in the action history is deleted instead, if there is a history, and the answer is
// null.
std::unique_ptr<UIOfferData> UISession::RemoveOffer(std::uint64_t id) {
  for (auto it = offers_.begin(); it != offers_.end(); ++it) {
    if ((*it)->id != id) continue;
    // A page that stays is told once; the cache is made anew with the next start.
    StoredDoor::Remove(StoredRow::UICacheFolder, OfferPagePath(id));
    // Moved out before the erase, which would otherwise destroy the offer. The erase also
    // invalidates the iterator, hence the return right after it.
    std::unique_ptr<UIOfferData> offer = std::move(*it);
    offers_.erase(it);
    return offer;
  }
  if (actionHistory_) actionHistory_->DeleteOffer(static_cast<std::int64_t>(id));
  return nullptr;
}

// Hands the request over as RemoveOffer does an offer, but there is no page to delete, and an
// unknown id leaves the history alone.
std::unique_ptr<UIActionData> UISession::RemoveActionRequest(std::uint64_t id) {
  for (auto it = actionRequests_.begin(); it != actionRequests_.end(); ++it) {
    if ((*it)->id != id) continue;
    std::unique_ptr<UIActionData> request = std::move(*it);
    actionRequests_.erase(it);
    return request;
  }
  return nullptr;
}

// Goes to all clients and not only to the one that answered, so the others drop the entry too.
void UISession::BroadcastRemoveRequest(std::uint64_t id) {
  ClientToUI::RemoveRecord record;
  record.id = id;
  record.removeType = ClientToUI::RemoveType::kAll;
  BroadcastToAll(ClientToUI::BuildRemoveRequest(record).AsUText());
}

void UISession::NoteChildUIActivity() { TheUIMessageQueue().NoteChildUIActivity(); }

// Sets the queue's signal in power save state 2 only; in any other state the call does nothing.
void UISession::WakeFromDeepPowerSave() {
  if (powerSaveState_.load() == 2) TheUIMessageQueue().SetSignal(true);
}

// Takes what has arrived in one go and handles it in order. All of these messages share the one
// time given in now.
void UISession::HandleIncomingMessages(std::int64_t now) {
  TaggedTextList list;
  incoming_.TakeAll(list);
  for (const TaggedText& message : list) HandleClientMessage(message, now);
}

void UISession::HandleClientMessage(const TaggedText& message, std::int64_t now) {
  try {
    if (message.text.IsEmpty()) throw InvalidUIMessage();
    // The requests below are references into this tree, so it has to stay alive until the loop is
    // done.
    const std::unique_ptr<XMLElement> document = ParseXMLDocument(message.text.AsUText());
    // Requests take effect one by one, without a check of the whole document beforehand: if the
    // third of four fails, the first two stay done and the fourth is skipped.
    for (const XMLElement& request : document->Children()) HandleClientRequest(request, message.tag, now);
  } catch (const StopMessage&) {
  } catch (...) {
    // A malformed message ends here; what it already asked for stays done.
  }
}

// Picks the handling by the element's name; an unknown name is passed over. A return gives up this
// request only, and the next one in the message is still handled, while a throw, StopMessage
// included, ends the whole message. The channel is null when none has the tag, so branches that
// answer the client or need its user have to test it first.
void UISession::HandleClientRequest(const XMLElement& request, std::uint32_t tag, std::int64_t now) {
  const std::string name = request.Name().ToStdString();
  IOChannel* channel = FindChannel(tag);
  // Moves the message into the holder the queue takes. The caller's pointer is empty afterwards,
  // so whatever is still needed from the message has to be read before this call.
  const auto post = [](auto message) {
    UIDataHolder holder = std::move(message);
    UIActionQueue::Instance().Push(holder);
  };

  if (name == "ActionTaken") {
    const std::uint64_t id = U64(request, "ID");
    const bool cancel = Flag(request, "IsCancel");
    const bool childUI = FromChildUI(request);
    if (Flag(request, "IsOffer")) {
      UIOfferData* offer = FindOffer(id);
      // The id comes from the client, so finding the offer is not enough: the channel also has to
      // match the users the offer is meant for.
      if (offer == nullptr || channel == nullptr || !ChannelMatchesUsers(*channel, offer->targetUsers.AsUText())) return;
      if (cancel) {
        // The same answer given twice ends the message. That can happen because with ssaV3Enable
        // an answered offer stays in offers_.
        if (offer->declined) throw StopMessage();
        offer->declined = true;
      } else {
        if (offer->accepted) throw StopMessage();
        SendActionProgress(id, *channel);
        BroadcastRemoveRequest(id);
        offer->accepted = true;
        offer->beenAccepted = true;
      }
      offer->respondingUser = channel->UserName();
      if (childUI) {
        offer->fromChildUI = true;
        NoteChildUIActivity();
      }
      if (config_.uiSettings.ssaV3Enable) {
        // The queue gets a copy and the session keeps the offer, where a later ActionRetry looks
        // it up.
        post(std::make_unique<UIOfferData>(*offer));
      } else {
        // The kept offer itself goes to the queue and its page is deleted, so the offer pointer
        // must not be used from here on.
        post(RemoveOffer(id));
      }
      // Comes after the push, so the answer is already in the queue when the signal is set.
      WakeFromDeepPowerSave();
    } else {
      // No test for a repeated answer is needed here: the first one removes the request below, so
      // a second finds nothing and returns.
      UIActionData* pending = FindActionRequest(id);
      if (pending == nullptr || channel == nullptr || !ChannelMatchesUsers(*channel, pending->targetUsers.AsUText())) {
        return;
      }
      if (cancel) {
        pending->declined = true;
      } else {
        pending->accepted = true;
        // Only accepting a restart raises this flag; declining one or accepting another kind does
        // not.
        if (pending->actionKind == PostActionCommand::kRestart) TheUIMessageQueue().SetInterruptFlag(true);
      }
      BroadcastRemoveRequest(id);
      pending->respondingUser = channel->UserName();
      if (childUI) NoteChildUIActivity();
      // The queue owns the request from here on and pending may dangle, so every change to it has
      // to be made above.
      post(RemoveActionRequest(id));
      WakeFromDeepPowerSave();
    }
  } else if (name == "RemindTime") {
    auto remind = std::make_unique<UIRemindTimeData>();
    remind->remindTime = Time(request, "TimeObject", DateTime());
    Originator(request);
    // The session's own settings take the new time as well, and before the push, which empties the
    // pointer.
    config_.uiSettings.remindTime = remind->remindTime;
    post(std::move(remind));
  } else if (name == "RemindInterval") {
    const std::int64_t interval = Duration(request, "TimeInterval");
    config_.uiSettings.remindInterval = interval;
    post(std::make_unique<UIRemindIntervalData>(interval));
  } else if (name == "ClientUIErrorMessage") {
    auto error = std::make_unique<UIErrorMessageData>();
    // Only ever logged: the UI client cannot forge lines of the root agent's log.
    error->debugString = EscapeLogText(UText(Text(request, "DebugString")));
    // A code beyond 32 bits throws here, before the push, so nothing of that report reaches the
    // queue.
    error->errorCode = Narrow<std::uint32_t>(request, "ErrorCode", 0);
    post(std::move(error));
  } else if (name == "DescriptionRequest") {
    const std::uint64_t id = U64(request, "ID");
    UIOfferData* offer = FindOffer(id);
    if (offer == nullptr || channel == nullptr || !ChannelMatchesUsers(*channel, offer->targetUsers.AsUText())) return;
    if (FromChildUI(request)) NoteChildUIActivity();
    channel->SendOfferDescription(id, MakeSupportFile(OfferPagePath(id)));
    WakeFromDeepPowerSave();
  } else if (name == "ReadyForData") {
    // The versions are read for the check alone and are not kept: one that does not fit 32 bits
    // ends the message before the channel is marked as announced. An absent one counts as 1.
    for (const char* version : {"ProtocolVersionMin", "ProtocolVersionMax", "NewProtocolVersionMin",
                                "NewProtocolVersionMax"}) {
      Narrow<std::uint32_t>(request, version, 1);
    }
    const XMLElement* pid = Last(request, "ClientUIPid");
    const std::int64_t processId = pid == nullptr ? 0 : ParseInt64Strict(pid->Text());
    if (channel == nullptr) return;
    // Stored ahead of the mark, so that the process id is in place once the channel counts as
    // announced.
    channel->clientProcessId.store(static_cast<std::uint64_t>(processId));
    channel->MarkAnnounced();
  } else if (name == "LoadRequest") {
    if (channel == nullptr) return;
    auto load = std::make_unique<UILoadRequestData>();
    load->href = UText(Text(request, "HREF"));
    load->tabId = UText(Text(request, "TabID"));
    load->clientId = channel->clientId.load();
    if (FromChildUI(request)) NoteChildUIActivity();
    post(std::move(load));
    WakeFromDeepPowerSave();
  } else if (name == "ActivityTracking") {
    if (channel == nullptr) return;
    auto activity = std::make_unique<UIActivityTracking>();
    activity->eventTime = Duration(request, "EventTime");
    activity->eventType = Narrow<std::uint32_t>(request, "EventType", 101);
    activity->channelTag = tag;
    post(std::move(activity));
  } else if (name == "ClientUIVisibility") {
    if (channel == nullptr) return;
    const bool visible = Flag(request, "visible");
    if (FromChildUI(request)) NoteChildUIActivity();
    channel->clientVisible.store(visible ? 1 : 0);
    // Worked out anew over all channels, so one client hiding its window does not clear the flag
    // while another is still visible.
    bool any = visible;
    for (IOChannel* other : channels_) any = any || other->clientVisible.load() != 0;
    anyClientVisible_.store(any);
  } else if (name == "RequestActionHistory") {
    if (channel == nullptr) return;
    const XMLElement* progress = Last(request, "ProgressID");
    // Without a ProgressID the lookup runs with id 0 and try count 0.
    const std::uint64_t id = progress == nullptr ? 0 : U64(*progress, "ID");
    const std::uint16_t tryCount = progress == nullptr ? 0 : Narrow<std::uint16_t>(*progress, "TryCount", 0);
    if (FromChildUI(request)) {
      NoteChildUIActivity();
      WakeFromDeepPowerSave();
    }
    if (!actionHistory_) return;
    ActionHistoryState state;
    try {
      // A state that is not found sends nothing back, just as a session without a history does.
      if (!actionHistory_->ReadActionState(static_cast<std::int64_t>(id), tryCount, state)) return;
    } catch (const std::exception&) {
      // A failing read answers nothing.
      return;
    }
    ClientToUI::ActionHistoryRecord record;
    record.progressId = {id, tryCount};
    record.actionScript = state.Script;
    record.actionType = state.ScriptType;
    record.lineNumber = state.Line;
    record.retryCount = state.ActiveCount;
    // The acceptor is set only when a user name was stored with the action; any response other
    // than 0 counts as true.
    if (!state.UserName.empty()) record.localAcceptor = ClientToUI::LocalAcceptor{state.UserName, state.Response != 0};
    channel->SendActionHistoryInfo(record);
    WakeFromDeepPowerSave();
  } else if (name == "ActionProgressRequest") {
    if (channel == nullptr) return;
    const std::uint64_t id = U64(request, "ID");
    if (FromChildUI(request)) {
      NoteChildUIActivity();
      WakeFromDeepPowerSave();
    }
    SendActionProgress(id, *channel);
  } else if (name == "DownloadProgressRequest") {
    if (channel == nullptr) return;
    const std::uint64_t id = U64(request, "ID");
    if (FromChildUI(request)) WakeFromDeepPowerSave();
    const DownloadProgressRecord status = ClientDownloadManager::Instance().GetDownloadProgress(id);
    ClientToUI::DownloadProgressRecord record;
    record.id = id;
    // Tells the client whether the total below means anything.
    record.totalIsValid = status.statusFlag != 0;
    record.totalBytes = status.totalBytes;
    // Finished items plus what has arrived of the current one: 3'000 and 500 bytes are reported as
    // 3'500.
    record.collectedBytes = status.completedBytes + status.currentItemBytes;
    channel->SendDownloadProgress(record);
  } else if (name == "RequestHistoryRange") {
    if (channel == nullptr) return;
    const ZoneOffset zone = LocalTimeZoneOffset();
    // An absent start reaches back to time zero, and an absent end is worked out from now, so a
    // request without bounds covers the past history.
    const DateTime start = Time(request, "RangeStart", DateTime::FromMicroseconds(0, zone));
    const DateTime end = Time(request, "RangeEnd", DateTime::FromMicroseconds(now - zone.microseconds, zone));
    const std::optional<std::string> destination = Originator(request);
    if (destination == std::optional<std::string>("ChildUI")) {
      NoteChildUIActivity();
      WakeFromDeepPowerSave();
    }
    SendHistoryRange(*channel, {start.ToMicroseconds(), end.ToMicroseconds()}, destination);
  } else if (name == "HideOfferMessage") {
    if (channel == nullptr) return;
    const std::uint64_t id = U64(request, "ID");
    if (actionHistory_) {
      // Hides the offer for this channel's user name only; the offer in offers_ is not touched.
      actionHistory_->SetOfferHidden(static_cast<std::int64_t>(id), channel->UserName().ToStdString(), 1);
    }
    WakeFromDeepPowerSave();
  } else if (name == "UILogMessage") {
    const std::string text = Text(request, "Message");
    const bool debug = Flag(request, "IsDebug");
    Originator(request);
    Log(EscapeLogText(UText(text)).AsUText(), debug);
  } else if (name == "ActionRetry") {
    // With ssaV3Enable off, an answered offer has already left offers_, so there would be nothing
    // to retry.
    if (!config_.uiSettings.ssaV3Enable) return;
    const std::uint64_t id = U64(request, "ID");
    UIOfferData* offer = FindOffer(id);
    if (offer == nullptr || channel == nullptr || !ChannelMatchesUsers(*channel, offer->targetUsers.AsUText())) return;
    SendActionProgress(id, *channel);
    if (FromChildUI(request)) NoteChildUIActivity();
    auto retry = std::make_unique<UIActionRetryData>();
    retry->actionId = id;
    retry->userName = channel->UserName();
    post(std::move(retry));
    WakeFromDeepPowerSave();
  }
}

// Answers with as many documents as the rows need, in the order of the query. Without a history,
// after a failing query or for an empty range nothing is sent at all, not even an empty document,
// so a client cannot wait for a closing answer. The destination is repeated in each record;
// nullopt leaves it unset.
void UISession::SendHistoryRange(IOChannel& channel, const HistoryTimeRange& range,
                                 const std::optional<std::string>& destination) {
  if (!actionHistory_) return;
  std::vector<ActionHistoryEntry> rows;
  try {
    actionHistory_->QueryActionHistory(range, rows);
  } catch (const std::exception&) {
    // A failing query answers as no rows.
    return;
  }
  const ZoneOffset zone = LocalTimeZoneOffset();
  std::vector<ClientToUI::ProgressRecord> batch;
  // The test for an empty batch matters for the last call: with exactly 200 rows the loop has
  // already sent two full batches and nothing is left. Clearing the batch makes it ready for the
  // next rows.
  const auto flush = [&batch, &channel] {
    if (batch.empty()) return;
    channel.Post(ClientToUI::BuildProgressNotifications(batch).AsUText());
    batch.clear();
  };
  for (const ActionHistoryEntry& row : rows) {
    ClientToUI::ProgressRecord record;
    record.progressId = {static_cast<std::uint64_t>(row.ActionID), row.TotalActiveCount};
    record.isOffer = row.IsOffer;
    // Stored states are cut at their first colon just as live ones are in ShortProgressRecord, so
    // a client sees the same words from both.
    record.status.actionStateString = StateAfterColon(row.State);
    record.issuer = row.IssuerName;
    record.name = row.ActionName;
    record.subactionIds = row.SubIDs;
    record.metaData = row.MetaData;
    record.issuedTime = DateTime::FromMicroseconds(row.IssuedTime, zone);
    record.lastChange = DateTime::FromMicroseconds(row.ChangeTime, zone);
    record.isTrivial = row.Trivial;
    record.noUI = !row.HadUserInterface;
    record.isGroup = row.IsGroup;
    record.destination = destination;
    batch.push_back(std::move(record));
    // Sending as soon as the size is reached keeps each document at 100 records or fewer.
    if (batch.size() == kHistoryBatch) flush();
  }
  // Sends the rows that did not fill a whole batch; without it the end of the history would be
  // lost.
  flush();
}
