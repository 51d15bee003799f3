// UIData: the messages through which the agent talks to its user-interface clients and the
// form the clients' answers take inside the agent. Every concrete class stores its kind code
// at construction; a consumer tells messages apart by the code and then downcasts with
// UIDataCast, which refuses a message whose class is not the one the code names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "relevance/datetime/date_time.h"
#include "text/strings/auto_ustring.h"
#include "text/strings/text_encodings.h"

using UIText = AutoUString<UTF8>;

// A message whose kind does not name its class.
class DynamicCastFailed {};

enum class UIKind : std::int32_t {
  Offer = 0,
  Action = 1,
  Unused2 = 2,
  RemoveAll = 3,
  Message = 4,
  RemoveMessage = 5,
  ActionProgress = 6,
  ActionStartActionProgress = 7,
  RemindTime = 8,
  RemindInterval = 9,
  SetRunAtTime = 10,
  RemoveOffer = 11,
  RemoveAction = 12,
  LoadRequest = 13,
  PageAvailable = 14,
  UserLogout = 15,
  UserLogin = 16,
  StartQuietMode = 17,
  EndQuietMode = 18,
  ErrorMessage = 19,
  ListenConfig = 20,
  Command = 21,
  Log = 22,
  SessionError = 23,
  ActivityTracking = 24,
  ActivityTrackingLogOff = 25,
  ActivityTrackingLogOn = 26,
  UpdatePowerHistoryIdleThreshold = 27,
  PowerHistoryEnable = 28,
  MainDialogEnable = 29,
  TrayModeMessage = 30,
  BalloonModeMessage = 31,
  StartDeepPowerSaveMode = 32,
  StartLightPowerSaveMode = 33,
  StartNormalPowerSaveMode = 34,
  ChangeActionConstraint = 35,
  ActionRunningTray = 36,
  ActionRunningTopmost = 37,
  StartingDownload = 38,
  ActionScript = 39,
  OfferRelevanceChange = 40,
  ActionRetry = 41,
  SiteTarnelTags = 42,
};

class UIData {
 public:
  virtual ~UIData() = default;
  UIData& operator=(const UIData&) = delete;

  std::int32_t kind;

 protected:
  explicit UIData(UIKind code) : kind(static_cast<std::int32_t>(code)) {}
  // A record the session keeps is handed on as a copy of its class.
  UIData(const UIData&) = default;
};

// One class per kind; `Code` is the kind the class stores.
template <UIKind K, class Base = UIData>
class UIDataOf : public Base {
 public:
  static constexpr UIKind Code = K;

 protected:
  UIDataOf() : Base() { this->kind = static_cast<std::int32_t>(K); }
};
template <UIKind K>
class UIDataOf<K, UIData> : public UIData {
 public:
  static constexpr UIKind Code = K;

 protected:
  UIDataOf() : UIData(K) {}
};

// The message as class T when its kind is T's code; DynamicCastFailed otherwise.
template <class T>
T& UIDataCast(UIData& message) {
  if (message.kind != static_cast<std::int32_t>(T::Code)) throw DynamicCastFailed();
  T* object = dynamic_cast<T*>(&message);
  if (!object) throw DynamicCastFailed();
  return *object;
}

// Microseconds since 1970-01-01 UTC.
using UITime = std::int64_t;

// Action-command ids that may follow an offer's action.
namespace PostActionCommand {
inline constexpr std::int32_t kRestart = 28;
inline constexpr std::int32_t kShutdown = 29;
}  // namespace PostActionCommand

class UIOfferData : public UIDataOf<UIKind::Offer> {
 public:
  UIOfferData() = default;
  std::uint64_t id = 0;
  UIText title, category, descriptionHtml, targetUsers, metaData, respondingUser, subactionIds, correlationTag,
      actionStateString;
  std::int32_t postActionCommand = 0;
  UITime issueTime = 0;
  bool isGroup = false;
  std::uint32_t subactionCount = 0;
  bool declined = false, accepted = false, allChildKinds = false, fromChildUI = false;
  std::uint32_t deliveryFailed = 0;
  bool announce = false, relevant = false, beenAccepted = false;
  std::uint64_t contentId = 0;
  UIText siteURL;
  std::vector<UIText> actionTags;
};

// An action that needs the user. The session's action-request logic reads it and hands the
// same record back to the action engine with the result fields filled.
class UIActionData : public UIDataOf<UIKind::Action> {
 public:
  UIActionData() = default;
  // Results.
  bool cancelled = false, accepted = false, noUserInterface = false;
  std::int32_t failure = 0;
  bool forceRun = false, cancellable = false, hasPreview = false, requestSave = false, allChildKinds = false,
       requireSession = false, redeliver = false, useCannedStrings = false;
  std::int32_t forceRunWithoutPostAction = 0;
  // Relative to the moment of presenting; used while `deadline` is the 1970 default.
  std::int32_t deadlineSeconds = 0;
  DateTime deadline;
  std::uint64_t id = 0;
  std::uint8_t constraintState = 0;
  UIText title, shortDescription, preActionMessage, preview, targetUsers, responseText, sourceActionTitle, metaData;
  std::int32_t postActionCommand = 0;
  std::int32_t includedCommandCode = 0;
  std::uint64_t contentId = 0;
  UIText siteURL;
  std::vector<UIText> actionTags;
  // What the session's request logic reads and sets.
  bool declined = false;
  UIText respondingUser;
  bool needsClient = false, trackClients = false, presentUser = false, holdForClient = false;
  std::uint32_t answerTimeout = 0;
  // Local wall-clock microseconds; 0 for none.
  std::int64_t runAt = 0;
  std::uint32_t actionKind = 0, overridingKind = 0;
  // The user's answer says the action group's filter is satisfied.
  bool groupFilterSatisfied = false;
};

class UIMessageData : public UIDataOf<UIKind::Message> {
 public:
  UIMessageData() = default;
  std::uint64_t id = 0;
  UIText title, message, targetUsers, actionState;
  std::uint32_t timeoutSeconds = 0;  // 0: none
  bool isCompletionMessage = false, allChildKinds = false;
};

template <UIKind K>
class UIIdData : public UIDataOf<K> {
 public:
  explicit UIIdData(std::uint64_t actionId = 0) : id(actionId) {}
  std::uint64_t id;
};
using UIRemoveAllData = UIIdData<UIKind::RemoveAll>;
using UIRemoveMessageData = UIIdData<UIKind::RemoveMessage>;
using UIRemoveActionData = UIIdData<UIKind::RemoveAction>;
using UIStartingDownload = UIIdData<UIKind::StartingDownload>;

class UIRemoveOfferData : public UIDataOf<UIKind::RemoveOffer> {
 public:
  UIRemoveOfferData(std::uint64_t offerId = 0, bool isDeleted = false) : id(offerId), deleted(isDeleted) {}
  std::uint64_t id;
  bool deleted;
};

class UIActionProgressData : public UIDataOf<UIKind::ActionProgress> {
 public:
  UIActionProgressData() = default;
  std::uint64_t id = 0;
  std::uint16_t tryCount = 0;
  std::string stateText;  // as a rule "state:detail"
  std::uint32_t bytesDownloaded = 0;
  std::uint32_t bytesToDownload = 0;  // 0: unknown
  bool isOffer = false;
};

class UIActionStartActionProgressData
    : public UIDataOf<UIKind::ActionStartActionProgress, UIActionProgressData> {
 public:
  UIActionStartActionProgressData() = default;
  UIText issuer;
  UITime issuedTime = 0, lastChange = 0;
  UIText name, subactionIds;
  bool isTrivial = false, hasUI = false, isGroup = false;
};

class UIPageAvailableData : public UIDataOf<UIKind::PageAvailable> {
 public:
  UIPageAvailableData() = default;
  UIText html, tabId;
  std::uint32_t clientId = 0;
};

class UIStartQuietModeData : public UIDataOf<UIKind::StartQuietMode> {
 public:
  UIStartQuietModeData(UITime start = 0, UITime end = 0) : startTime(start), endTime(end) {}
  UITime startTime, endTime;
};

template <UIKind K>
class UIEmptyData : public UIDataOf<K> {
 public:
  UIEmptyData() = default;
};
using UIEndQuietModeData = UIEmptyData<UIKind::EndQuietMode>;
using UIStartDeepPowerSaveModeData = UIEmptyData<UIKind::StartDeepPowerSaveMode>;
using UIStartLightPowerSaveModeData = UIEmptyData<UIKind::StartLightPowerSaveMode>;
using UIStartNormalPowerSaveModeData = UIEmptyData<UIKind::StartNormalPowerSaveMode>;
// Kinds whose producers and readers (the incoming-message handler, the session, the action
// engine) give them their fields.
class UIRemindTimeData : public UIDataOf<UIKind::RemindTime> {
 public:
  UIRemindTimeData() = default;
  DateTime remindTime;
};

class UIRemindIntervalData : public UIDataOf<UIKind::RemindInterval> {
 public:
  explicit UIRemindIntervalData(std::int64_t microseconds = 0) : remindInterval(microseconds) {}
  std::int64_t remindInterval;
};
class UILoadRequestData : public UIDataOf<UIKind::LoadRequest> {
 public:
  UILoadRequestData() = default;
  UIText href, tabId;
  std::uint32_t clientId = 0;
};
using UIUserLogoutData = UIEmptyData<UIKind::UserLogout>;
class UIErrorMessageData : public UIDataOf<UIKind::ErrorMessage> {
 public:
  UIErrorMessageData() = default;
  std::uint32_t errorCode = 0;
  UIText debugString;
};

class UIActivityTracking : public UIDataOf<UIKind::ActivityTracking> {
 public:
  UIActivityTracking() = default;
  std::int64_t eventTime = 0;
  std::uint32_t eventType = 0;
  std::uint32_t channelTag = 0;
};

// The session's notes to the action engine about the channels it serves.
template <UIKind K>
class UIChannelTagData : public UIDataOf<K> {
 public:
  explicit UIChannelTagData(std::uint32_t tag = 0) : channelTag(tag) {}
  std::uint32_t channelTag;
};
using UIActivityTrackingLogOff = UIChannelTagData<UIKind::ActivityTrackingLogOff>;
using UIActivityTrackingLogOn = UIChannelTagData<UIKind::ActivityTrackingLogOn>;

class UIChangeActionConstraintData : public UIDataOf<UIKind::ChangeActionConstraint> {
 public:
  UIChangeActionConstraintData(std::uint64_t action = 0, std::uint8_t value = 0, std::uint32_t kindOfAction = 0)
      : actionId(action), constraint(value), actionKind(kindOfAction) {}
  std::uint64_t actionId;
  std::uint8_t constraint;
  std::uint32_t actionKind;
};

class UISetRunAtTimeData : public UIDataOf<UIKind::SetRunAtTime> {
 public:
  UISetRunAtTimeData(std::int64_t at = 0, std::uint64_t action = 0) : runAt(at), actionId(action) {}
  // Local wall-clock microseconds.
  std::int64_t runAt;
  std::uint64_t actionId;
};
class UIActionRetryData : public UIDataOf<UIKind::ActionRetry> {
 public:
  UIActionRetryData() = default;
  std::uint64_t actionId = 0;
  UIText userName;
};

class UIUserLoginData : public UIDataOf<UIKind::UserLogin> {
 public:
  UIUserLoginData() = default;
  std::uint32_t status = 0;
  std::uint32_t systemError = 0;
  std::uint32_t attempts = 0;
  std::uint8_t preStartFailure = 0;
  UIText userName;
};

// Stores 23 after the login base stored 16.
class UISessionErrorData : public UIDataOf<UIKind::SessionError, UIUserLoginData> {
 public:
  UISessionErrorData() = default;
};

class UIListenConfigData : public UIDataOf<UIKind::ListenConfig> {
 public:
  UIListenConfigData() = default;
  bool enabled = false;
  std::uint16_t port = 0;
  std::vector<std::uint8_t> listenerConfig;  // passed through uninterpreted
  std::uint32_t listenerValue = 0;
};

// A relay command for the main thread.
class UICommandData : public UIDataOf<UIKind::Command> {
 public:
  UICommandData(std::uint32_t commandCode = 0, std::uint32_t first = 0, std::uint32_t second = 0,
                std::uint32_t third = 0, UText commandText = UText())
      : code(commandCode), value1(first), value2(second), value3(third) {
    text = commandText;
  }
  std::uint32_t code, value1, value2, value3;
  UIText text;
};

// A log line from another thread, written by the main thread.
class UILogData : public UIDataOf<UIKind::Log> {
 public:
  // Stamped with the current local time.
  UILogData(UText line, bool debugLine) : UILogData(NowWithLocalZone(), line, debugLine) {}
  UILogData(const DateTime& createdAt, UText line, bool debugLine) : created(createdAt), debug(debugLine) {
    text = line;
  }
  DateTime created;
  UIText text;
  bool debug;
};

class UIUpdatePowerHistoryIdleThreshold : public UIDataOf<UIKind::UpdatePowerHistoryIdleThreshold> {
 public:
  explicit UIUpdatePowerHistoryIdleThreshold(std::int64_t microseconds = 0) : threshold(microseconds) {}
  std::int64_t threshold;
};

template <UIKind K>
class UIEnabledData : public UIDataOf<K> {
 public:
  explicit UIEnabledData(bool on = false) : enabled(on) {}
  bool enabled;
};
using UIPowerHistoryEnable = UIEnabledData<UIKind::PowerHistoryEnable>;
using UIMainDialogEnable = UIEnabledData<UIKind::MainDialogEnable>;
using UIActionRunningTray = UIEnabledData<UIKind::ActionRunningTray>;
using UIActionRunningTopmost = UIEnabledData<UIKind::ActionRunningTopmost>;

template <UIKind K>
class UIModeData : public UIDataOf<K> {
 public:
  explicit UIModeData(std::int32_t number = 0) : mode(number) {}
  std::int32_t mode;
};
using UITrayModeMessage = UIModeData<UIKind::TrayModeMessage>;
using UIBalloonModeMessage = UIModeData<UIKind::BalloonModeMessage>;

class UIActionScriptData : public UIDataOf<UIKind::ActionScript> {
 public:
  UIActionScriptData() = default;
  std::uint64_t id = 0;
  UIText type, body, targetUsers;
  bool allChildKinds = false;
};

class UIOfferRelevanceChangeData : public UIDataOf<UIKind::OfferRelevanceChange> {
 public:
  UIOfferRelevanceChangeData() = default;
  std::uint64_t id = 0;
  bool relevant = false;
  UIText targetUsers;
  bool allChildKinds = false;
};

class UISiteTarnelTagsData : public UIDataOf<UIKind::SiteTarnelTags> {
 public:
  UISiteTarnelTagsData() = default;
  UIText tags;
};
