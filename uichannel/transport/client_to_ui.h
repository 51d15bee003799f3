// The agent's messages to a user-interface client: one small XML document each, root
// "ClientToUI", whose one child names the message. The builders are pure: each takes its
// record and returns the document text; when to send what, and to whom, is the session's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "relevance/datetime/date_time.h"
#include "text/strings/auto_ustring.h"
#include "uichannel/transport/ui_client_records.h"

namespace ClientToUI {

using Document = AutoUString<UTF8>;

namespace RemoveType {
// BuildRemoveRequest accepts a type by comparing it with kAll, so kAll has to stay the largest and
// the values below it without gaps. A new kind numbered 4 would be written without its type.
inline constexpr std::uint32_t kAction = 0;
inline constexpr std::uint32_t kOffer = 1;
inline constexpr std::uint32_t kMessage = 2;
inline constexpr std::uint32_t kAll = 3;
}  // namespace RemoveType

// The type defaults to kAll, so a caller that means a single action, offer or message must set
// removeType as well as id.
struct RemoveRecord {
  std::uint64_t id = 0;
  std::uint32_t removeType = RemoveType::kAll;
  bool deleted = false;
};

// The optional members are left out of the message when unset; the others are written even at
// their defaults.
struct ActionRequestRecord {
  std::uint64_t id = 0;
  std::optional<DateTime> deadline;
  std::optional<std::string> preview, preActionMessage, sourceActionTitle, metaData;
  std::string title, shortDescription;
  bool cancellable = false, shutdown = false, restart = false, includedCommand = false, forceRun = false,
       requestSave = false, useCannedStrings = false;
  std::uint64_t contentId = 0;
  std::string siteURL;
  std::vector<std::string> actionTags;
};

struct ActionStateRecord {
  std::uint64_t id = 0;
  std::string clientActionState;  // "Ready", "Busy" or "RunningThisAction"
};

// totalBytes has meaning for the reader only together with totalIsValid; a new record starts with
// the total marked not valid.
struct DownloadProgressRecord {
  std::uint64_t id = 0;
  bool totalIsValid = false;
  std::uint64_t totalBytes = 0, collectedBytes = 0;
};

struct ActionScriptRecord {
  std::uint64_t id = 0;
  std::string type, body;
};

// Names one try of an action: the same id with another tryCount is a different value. It is
// written as a nested element with both numbers.
struct ActionId {
  std::uint64_t id = 0;
  std::uint16_t tryCount = 0;
};

struct ProgressStatus {
  // In the local 8-bit encoding.
  std::optional<std::string> actionStateString;
  // These counts are 32-bit, so they reach at most 4,294,967,295, while DownloadProgressRecord
  // counts bytes in 64 bits.
  std::optional<std::uint32_t> bytesDownloaded, bytesToDownload, maxRetryCount;
};

// Only progressId, isOffer and the "Status" element are sure to appear in the message. An unset
// optional says nothing about the field, which for the flags is different from false.
struct ProgressRecord {
  ActionId progressId;
  bool isOffer = false;
  ProgressStatus status;
  std::optional<std::string> issuer;
  std::optional<DateTime> issuedTime, lastChange;
  std::optional<std::string> name, destination, subactionIds, metaData;
  std::optional<bool> isTrivial, noUI, isGroup;
};

struct LocalAcceptor {
  std::string userName;
  bool cancelled = false;
};

// retryCount is separate from the tryCount inside progressId, and both are written; the builder
// does not derive one from the other.
struct ActionHistoryRecord {
  ActionId progressId;
  std::string actionScript, actionType;
  std::uint32_t lineNumber = 0;
  std::uint16_t retryCount = 0;
  std::optional<LocalAcceptor> localAcceptor;
};

// An unset timeout produces no element; a set one of 90 seconds is stored as 90,000,000.
struct MessageRecord {
  std::string title, message, actionState;
  bool isCompletionMessage = false;
  std::optional<std::int64_t> timeout;  // microseconds
  std::uint64_t id = 0;
};

// Nothing here is optional, so a member left alone is sent as an empty text, zero or false.
struct OfferRecord {
  std::uint64_t id = 0;
  std::string title, category;
  bool announce = false, hidden = false, isGroup = false, relevant = false, beenAccepted = false;
  // The builder writes this count and subactionIds independently and does not check that they
  // agree; whoever fills the record keeps them in step.
  std::uint32_t subactionCount = 0;
  std::string subactionIds, postActionBehavior, metaData, correlationTag, actionStateString;
  std::int64_t actionIssueDate = 0;  // microseconds since 1970, written in UTC
  std::uint64_t contentId = 0;
  std::string siteURL;
  std::vector<std::string> actionTags;
};

struct QuietModeWindow {
  DateTime startTime, endTime;
};

Document BuildActionRequest(const ActionRequestRecord& record);
Document BuildActionProgress(const ActionStateRecord& record);
Document BuildDownloadProgress(const DownloadProgressRecord& record);
Document BuildStartingDownload(std::uint64_t actionId);
Document BuildActionScript(const ActionScriptRecord& record);
// Gives the same document as the list form with one record.
Document BuildProgressNotification(const ProgressRecord& record);
// Several in one document, one element each.
Document BuildProgressNotifications(const std::vector<ProgressRecord>& records);
Document BuildActionHistoryInfo(const ActionHistoryRecord& record);
Document BuildMessageRequest(const MessageRecord& record);
// A removeType above RemoveType::kAll does not fail; the message is still built, without the type.
Document BuildRemoveRequest(const RemoveRecord& record);
Document BuildOfferAvailable(const OfferRecord& record);
Document BuildOfferDescription(std::uint64_t offerId, const SupportFile& page);
Document BuildOfferRelevanceChange(std::uint64_t offerId, bool relevant);
Document BuildPageAvailable(const SupportFile& page);
Document BuildSiteTarnelTagsNotification(UText tags);
// The settings are written as the record holds them, so a change made after ReadUISettings must be
// in the record before this call.
Document BuildInitializationInfo(const InitializationInfo& info);
Document BuildQuietModeStart(const QuietModeWindow& window);
Document BuildQuietModeEnd();
Document BuildPowerSaveModeStart();
Document BuildPowerSaveModeEnd();
// A negative mode is accepted and written as its unsigned 32-bit value.
Document BuildTrayModeMessage(std::int32_t mode);
Document BuildBalloonModeMessage(std::int32_t mode);
Document BuildMainDialogEnable(bool enabled);
Document BuildActionRunningTray(bool enabled);
Document BuildActionRunningTopmost(bool enabled);
Document BuildPowerHistoryEnable(bool enabled);
Document BuildUpdatePowerHistoryIdleThreshold(std::int64_t microseconds);

}  // namespace ClientToUI
