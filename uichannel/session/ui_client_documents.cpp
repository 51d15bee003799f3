/*
 * Turns the kept UI messages into the records that are written to the UI clients: action requests,
 * offers, messages, action scripts and progress. The functions hold no state and leave the message
 * they are given unchanged. They differ in how they treat lacking data: some fields stay unset
 * when the text is empty or the number is zero, others are sent as empty text. The full progress
 * record is built on the short one, so both share the identity, offer flag and status.
 */
#include "uichannel/session/ui_client_documents.h"

#include <optional>
#include <string>

#include "uichannel/session/ui_session.h"

namespace {

// Keeps "no text" apart from text: an empty one becomes nullopt, so the record's field stays unset
// instead of being present and empty.
std::optional<std::string> Optional(const UIText& text) {
  if (text.IsEmpty()) return std::nullopt;
  return text.AsUText().ToStdString();
}

}  // namespace

ClientToUI::ActionRequestRecord ActionRequestRecordFor(const UIActionData& request) {
  ClientToUI::ActionRequestRecord record;
  record.id = request.id;
  // A deadline that is invalid, or at or before time zero, counts as none and leaves the field
  // unset.
  if (request.deadline.IsValid() && request.deadline.ToMicroseconds() > 0) record.deadline = request.deadline;
  record.preview = Optional(request.preview);
  record.preActionMessage = Optional(request.preActionMessage);
  record.sourceActionTitle = Optional(request.sourceActionTitle);
  record.metaData = Optional(request.metaData);
  record.title = request.title.AsUText().ToStdString();
  record.shortDescription = request.shortDescription.AsUText().ToStdString();
  record.cancellable = request.cancellable;
  // A restart or shutdown in the action's script decides what the dialog says the action
  // requires; otherwise the request's own kind does (its overriding kind first).
  std::int64_t kind = request.overridingKind != 0 ? request.overridingKind : request.actionKind;
  // Only a request with neither an overriding kind nor an action kind falls back to its
  // post-action command.
  if (kind == 0) kind = request.postActionCommand;
  // Has to come after the choices above, since it outweighs them: an action of kind restart whose
  // script includes a shutdown sets only the shutdown flag.
  if (request.includedCommandCode != 0) kind = request.includedCommandCode;
  // Both flags are tests of the one kind, so at most one of them is set; any other kind sets
  // neither.
  record.restart = kind == PostActionCommand::kRestart;
  record.shutdown = kind == PostActionCommand::kShutdown;
  record.includedCommand = request.includedCommandCode != 0;
  // A restart's request is forced as the restart is; any other as its action asks.
  record.forceRun = request.postActionCommand != 0 ? request.forceRun : request.forceRunWithoutPostAction != 0;
  record.requestSave = request.requestSave;
  record.useCannedStrings = request.useCannedStrings;
  record.contentId = request.contentId;
  record.siteURL = request.siteURL.AsUText().ToStdString();
  for (const UIText& tag : request.actionTags) record.actionTags.push_back(tag.AsUText().ToStdString());
  return record;
}


// Unlike in an action request, an empty text of an offer, its metaData included, is sent as an
// empty string and not left unset.
ClientToUI::OfferRecord OfferRecordFor(const UIOfferData& offer, bool announce, bool hidden) {
  ClientToUI::OfferRecord record;
  record.id = offer.id;
  record.title = offer.title.AsUText().ToStdString();
  record.category = offer.category.AsUText().ToStdString();
  record.announce = announce;
  record.hidden = hidden;
  record.isGroup = offer.isGroup;
  record.relevant = offer.relevant;
  record.beenAccepted = offer.beenAccepted;
  record.subactionCount = offer.subactionCount;
  record.subactionIds = offer.subactionIds.AsUText().ToStdString();
  // Any command other than these two, zero included, is written as "None", so the field has a word
  // in every case.
  record.postActionBehavior = offer.postActionCommand == PostActionCommand::kRestart    ? "Restart"
                              : offer.postActionCommand == PostActionCommand::kShutdown ? "Shutdown"
                                                                                        : "None";
  record.metaData = offer.metaData.AsUText().ToStdString();
  record.correlationTag = offer.correlationTag.AsUText().ToStdString();
  record.actionStateString = offer.actionStateString.AsUText().ToStdString();
  record.actionIssueDate = offer.issueTime;
  record.contentId = offer.contentId;
  record.siteURL = offer.siteURL.AsUText().ToStdString();
  for (const UIText& tag : offer.actionTags) record.actionTags.push_back(tag.AsUText().ToStdString());
  return record;
}

ClientToUI::MessageRecord MessageRecordFor(const UIMessageData& message) {
  ClientToUI::MessageRecord record;
  record.title = message.title.AsUText().ToStdString();
  record.message = message.message.AsUText().ToStdString();
  record.actionState = message.actionState.AsUText().ToStdString();
  record.isCompletionMessage = message.isCompletionMessage;
  // Seconds become microseconds, 90 giving 90'000'000. The factor is widened to 64 bits first,
  // because a 32-bit product would overflow from 4'295 seconds on even if unsigned. Zero means no
  // timeout and leaves the field unset.
  if (message.timeoutSeconds != 0) record.timeout = std::int64_t{message.timeoutSeconds} * 1'000'000;
  record.id = message.id;
  return record;
}

ClientToUI::ActionScriptRecord ActionScriptRecordFor(const UIActionScriptData& script) {
  // Filled by position: type and body are both strings, so swapping them would still compile and
  // send the one as the other.
  return {script.id, script.type.AsUText().ToStdString(), script.body.AsUText().ToStdString()};
}

ClientToUI::ProgressRecord ShortProgressRecord(const UIActionProgressData& progress) {
  ClientToUI::ProgressRecord record;
  record.progressId = {progress.id, progress.tryCount};
  record.isOffer = progress.isOffer;
  // Only the part after the first colon is sent: "Status: Running" gives "Running", and a text
  // without a colon gives an empty state.
  record.status.actionStateString = StateAfterColon(progress.stateText);
  // Without a total neither count is set, so a client is not given a downloaded amount with
  // nothing to measure it against.
  if (progress.bytesToDownload != 0) {
    record.status.bytesDownloaded = progress.bytesDownloaded;
    record.status.bytesToDownload = progress.bytesToDownload;
  }
  return record;
}

ClientToUI::ProgressRecord FullProgressRecord(const UIActionStartActionProgressData& progress) {
  // Begins with the short form, so a change to the shared fields there reaches the full record as
  // well.
  ClientToUI::ProgressRecord record = ShortProgressRecord(progress);
  // Fetched once, so that both times below carry the same offset.
  const ZoneOffset zone = LocalTimeZoneOffset();
  record.issuer = progress.issuer.AsUText().ToStdString();
  record.issuedTime = DateTime::FromMicroseconds(progress.issuedTime, zone);
  record.lastChange = DateTime::FromMicroseconds(progress.lastChange, zone);
  record.name = progress.name.AsUText().ToStdString();
  record.isTrivial = progress.isTrivial;
  // The sense is reversed here: the message says that there is a UI, the record that there is
  // none.
  record.noUI = !progress.hasUI;
  record.isGroup = progress.isGroup;
  record.subactionIds = progress.subactionIds.AsUText().ToStdString();
  // Set to the empty string on purpose, where the short record does not assign the field at all.
  record.metaData = std::string();
  return record;
}
