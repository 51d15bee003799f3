#include "actions/action_group_headers.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <utility>

#include "data/streams/ignore_receivers.h"
#include "data/streams/line_maker.h"
#include "data/streams/message_maker.h"
#include "data/streams/retry_period_maker.h"
#include "platform/files/file_location.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_error.h"
#include "platform/files/stored_door.h"
#include "sites/content/advice_list.h"
#include "sites/content/message_file.h"
#include "text/charset/client_transcode.h"
#include "text/charset/text_encoding.h"
#include "xml/mime/content_messages.h"
#include "xml/mime/media_type.h"

namespace {

// Stops the reading once the header block has been accepted; never leaves this file.
struct ActionGroupHeadersComplete {};

constexpr std::string_view kActionType = "application/x-vantor-zozureva-action";
constexpr std::string_view kAfterReboot = "after reboot";

enum class FieldKind { Count, Short, Text, Decoded, Tags, Labelled };

using H = ActionGroupHeaders;

struct HeaderRow {
  const char* name;
  FieldKind kind;
  std::uint32_t H::*count = nullptr;
  H::ShortValue H::*shortValue = nullptr;
  std::string H::*text = nullptr;
  LabelledHeaderText H::*labelled = nullptr;
};

HeaderRow Count(const char* name, std::uint32_t H::*field) { return {name, FieldKind::Count, field}; }
HeaderRow Short(const char* name, H::ShortValue H::*field) { return {name, FieldKind::Short, nullptr, field}; }
HeaderRow Text(const char* name, std::string H::*field) { return {name, FieldKind::Text, nullptr, nullptr, field}; }
HeaderRow Decoded(const char* name, std::string H::*field) {
  return {name, FieldKind::Decoded, nullptr, nullptr, field};
}
HeaderRow Labelled(const char* name, LabelledHeaderText H::*field) {
  return {name, FieldKind::Labelled, nullptr, nullptr, nullptr, field};
}

// In code order: the code of a header is its row's index.
const std::array<HeaderRow, ActionGroupHeaderSetMaker::kUnknownHeader> kHeaders = {{
    Text("action-activation-constraint", &H::activationConstraint),
    Count("action-retry-limit", &H::retryLimit),
    {"action-tag", FieldKind::Tags},
    Count("action-try-limit", &H::tryLimit),
    Count("action-ui-allow-postpone-seconds", &H::uiAllowPostponeSeconds),
    Count("action-ui-autorun-seconds", &H::uiAutorunSeconds),
    Count("post-action-ui-shutdown-allow-cancel", &H::postActionShutdownAllowCancel),
    Count("post-action-ui-shutdown-postpone-seconds", &H::postActionShutdownPostponeSeconds),
    Count("action-distribution-period", &H::distributionPeriod),
    Short("action-retry-delay", &H::retryDelay),
    Short("action-start-time", &H::startTime),
    Short("x-action-component-type", &H::componentType),
    Short("action-active-user-requirement", &H::activeUserRequirement),
    Short("action-time-range", &H::timeRange),
    Short("action-day-of-week-constraint", &H::dayOfWeekConstraint),
    Short("action-ui-1", &H::ui1),
    Short("post-action-shutdown", &H::postActionShutdown),
    Text("action-ui-message-title", &H::uiMessageTitle),
    Text("action-ui-message-text", &H::uiMessageText),
    Text("action-ui-progress-title", &H::uiProgressTitle),
    Text("action-ui-progress-text", &H::uiProgressText),
    Text("post-action-ui-message-title", &H::postActionMessageTitle),
    Text("post-action-ui-message-text", &H::postActionMessageText),
    Short("x-vantor-minimum-required-client-version", &H::minimumRequiredClientVersion),
    Count("offer-announce", &H::offerAnnounce),
    Text("offer-ui-category", &H::offerCategory),
    Text("offer-ui-html", &H::offerHtml),
    Decoded("action-ui-end-user-group", &H::uiEndUserGroup),
    Labelled("action-ui-metadata", &H::uiMetadataRaw),
    Labelled("x-tarnel-correlation", &H::tarnelCorrelationRaw),
    Text("action-ui-name", &H::uiName),
    Text("action-distributor", &H::distributor),
    Text("action-issuer-name", &H::issuerName),
    Count("action-ui-remote-consoles", &H::uiRemoteConsoles),
    Text("action-ui-short-description", &H::uiShortDescription),
    Count("action-ui-request-save", &H::uiRequestSave),
    Short("action-ui-deadline-to-run", &H::uiDeadlineToRun),
    Text("action-ui-confirmation-message", &H::uiConfirmationMessage),
    Count("trivial-action", &H::trivialAction),
    Text("locking-exempt", &H::lockingExempt),
    Count("action-download-during-precachestage", &H::downloadDuringPrecacheStage),
    Count("action-use-utc", &H::useUtc),
}};

constexpr std::int32_t kRetryLimitCode = 1;
constexpr std::int32_t kTryLimitCode = 3;

// The names in byte order with their codes, for the binary search.
const std::vector<std::pair<std::string_view, std::int32_t>>& SortedNames() {
  static const std::vector<std::pair<std::string_view, std::int32_t>> sorted = [] {
    std::vector<std::pair<std::string_view, std::int32_t>> names;
    for (std::size_t i = 0; i < kHeaders.size(); ++i) names.emplace_back(kHeaders[i].name, static_cast<std::int32_t>(i));
    std::sort(names.begin(), names.end());
    return names;
  }();
  return sorted;
}

}  // namespace

void ActionGroupHeaders::Clear() {
  hasRetryLimit = hasTryLimit = false;
  retryLimit = tryLimit = uiAllowPostponeSeconds = uiAutorunSeconds = 0;
  postActionShutdownAllowCancel = postActionShutdownPostponeSeconds = distributionPeriod = 0;
  uiRemoteConsoles = uiRequestSave = offerAnnounce = trivialAction = downloadDuringPrecacheStage = useUtc = 0;
  cachedRetryDelay = 0;
  retryDelayComputed = false;
  for (ShortValue* value : {&retryDelay, &startTime, &componentType, &activeUserRequirement, &timeRange,
                            &dayOfWeekConstraint, &ui1, &postActionShutdown, &minimumRequiredClientVersion,
                            &uiDeadlineToRun})
    value->Clear();
  for (std::string* text : {&uiMessageTitle, &uiMessageText, &uiProgressTitle, &uiProgressText, &postActionMessageTitle,
                            &postActionMessageText, &activationConstraint, &uiName, &distributor, &issuerName,
                            &offerCategory, &offerHtml, &uiEndUserGroup, &uiMetadata, &uiShortDescription,
                            &uiConfirmationMessage, &lockingExempt, &tarnelCorrelation})
    text->clear();
  uiMetadataRaw = LabelledHeaderText();
  tarnelCorrelationRaw = LabelledHeaderText();
  tags.clear();
}

bool ActionGroupHeaders::IsRetryAfterReboot() const { return retryDelay.Text().View() == kAfterReboot; }

const std::int64_t& ActionGroupHeaders::RetryDelay() {
  if (retryDelayComputed || retryDelay.IsEmpty() || IsRetryAfterReboot()) return cachedRetryDelay;
  retryDelayComputed = true;
  try {
    ActionRetryPeriodMaker period;
    period.SetTarget(&cachedRetryDelay);
    period.Begin();
    period.Receive(retryDelay.Text());
    period.End();
  } catch (...) {
    // An unreadable delay must not let the action retry at once.
    cachedRetryDelay = std::numeric_limits<std::int64_t>::max();
  }
  return cachedRetryDelay;
}

UText ActionGroupHeaders::Converted(LabelledHeaderText& raw, std::string& utf8) {
  if (raw.bytes.empty()) return UText(utf8);
  TextEncoding converter(raw.label.Name(), InvalidCharacterAction::Substitute);
  UTF8String converted;
  const CharacterSetResult result = converter.ToUTF8(UText(raw.bytes), converted);
  if (!result.IsSuccess()) throw result;
  utf8.assign(converted.AsUText().begin, converted.AsUText().Length());
  raw.bytes.clear();
  return UText(utf8);
}

void ActionGroupHeaderSetMaker::LabelledInto::Begin() {
  field->bytes.clear();
  field->label = LocalTextEncoding();
}

ActionGroupHeaderSetMaker::ActionGroupHeaderSetMaker() : percentDecoder_(percentDecoding_, text_) {}

std::int32_t ActionGroupHeaderSetMaker::HeaderCode(UText name) {
  const auto& names = SortedNames();
  const auto found = std::lower_bound(names.begin(), names.end(), name.View(),
                                      [](const auto& row, std::string_view wanted) { return row.first < wanted; });
  if (found == names.end() || found->first != name.View()) return kUnknownHeader;
  return found->second;
}

ActionGroupHeaders& ActionGroupHeaderSetMaker::Target() { return *target_; }

void ActionGroupHeaderSetMaker::Begin(std::int32_t&) { Target().Clear(); }

void ActionGroupHeaderSetMaker::FinishPendingCount() {
  if (retryLimitPending_) {
    retryLimitPending_ = false;
    Target().hasRetryLimit = integerMaker_.HasValue();
  } else if (tryLimitPending_) {
    tryLimitPending_ = false;
    Target().hasTryLimit = integerMaker_.HasValue();
  }
}

DataReceiver& ActionGroupHeaderSetMaker::HeaderReceiver(StreamOffset, UText name) {
  FinishPendingCount();
  const std::int32_t code = HeaderCode(name);
  if (code == kUnknownHeader) return IgnoreDataReceiver::Instance();
  const HeaderRow& row = kHeaders[static_cast<std::size_t>(code)];
  ActionGroupHeaders& target = Target();
  switch (row.kind) {
    case FieldKind::Count:
      if (code == kRetryLimitCode) retryLimitPending_ = true;
      if (code == kTryLimitCode) tryLimitPending_ = true;
      return integerMaker_.SetTarget(&(target.*row.count));
    case FieldKind::Short:
      filler_.Bind(target.*row.shortValue, BufferFiller::PlainCopy());
      return filler_;
    case FieldKind::Text:
      text_.field = &(target.*row.text);
      return text_;
    case FieldKind::Decoded:
      text_.field = &(target.*row.text);
      return percentDecoder_;
    case FieldKind::Tags:
      target.tags.emplace_back();
      text_.field = &target.tags.back();
      return percentDecoder_;
    case FieldKind::Labelled:
      labelled_.field = &(target.*row.labelled);
      return labelled_;
  }
  return IgnoreDataReceiver::Instance();
}

ActionGroupMaker::ActionGroupMaker() : fieldMaker_(contentType_), lastCode_(MediaType::kMessageRFC822) {}

void ActionGroupMaker::Bind(ActionGroupHeaderReceiver& receiver) {
  receiver_ = &receiver;
  lastCode_ = MediaType::kMessageRFC822;
  contentType_.Reset(lastCode_);
  receiver_->Begin(lastCode_);
}

void ActionGroupMaker::Begin(StreamOffset) {
  // Inside a digest a part without a content type is a message of its own.
  lastCode_ = lastCode_ == MediaType::kMultipartDigest ? MediaType::kMessageRFC822 : MediaType::kTextPlain;
  contentType_.Reset(lastCode_);
  receiver_->Begin(lastCode_);
}

DataReceiver& ActionGroupMaker::HeaderReceiver(StreamOffset lineStart, UText name) {
  if (name.View() == "content-type") return fieldMaker_;
  return receiver_->HeaderReceiver(lineStart, name);
}

LineReceiver& ActionGroupMaker::BodyReceiver(StreamOffset) {
  lastCode_ = contentType_.Code();
  const bool accepted = lastCode_ == MediaType::kMultipartDigest ||
                        (lastCode_ == MediaType::kMultipartRelated && !contentType_.Type().IsEmpty() &&
                         UTextEqualsIgnoringCase(contentType_.Type(), UText(kActionType)));
  if (!accepted) throw ActionGroupHeaderError();
  receiver_->End();
  throw ActionGroupHeadersComplete();
}

void ActionGroupMaker::End(StreamOffset) { throw ActionGroupHeaderError(); }

void ParseActionGroupHeaders(const FileLocation& file, ActionMessageWindow window, ActionGroupHeaderSetMaker& maker) {
  ActionGroupMaker messages;
  messages.Bind(maker.AsReceiver());
  MessageMaker message(messages.AsMessageReceiver());
  LineMaker lines(message);
  UnixPlatform::FileReadingPath path;
  // A site's content file, read through the door by the row its path belongs to.
  if (StoredDoor::OpenStoredForReading(file, path) != StoredFound::Opened) throw FileNotFoundError(file, ENOENT);
  try {
    lines.Begin();
    std::array<char, 4096> piece;
    for (std::uint64_t done = 0; done < window.length;) {
      const std::uint64_t count = std::min<std::uint64_t>(piece.size(), window.length - done);
      ReadFileRange(path, window.offset + done, piece.data(), count);
      lines.Receive(UText(piece.data(), static_cast<std::size_t>(count)));
      done += count;
    }
    lines.End();
  } catch (const ActionGroupHeadersComplete&) {
    return;
  }
  throw ActionGroupHeaderError();
}

bool ReadItemHeaderBlock(const AdviceItem& item, ActionGroupHeaders& headers) {
  if (!item.file) return false;
  ActionGroupHeaderSetMaker maker;
  maker.SetTarget(headers);
  try {
    ParseActionGroupHeaders(item.file->location,
                            {item.rangeStart, static_cast<std::uint64_t>(item.rangeEnd - item.rangeStart)}, maker);
  } catch (const ActionGroupHeaderError&) {
    return false;
  }
  return true;
}
