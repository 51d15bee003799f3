#include "uichannel/session/ui_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <limits>
#include <string>
#include <thread>

#include "actions/action_ui_state.h"
#include "agent/core/control_manager.h"
#include "agent/net/udp_listener.h"
#include "agent/peers/ombrel.h"
#include "http/client/persistent_connection.h"
#include "relevance/datetime/date_time.h"
#include "text/strings/log_text.h"
#include "uichannel/messages/ui_session_calls.h"
#include "uichannel/session/ui_client_documents.h"

namespace {

std::atomic<UISession*> currentSession{nullptr};

constexpr std::int64_t kPassInterval = 3'000'000;
constexpr std::int64_t kUserScanInterval = 30'000'000;
constexpr std::int64_t kClosedScanAge = 120'000'000;
constexpr std::int64_t kRemoveClosedAge = 86'400'000'000;
constexpr std::int64_t kAttemptsResetAge = 3'600'000'000;
constexpr std::int64_t kPreStartRetry = 30'000'000;
constexpr std::int64_t kRelaunchDelay = 300'000'000;

// Passed `age` since `then`; a time in the future counts as long past.
bool Elapsed(std::int64_t now, std::int64_t then, std::int64_t age) { return then > now || now - then > age; }

class OmbrelMembership final : public PeerGroupMembership {
 public:
  void LeaveMulticastGroup(int descriptor) override { TheOmbrel().LeaveMulticastGroup(descriptor); }
  void JoinMulticastGroup(int descriptor) override { TheOmbrel().JoinMulticastGroup(descriptor); }
};

void Post(UIMessageQueue& queue, UIDataHolder message) { queue.Push(message); }

template <class T>
void PostLogin(const IOChannelStatus& status, UText userName) {
  auto message = std::make_unique<T>();
  message->status = status.code;
  message->systemError = static_cast<std::uint32_t>(status.systemError);
  message->attempts = status.attempts;
  message->preStartFailure = status.preStartFailure ? 1 : 0;
  message->userName = userName;
  Post(UIActionQueue::Instance(), std::move(message));
}

void FillDefaults(UISessionEnvironment& environment) {
  if (!environment.stopRequested) {
    environment.stopRequested = [] { return ControlManager::Instance().IsStoppingByteSet(); };
    environment.stopEvent = &ControlManager::Instance().StopEvent();
  }
  if (environment.clock == nullptr) environment.clock = &LocalMicrosecondsNow;
  if (environment.users == nullptr) environment.users = &UserSessionList::Global();
  if (!environment.launch) {
    environment.launch = [](IOChannel& channel, UText user, const FileLocation& program, UText argument,
                            std::uint32_t mode) { return channel.Launch(user, program, argument, mode); };
  }
  if (!environment.sendUdp) {
    environment.sendUdp = [](UText address, const std::uint8_t* bytes, std::size_t length) {
      ThePersistentConnection().SendUDPMessage(address, length, bytes);
    };
  }
  if (!environment.reopenPersistentConnection) {
    environment.reopenPersistentConnection = [] { ThePersistentConnection().MarkClosed(); };
  }
  if (!environment.peerCommand) {
    environment.peerCommand = [](UText sender, std::uint32_t kind, UText payload) {
      TheOmbrel().HandlePeerCommand(sender, kind, payload);
    };
  }
  if (environment.connection == nullptr) environment.connection = &ThePersistentConnection();
  if (environment.peers == nullptr) {
    static OmbrelMembership ombrel;
    environment.peers = &ombrel;
  }
}

void InstallSessionHooks(bool installed) {
  UISessionHooks& hooks = TheUISessionHooks();
  if (!installed) {
    hooks.isConnected = nullptr;
    hooks.isReady = nullptr;
    hooks.isAnyClientVisible = nullptr;
    hooks.localeEnabled = nullptr;
    hooks.log = nullptr;
    hooks.powerSaveLevel = nullptr;
    return;
  }
  hooks.isConnected = &UISession::IsConnected;
  hooks.isReady = &UISession::IsReady;
  hooks.isAnyClientVisible = &UISession::IsAnyClientVisible;
  hooks.localeEnabled = &UISession::LocaleEnabled;
  hooks.log = [](UText line) { UISession::Log(line, false); };
  hooks.powerSaveLevel = [] {
    UISession* session = UISession::Current();
    return session == nullptr ? UIPowerSaveLevel::Normal : static_cast<UIPowerSaveLevel>(session->PowerSaveState());
  };
}

}  // namespace

UILaunchMode ParseUILaunchMode(UText text) {
  if (UTextEqualsIgnoringCase(text, UText("local"))) return UILaunchMode::Local;
  if (UTextEqualsIgnoringCase(text, UText("none"))) return UILaunchMode::None;
  return UILaunchMode::All;
}

UIHoldMode ParseUIHoldMode(UText text) {
  if (UTextEqualsIgnoringCase(text, UText("all"))) return UIHoldMode::All;
  if (UTextEqualsIgnoringCase(text, UText("none"))) return UIHoldMode::None;
  return UIHoldMode::Failed;
}

UISession* UISession::Current() { return currentSession.load(); }

UISession::UISession(const UISessionConfig& config, UISessionEnvironment environment)
    : config_(config), environment_(std::move(environment)) {
  FillDefaults(environment_);
  localeEnable_.store(config_.uiSettings.localeEnable);
  launchMode_ = ParseUILaunchMode(config_.enableModeText.AsUText());
  holdMode_ = ParseUIHoldMode(config_.holdModeText.AsUText());
  if (config_.historyEnabled) {
    try {
      historyLogger_ = std::make_unique<IOManActionHistoryLogger>(TheUIMessageQueue());
      actionHistory_.emplace(ActionHistoryDB::Open(config_.actionHistoryLocation, *historyLogger_));
    } catch (const std::exception& failure) {
      Log(UText(std::string("ActionHistoryIO failed to initialize: ") + failure.what()), false);
    }
  }
  try {
    userSettings_.emplace(UserSettingsDB::Open(config_.userSettingsLocation));
  } catch (const std::exception& failure) {
    Log(UText(std::string("UserSettings failed to initialize: ") + failure.what()), false);
  }
}

void UISession::Open(const UISessionConfig& config, UISessionEnvironment environment) {
  if (currentSession.load() != nullptr) return;
  auto* session = new UISession(config, std::move(environment));
  currentSession.store(session);
  InstallSessionHooks(true);
  // A message for the clients ends the session thread's sleep.
  TheAgentToUIQueue().SetArrivalNotice([](void*) { ListenerWakeEvent().Set(); }, nullptr);
  if (session->environment_.startThread) {
    try {
      std::thread([session] { session->ThreadMain(); }).detach();
    } catch (const std::system_error&) {
      // Without its thread the session serves nobody; the agent runs on without a UI.
      session->threadFinished_.store(true);
    }
  } else {
    session->threadFinished_.store(true);
  }
}

void UISession::Close() {
  UISession* session = currentSession.load();
  if (session == nullptr) return;
  for (int i = 0; i < 60 && !session->threadFinished_.load(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  InstallSessionHooks(false);
  TheAgentToUIQueue().SetArrivalNotice(nullptr, nullptr);
  currentSession.store(nullptr);
  // A thread still running keeps the session to the end of the process.
  if (session->threadFinished_.load()) delete session;
}

UISession::~UISession() {
  for (IOChannel* channel : channels_) {
    if (channel->Release() == 0) delete channel;
  }
}

bool UISession::IsConnected() {
  UISession* session = Current();
  if (session == nullptr) return false;
  ReentrantMutexGuard guard(session->lock_);
  return session->userCount_ != 0;
}

bool UISession::IsReady() {
  UISession* session = Current();
  if (session == nullptr) return false;
  ReentrantMutexGuard guard(session->lock_);
  return session->otherUserCount_ != 0;
}

bool UISession::IsAnyClientVisible() {
  UISession* session = Current();
  return session != nullptr && session->anyClientVisible_.load();
}

bool UISession::LocaleEnabled() {
  UISession* session = Current();
  return session != nullptr && session->localeEnable_.load();
}

void UISession::SetLocaleEnabled(bool enabled) {
  UISession* session = Current();
  if (session == nullptr) return;
  session->localeEnable_.store(enabled);
  session->NoteSettingsChanged();
}

void UISession::NoteSettingsChanged() {
  settingsChanged_ = true;
  ListenerWakeEvent().Set();
}

void UISession::Log(UText text, bool debug) {
  Post(TheUIMessageQueue(), std::make_unique<UILogData>(text, debug));
}

void UISession::ThreadMain() {
  UserSessionList& users = *environment_.users;
  users.EnsurePlatformInit();
  try {
    Loop();
  } catch (...) {
    // A failing pass ends the thread; the agent runs on without a UI.
    Log(UText("UI session thread ended by a failure"), false);
  }
  users.ReleasePlatformInit();
  threadFinished_.store(true);
}

void UISession::Loop() {
  UdpListener listener(*this, *environment_.connection, *environment_.peers);
  if (environment_.listenPort) {
    listener.Reconfigure(*environment_.listenPort, WakeOnLanConfig{}, 0);
    listeningPort_.store(listener.ListenPort());
  }
  const auto stopped = [this] { return environment_.stopRequested(); };
  while (!stopped()) {
    const std::int64_t now = Now();
    ManageChannels(now);
    ServeClients(now);
    if (stopped()) break;
    SendQueuedUIData(listener, now);
    if (stopped()) break;
    HandleIncomingMessages(now);
    if (stopped()) break;
    relayDatagrams_.Release(now);
    networkDatagrams_.Release(now);
    listener.Poll(now);
    if (stopped()) break;
    CheckHeldRequests(now);
    const std::int64_t pause = powerSaveState_.load() != 0 ? 1000 : environment_.passMilliseconds;
    WaitForNextPass(listener, pause, now);
  }
  CloseAllChannels();
}

void UISession::WaitForNextPass(const UdpListener& listener, std::int64_t pause, std::int64_t now) {
  std::int64_t limit = pause * 1000;
  // Quiet: no client channel (their threads feed the pass), nothing on the listener's timer.
  if (environment_.stopEvent != nullptr && channels_.empty() && !listener.NeedsRegularPolls() &&
      !relayDatagrams_.HasWaiting() && !networkDatagrams_.HasWaiting()) {
    // ManageChannels scans the users once both its pass and its scan interval have passed.
    std::int64_t due = std::max(lastUserScan_ + kUserScanInterval, lastPass_ + kPassInterval) + 1000;
    due = std::min(due, earliestRunAt_);
    // A clock that jumps neither holds the thread longer than a scan interval nor spins it.
    limit = std::clamp(due - now, limit, kUserScanInterval);
  }
  std::vector<int> descriptors;
  for (const int descriptor : listener.Descriptors())
    if (descriptor != -1) descriptors.push_back(descriptor);
  Event* events[] = {&ListenerWakeEvent(), environment_.stopEvent};
  bool readable = false;
  Event::WaitAnyOrReadable(events, environment_.stopEvent != nullptr ? 2 : 1, descriptors.data(), descriptors.size(),
                           static_cast<std::uint64_t>(limit), readable);
  // Reset before the pass, which then sees whatever the wake was for.
  ListenerWakeEvent().Reset();
}

void UISession::CloseAllChannels() {
  for (IOChannel* channel : channels_) {
    const IOChannelStatus last = channel->MakeStatus(0, 0);
    channel->Close(last);
  }
  for (int i = 0; i < 40; ++i) {
    bool held = false;
    for (IOChannel* channel : channels_) held = held || channel->RefCount() > 1;
    if (!held) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

void UISession::PostCommand(const ListenerCommand& command) {
  if (!command.fromDatagram)
    HandleRelayCommand(command);
  else
    (command.fromRelay ? relayDatagrams_ : networkDatagrams_).Offer(command, Now());
}

void UISession::HandleRelayCommand(const ListenerCommand& command) {
  if (powerSaveState_.load() == 2 && command.code != 22) return;
  // The relay's own commands go before any that other hosts sent: the main thread takes one
  // per pass, and what the network sends must not keep the relay's waiting.
  const auto post = [&command](UIMessageQueue& queue, UText text) {
    UIDataHolder message =
        std::make_unique<UICommandData>(command.code, command.param1, command.param2, command.id, text);
    command.fromRelay ? queue.PushAhead(message) : queue.Push(message);
  };
  const UText payload(reinterpret_cast<const char*>(command.data), command.dataLength);
  switch (command.code) {
    case 22:
      TheUIMessageQueue().SetSignal(true);
      post(TheUIMessageQueue(), UText(command.text));
      break;
    case 23:
      post(QueryMessageQueue::Instance(), UText(command.text));
      break;
    case 24: {
      const std::string name = command.text.substr(0, command.param1);
      const UIText line = EscapeLogText(UText(name + " received: " + payload.ToStdString()));
      Log(line.AsUText(), false);
      break;
    }
    case SendUdpMessageCode:
      // The listener takes this code only from the persistent connection's stream.
      environment_.sendUdp(UText(command.text), command.data, command.dataLength);
      break;
    case 28:
      Log(UText("Open Persistent Connection command received."), true);
      environment_.reopenPersistentConnection();
      break;
    case PeerMessageCode:
      environment_.peerCommand(UText(command.text), command.param1, payload);
      break;
    case 30:
      post(TheUIMessageQueue(), payload);
      break;
    default:
      post(TheUIMessageQueue(), UText(command.text));
      break;
  }
}

IOChannel* UISession::FindChannel(std::uint32_t tag) const {
  for (IOChannel* channel : channels_) {
    if (channel->Tag() == tag) return channel;
  }
  return nullptr;
}

void UISession::LaunchChannel(IOChannel& channel, UText userName) {
  channel.ResetForLaunch();
  if (config_.clientsOff) {
    channel.launchRefused.store(true);
    return;
  }
  const IOChannelStatus status = environment_.launch(channel, userName, config_.clientProgram,
                                                     config_.clientArgument.AsUText(),
                                                     static_cast<std::uint32_t>(launchMode_));
  if (status.code == IOChannelCode::kLaunchDisabled) {
    channel.launchRefused.store(true);
  } else if (status.code != IOChannelCode::kLaunched && !channel.IsClosed()) {
    channel.Close(status);
  }
  if (channel.ShouldReportStatus()) PostLogin<UIUserLoginData>(status, userName);
}

void UISession::ReportClosedChannel(IOChannel& channel) {
  if (channel.ClosedBeforeStart()) return;
  channel.MarkClosedBeforeStart();
  PostLogin<UISessionErrorData>(channel.LastStatus(), channel.UserName());
}

void UISession::ReportChannelRemoved(IOChannel& channel) {
  PostLogin<UISessionErrorData>(IOChannelStatus{}, channel.UserName());
}

void UISession::RemoveChannel(std::list<IOChannel*>::iterator& it, bool askClose) {
  IOChannel* channel = *it;
  if (askClose) channel->RequestClose();
  ReportChannelRemoved(*channel);
  const std::uint32_t tag = channel->Tag();
  it = channels_.erase(it);
  if (channel->Release() == 0) delete channel;
  Post(UIActionQueue::Instance(), std::make_unique<UIActivityTrackingLogOff>(tag));
}

bool UISession::ShouldRelaunch(IOChannel& channel, std::int64_t now) {
  const IOChannelStatus last = channel.LastStatus();
  const std::int64_t closedAt = channel.ClosedTime();
  if (last.code == IOChannelCode::kNoUserInterface) return false;
  if (channel.preStartFailure.load()) return Elapsed(now, closedAt, kPreStartRetry);
  if (channel.attempts.load() >= 2) return false;
  if (!Elapsed(now, closedAt, kRelaunchDelay)) return false;
  channel.attempts.fetch_add(1);
  return true;
}

void UISession::ManageChannels(std::int64_t now) {
  if (lastPass_ <= now && now - lastPass_ < kPassInterval) return;
  lastPass_ = now;

  bool scanDue = settingsChanged_;
  for (IOChannel* channel : channels_) {
    if (!channel->IsClosed()) continue;
    ReportClosedChannel(*channel);
    if (!channel->preStartFailure.load() && Elapsed(now, channel->ClosedTime(), kClosedScanAge - 1)) scanDue = true;
  }
  if (!scanDue && lastUserScan_ <= now && now - lastUserScan_ < kUserScanInterval) return;
  lastUserScan_ = now;

  UserSessionList& list = *environment_.users;
  list.Refresh();
  const std::vector<UserSessionRecord> sessions = list.Snapshot();
  std::int32_t console = 0, others = 0;
  list.CountListEntries(console, others);
  {
    ReentrantMutexGuard guard(lock_);
    const bool wasOn = userCount_ != 0 || otherUserCount_ != 0;
    const bool dropped = (userCount_ != 0 && console == 0) || (otherUserCount_ != 0 && others == 0);
    userCount_ = static_cast<std::uint32_t>(console);
    otherUserCount_ = static_cast<std::uint32_t>(others);
    if (wasOn && dropped) Post(UIActionQueue::Instance(), std::make_unique<UIUserLogoutData>());
  }

  const auto findSession = [&sessions](std::uint32_t tag) -> const UserSessionRecord* {
    for (const UserSessionRecord& record : sessions) {
      if (static_cast<std::uint32_t>(record.pid) == tag) return &record;
    }
    return nullptr;
  };
  bool changed = false;
  for (auto it = channels_.begin(); it != channels_.end();) {
    IOChannel& channel = **it;
    if (findSession(channel.Tag()) == nullptr) {
      RemoveChannel(it, true);
      changed = true;
      continue;
    }
    if (channel.IsClosed()) {
      if (settingsChanged_ || Elapsed(now, channel.ClosedTime(), kRemoveClosedAge)) {
        RemoveChannel(it, false);
        changed = true;
        continue;
      }
    } else if (channel.attempts.load() != 0 && Elapsed(now, channel.ClosedTime(), kAttemptsResetAge)) {
      channel.attempts.store(0);
    }
    if (channel.TakeAppStateChanged()) changed = true;
    ++it;
  }
  settingsChanged_ = false;

  for (const UserSessionRecord& record : sessions) {
    const auto tag = static_cast<std::uint32_t>(record.pid);
    IOChannel* channel = FindChannel(tag);
    if (channel == nullptr) {
      channel = new IOChannel(tag, &incoming_, UText(record.name), config_.uiSettings.ssaV2Mode == 1 ? 1 : 0);
      channel->AddRef();
      channels_.push_back(channel);
      LaunchChannel(*channel, UText(record.name));
      Post(UIActionQueue::Instance(), std::make_unique<UIActivityTrackingLogOn>(tag));
      changed = true;
    } else if (channel->IsClosed() && ShouldRelaunch(*channel, now)) {
      channel->Reopen();
      LaunchChannel(*channel, UText(record.name));
      changed = true;
    }
  }
  if (changed) {
    ReevaluateRequests();
    RecomputeHoldCheck();
  }
  lastUserScan_ = Now();
}

void UISession::SendActionProgress(std::uint64_t id, IOChannel& channel) {
  ClientToUI::ActionStateRecord record;
  record.id = id;
  const ClientBusyState busy(static_cast<std::int64_t>(id), static_cast<int>(BusyState(id)));
  record.clientActionState = busy.state.AsUText().ToStdString();
  channel.SendActionProgress(record);
}

UIActionBusyState UISession::BusyState(std::uint64_t id) const {
  ServiceRunState* state = config_.activeAction;
  if (state == nullptr) return UIActionBusyState::Ready;
  ReentrantMutexGuard guard(state->lock);
  if (state->quietMode == 0 && state->actionBusy == 0) return UIActionBusyState::Ready;
  if (state->actionIdKnown != 0 && state->actionId == id) return UIActionBusyState::RunningThisAction;
  return UIActionBusyState::Busy;
}

void UISession::GetOfferUserState(std::uint64_t offerId, UText userName, bool& isNew, bool& hidden) {
  hidden = false;
  if (!actionHistory_) return;
  const std::string user = userName.ToStdString();
  const std::optional<bool> row = actionHistory_->IsOfferHidden(static_cast<std::int64_t>(offerId), user);
  if (row) {
    isNew = false;
    hidden = *row;
  } else {
    actionHistory_->SetOfferHidden(static_cast<std::int64_t>(offerId), user, 0);
    isNew = true;
  }
}

bool UISession::ChannelMatchesUsers(IOChannel& /*channel*/, UText targetUsers) {
  // This platform knows no user names for a session, so a named list reaches no client.
  return targetUsers.IsEmpty();
}

bool UISession::ChannelEligible(IOChannel* channel, bool allChildKinds, UText targetUsers) {
  if (channel == nullptr) return false;
  if (channel->sessionKind.load() == 1 && !allChildKinds) return false;
  return ChannelMatchesUsers(*channel, targetUsers);
}

bool UISession::SendToChannel(UText text, IOChannel& channel) {
  if (channel.GetState() != IOChannel::kReady || channel.IsClosed() || channel.launchRefused.load()) return false;
  channel.Post(text);
  return true;
}

bool UISession::Broadcast(UText text, UText targetUsers, bool allChildKinds, bool& refusedSeen, IOChannel* except) {
  bool taken = false;
  for (IOChannel* channel : channels_) {
    if (channel == except || !ChannelEligible(channel, allChildKinds, targetUsers)) continue;
    refusedSeen = refusedSeen || channel->launchRefused.load();
    taken = SendToChannel(text, *channel) || taken;
  }
  return taken;
}

std::uint32_t UISession::CountUsableChannels(std::uint8_t kind) {
  std::uint32_t count = 0;
  for (IOChannel* channel : channels_) {
    if (channel->sessionKind.load() != kind) continue;
    switch (holdMode_) {
      case UIHoldMode::Failed:
        count += channel->Started() || channel->IsClosed();
        break;
      case UIHoldMode::All:
        ++count;
        break;
      case UIHoldMode::None:
        count += channel->Started() && channel->AppState() != 2;
        break;
    }
  }
  return count;
}

std::uint32_t UISession::CountWaitingChannels(std::uint8_t kind) {
  std::uint32_t count = 0;
  for (IOChannel* channel : channels_) {
    if (channel->sessionKind.load() != kind) continue;
    switch (holdMode_) {
      case UIHoldMode::Failed:
        count += channel->IsClosed();
        break;
      case UIHoldMode::All:
        count += channel->IsClosed() || channel->launchRefused.load();
        break;
      case UIHoldMode::None:
        break;
    }
  }
  return count;
}

bool UISession::NoUsableClient(const UIActionData& request) {
  return CountUsableChannels(0) == 0 && (!request.allChildKinds || CountUsableChannels(1) == 0);
}

bool UISession::UsersOfKindsLoggedIn(const UIActionData& request) {
  ReentrantMutexGuard guard(lock_);
  return userCount_ != 0 || (request.allChildKinds && otherUserCount_ != 0);
}

bool UISession::AnyReadyEligible(const UIActionData& request, bool openAndAllowed) {
  for (IOChannel* channel : channels_) {
    if (channel->GetState() != IOChannel::kReady) continue;
    if (openAndAllowed && (channel->IsClosed() || channel->launchRefused.load())) continue;
    if (ChannelEligible(channel, request.allChildKinds, request.targetUsers.AsUText())) return true;
  }
  return false;
}

void UISession::HandBack(std::unique_ptr<UIActionData> request) { Post(UIActionQueue::Instance(), std::move(request)); }

void UISession::PostConstraint(UIActionData& request, std::uint8_t value) {
  request.constraintState = value;
  Post(UIActionQueue::Instance(), std::make_unique<UIChangeActionConstraintData>(request.id, value, request.actionKind));
}

void UISession::ReevaluateRequests() {
  for (auto it = actionRequests_.begin(); it != actionRequests_.end();) {
    UIActionData& request = **it;
    if (request.needsClient) {
      if (NoUsableClient(request)) {
        std::unique_ptr<UIActionData> back = std::move(*it);
        it = actionRequests_.erase(it);
        (back->actionKind != 0 ? back->accepted : back->declined) = true;
        HandBack(std::move(back));
        continue;
      }
    } else {
      const std::uint8_t value =
          request.trackClients && UsersOfKindsLoggedIn(request) && AnyReadyEligible(request, false) ? 217 : 4;
      if (value != request.constraintState) PostConstraint(request, value);
    }
    ++it;
  }
}


void UISession::DispatchActionRequest(UIDataHolder& message, std::int64_t now) {
  UIActionData& checked = UIDataCast<UIActionData>(*message);
  std::unique_ptr<UIActionData> request(&checked);
  message.release();

  if (request->presentUser) {
    if (AnyReadyEligible(*request, true)) {
      request->accepted = true;
      HandBack(std::move(request));
    } else {
      PostConstraint(*request, 4);
      actionRequests_.push_back(std::move(request));
    }
    return;
  }
  if (request->needsClient && NoUsableClient(*request)) {
    (request->actionKind != 0 ? request->accepted : request->declined) = true;
    HandBack(std::move(request));
    return;
  }
  // A deadline relative to the moment of presenting becomes a time once, so that a client that
  // comes later shows the same one.
  if (request->deadlineSeconds > 0 && (!request->deadline.IsValid() || request->deadline.ToMicroseconds() == 0)) {
    const ZoneOffset zone = LocalTimeZoneOffset();
    request->deadline = DateTime::FromMicroseconds(
        now - zone.microseconds + static_cast<std::int64_t>(request->deadlineSeconds) * 1'000'000, zone);
  }
  try {
    const std::int64_t limit =
        request->runAt != 0 ? request->runAt : now + static_cast<std::int64_t>(request->answerTimeout) * 1'000'000;
    if (limit < earliestRunAt_) earliestRunAt_ = limit;
    const ClientToUI::Document document = ClientToUI::BuildActionRequest(ActionRequestRecordFor(*request));
    bool refusedSeen = false;
    const bool delivered =
        Broadcast(document.AsUText(), request->targetUsers.AsUText(), request->allChildKinds, refusedSeen);
    if (delivered || !request->needsClient || CountWaitingChannels(0) != 0 ||
        (request->allChildKinds && CountWaitingChannels(1) != 0)) {
      if (request->runAt == 0 && (delivered || refusedSeen)) {
        request->runAt = limit;
        Post(UIActionQueue::Instance(), std::make_unique<UISetRunAtTimeData>(limit, request->id));
      }
      PostConstraint(*request, delivered ? 217 : 4);
      actionRequests_.push_back(std::move(request));
    } else {
      request->declined = true;
      HandBack(std::move(request));
    }
  } catch (const std::exception&) {
    // The action engine learns that the request could not be delivered.
    request->failure = 2;
    HandBack(std::move(request));
  }
}

void UISession::CheckHeldRequests(std::int64_t now) {
  if (now < earliestRunAt_) return;
  earliestRunAt_ = std::numeric_limits<std::int64_t>::max();
  for (auto it = actionRequests_.begin(); it != actionRequests_.end();) {
    UIActionData& request = **it;
    if (request.trackClients && request.holdForClient && UsersOfKindsLoggedIn(request) &&
        !AnyReadyEligible(request, true)) {
      if (request.runAt > now) {
        if (request.runAt < earliestRunAt_) earliestRunAt_ = request.runAt;
      } else {
        std::unique_ptr<UIActionData> back = std::move(*it);
        it = actionRequests_.erase(it);
        (back->actionKind != 0 ? back->accepted : back->declined) = true;
        HandBack(std::move(back));
        continue;
      }
    }
    ++it;
  }
}

void UISession::RecomputeHoldCheck() {
  earliestRunAt_ = std::numeric_limits<std::int64_t>::max();
  for (const auto& request : actionRequests_) {
    if (request->trackClients && request->holdForClient && UsersOfKindsLoggedIn(*request) &&
        !AnyReadyEligible(*request, true) && request->runAt < earliestRunAt_) {
      earliestRunAt_ = request->runAt;
    }
  }
}
