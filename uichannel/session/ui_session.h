// UISession: the agent's side of the UI clients. One process-wide object and one thread: the
// thread keeps a channel per logged-in user session, launches the client in it and relaunches
// it on a fixed schedule, reports logins, logoffs and crashes to the action engine, and polls
// the listen port for relay commands, which it hands to the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "actions/action_history_db.h"
#include "actions/user_settings_db.h"
#include "agent/core/service_run_state.h"
#include "agent/net/command_pacing.h"
#include "agent/net/listener_ports.h"
#include "inspectors/agent/user_session_list.h"
#include "platform/files/file_location.h"
#include "platform/threads/reentrant_mutex.h"
#include "uichannel/messages/ui_message_queue.h"
#include "uichannel/transport/client_to_ui.h"
#include "uichannel/transport/io_channel.h"
#include "uichannel/transport/ui_client_records.h"

class UdpListener;
class XMLElement;

// What the session is opened with, read from the agent's settings at start-up.
struct UISessionConfig {
  FileLocation clientProgram;
  FileLocation uiCacheFolder;
  FileLocation sessionFolder;
  FileLocation actionHistoryLocation;
  FileLocation userSettingsLocation;
  UIText clientArgument;
  bool historyEnabled = false;
  UISettings uiSettings;
  UIText enableModeText{"All"};
  UIText holdModeText{"failed"};
  bool bypassOfferTranscoding = false;
  // The UI cache could not be prepared: no client is launched and no offer page written.
  bool clientsOff = false;
  // The run function's record of the running action; none answers every progress request Ready.
  ServiceRunState* activeAction = nullptr;
};

// What the agent is doing about an action, as a client's progress page shows it.
enum class UIActionBusyState : std::uint32_t { Ready = 0, Busy = 1, RunningThisAction = 2 };

// The parts of the world the session thread reaches; each default is the agent's own.
struct UISessionEnvironment {
  // The agent's stop flag.
  std::function<bool()> stopRequested;
  // Set by the stop: the thread then sleeps through quiet times and a stop still wakes it at
  // once. The agent's own when `stopRequested` is the agent's; without one the thread never
  // sleeps longer than a pass.
  Event* stopEvent = nullptr;
  // Local wall-clock microseconds.
  LocalMicrosecondsClock clock = nullptr;
  UserSessionList* users = nullptr;
  // Starts the client in the channel (IOChannel::Launch).
  std::function<IOChannelStatus(IOChannel&, UText user, const FileLocation& program, UText argument,
                                std::uint32_t launchMode)>
      launch;
  // Relay command 26's datagram, sent through the persistent connection's socket.
  std::function<void(UText address, const std::uint8_t* bytes, std::size_t length)> sendUdp;
  // Relay command 28: the persistent connection reconnects.
  std::function<void()> reopenPersistentConnection;
  // Relay command 29: a peer's command for the peer-sharing manager.
  std::function<void(UText sender, std::uint32_t kind, UText payload)> peerCommand;
  PersistentConnectionLink* connection = nullptr;
  PeerGroupMembership* peers = nullptr;
  // The listen port the thread opens before its first pass; none when absent.
  std::optional<std::uint16_t> listenPort;
  // Between passes; 100 ms normally (1000 ms in power save).
  std::int64_t passMilliseconds = 100;
  bool startThread = true;
};

enum class UILaunchMode : std::uint32_t { All = 0, Local = 1, None = 2 };
enum class UIHoldMode : std::uint32_t { None = 0, Failed = 1, All = 2 };
UILaunchMode ParseUILaunchMode(UText text);
UIHoldMode ParseUIHoldMode(UText text);

// A progress text's action state: the part after its first ":", less one blank right after
// it; empty without a ":".
std::string StateAfterColon(const std::string& state);

// A message box kept for the clients that start later, until it is removed or expires.
struct PendingMessageRequest {
  ClientToUI::MessageRecord record;
  UIText targetUsers;
  bool allChildKinds = false;
  // Local wall-clock microseconds; none without a time-out.
  std::optional<std::int64_t> expiry;
};

class UISession : public ListenerSession {
 public:
  // The session, or null.
  static UISession* Current();
  // Makes the session when there is none.
  static void Open(const UISessionConfig& config, UISessionEnvironment environment = {});
  // Waits up to 6 s for the thread to end; then destroys the session. A thread still running
  // keeps its session alive to the end of the process.
  static void Close();

  static bool IsConnected();
  static bool IsReady();
  static bool IsAnyClientVisible();
  static bool LocaleEnabled();
  static void SetLocaleEnabled(bool enabled);
  static void Log(UText text, bool debug);

  // ListenerSession.
  // Datagram commands go through the spacing; the relay's stream is taken as it comes.
  void PostCommand(const ListenerCommand& command) override;
  void Log(UText text, ListenerLogKind kind) override { Log(text, kind == ListenerLogKind::Debug); }

  // Session thread.
  void HandleRelayCommand(const ListenerCommand& command);
  void ManageChannels(std::int64_t now);
  void CloseAllChannels();
  // Between passes: the pass pause, or while nothing runs on a timer until the next thing due
  // (the user scan, a held request's time); a readable socket, a wake or the stop ends it.
  void WaitForNextPass(const UdpListener& listener, std::int64_t pause, std::int64_t now);

  UILaunchMode LaunchMode() const { return launchMode_; }
  UIHoldMode HoldMode() const { return holdMode_; }
  std::uint32_t PowerSaveState() const { return powerSaveState_.load(); }
  void SetPowerSaveState(std::uint32_t state) { powerSaveState_.store(state); }
  bool HasActionHistory() const { return actionHistory_.has_value(); }
  bool HasUserSettings() const { return userSettings_.has_value(); }
  // The port the thread listens on, 0 before it listens.
  std::uint16_t ListeningPort() const { return listeningPort_.load(); }
  bool ThreadFinished() const { return threadFinished_.load(); }
  const std::list<IOChannel*>& Channels() const { return channels_; }
  IOChannel* FindChannel(std::uint32_t tag) const;
  void NoteSettingsChanged();

  // Who may receive a message, and the sends.
  static bool ChannelEligible(IOChannel* channel, bool allChildKinds, UText targetUsers);
  static bool ChannelMatchesUsers(IOChannel& channel, UText targetUsers);
  static bool SendToChannel(UText text, IOChannel& channel);
  bool Broadcast(UText text, UText targetUsers, bool allChildKinds, bool& refusedSeen, IOChannel* except = nullptr);
  std::uint32_t CountUsableChannels(std::uint8_t kind);
  std::uint32_t CountWaitingChannels(std::uint8_t kind);

  // Action requests: delivered to the clients, kept while they wait, handed back to the action
  // engine (the UI-to-agent queue) when no client will show them.
  void DispatchActionRequest(UIDataHolder& message, std::int64_t now);
  void CheckHeldRequests(std::int64_t now);
  void RecomputeHoldCheck();
  const std::list<std::unique_ptr<UIActionData>>& ActionRequests() const { return actionRequests_; }
  std::int64_t EarliestRunAt() const { return earliestRunAt_; }

  // The clients' messages, taken from the incoming queue once per pass.
  void HandleIncomingMessages(std::int64_t now);
  void HandleClientMessage(const TaggedText& message, std::int64_t now);
  TaggedTextQueue& Incoming() { return incoming_; }

  // The agent-to-UI queue, emptied once per pass: each message becomes one document for the
  // clients that may receive it, and the kept state follows it.
  void SendQueuedUIData(UdpListener& listener, std::int64_t now);
  void SendQueuedMessage(UIDataHolder& message, UdpListener& listener, std::int64_t now);
  // Brings announced clients up to date and marks them ready; accepts present-user requests.
  void ServeClients(std::int64_t now);
  void InitializeClient(IOChannel& channel, std::int64_t now);
  void SendPendingMessageRequests(IOChannel& channel, std::int64_t now);
  static void CloseChannel(IOChannel& channel);

  // Offers the clients may answer (filled as they are announced).
  void AddOffer(std::unique_ptr<UIOfferData> offer) { offers_.push_back(std::move(offer)); }
  const std::list<std::unique_ptr<UIOfferData>>& Offers() const { return offers_; }
  UIActionProgressData* FindProgressEntry(std::uint64_t id) const;
  const std::list<std::unique_ptr<UIActionProgressData>>& ProgressEntries() const { return progressEntries_; }
  const std::list<std::unique_ptr<UIActionScriptData>>& ActionScripts() const { return actionScripts_; }
  const UIStartQuietModeData* QuietMode() const { return quietMode_.get(); }
  const std::map<std::uint64_t, PendingMessageRequest>& PendingMessageRequests() const {
    return pendingMessageRequests_;
  }
  void UpdateOfferActionState(std::uint64_t id, const std::string& text);
  UIOfferData* FindOffer(std::uint64_t id) const;
  UIActionData* FindActionRequest(std::uint64_t id) const;
  // Unlinked, not destroyed; removing an offer also deletes its page.
  std::unique_ptr<UIOfferData> RemoveOffer(std::uint64_t id);
  std::unique_ptr<UIActionData> RemoveActionRequest(std::uint64_t id);
  // Removed and destroyed: the offer with its page, else a kept action script of the id, else
  // the id's rows of the action history.
  void DestroyOffer(std::uint64_t id);
  void RemoveProgressEntry(std::uint64_t id);
  FileLocation OfferPagePath(std::uint64_t offerId) const;
  void BroadcastRemoveRequest(std::uint64_t id);
  void SendActionProgress(std::uint64_t id, IOChannel& channel);
  // Ready while the agent runs nothing, RunningThisAction while it runs this one, else Busy.
  UIActionBusyState BusyState(std::uint64_t id) const;
  void NoteChildUIActivity();
  void WakeFromDeepPowerSave();
  const UISettings& Settings() const { return config_.uiSettings; }
  const FileLocation& ClientProgram() const { return config_.clientProgram; }

  // Leaves the offer's row alone and answers not hidden without a history handle.
  void GetOfferUserState(std::uint64_t offerId, UText userName, bool& isNew, bool& hidden);

  UISession(const UISessionConfig& config, UISessionEnvironment environment);
  ~UISession() override;
  UISession(const UISession&) = delete;
  UISession& operator=(const UISession&) = delete;

 private:
  void ThreadMain();
  void Loop();
  std::int64_t Now() const { return environment_.clock(); }
  void LaunchChannel(IOChannel& channel, UText userName);
  void ReportClosedChannel(IOChannel& channel);
  void ReportChannelRemoved(IOChannel& channel);
  void RemoveChannel(std::list<IOChannel*>::iterator& it, bool askClose);
  bool ShouldRelaunch(IOChannel& channel, std::int64_t now);
  void ReevaluateRequests();
  void HandleClientRequest(const XMLElement& request, std::uint32_t tag, std::int64_t now);
  void SendHistoryRange(IOChannel& channel, const HistoryTimeRange& range, const std::optional<std::string>& destination);
  bool UsersOfKindsLoggedIn(const UIActionData& request);
  bool AnyReadyEligible(const UIActionData& request, bool openAndAllowed);
  bool NoUsableClient(const UIActionData& request);
  void HandBack(std::unique_ptr<UIActionData> request);
  void PostConstraint(UIActionData& request, std::uint8_t value);
  void BroadcastToAll(UText document);
  void SendOffer(UIOfferData& offer, IOChannel& channel, bool toAll);
  void SetRunAtWhenUnset(UIActionData& request, std::int64_t now);
  const std::vector<SupportFile>& SupportFiles();

  UISessionConfig config_;
  UISessionEnvironment environment_;
  ReentrantMutex lock_;
  bool settingsChanged_ = false;
  std::atomic<bool> anyClientVisible_{false};
  std::atomic<bool> localeEnable_{false};
  TaggedTextQueue incoming_;
  std::list<IOChannel*> channels_;
  UILaunchMode launchMode_ = UILaunchMode::All;
  UIHoldMode holdMode_ = UIHoldMode::Failed;
  std::uint32_t userCount_ = 0;
  std::uint32_t otherUserCount_ = 0;
  std::atomic<std::uint32_t> powerSaveState_{0};
  std::atomic<bool> threadFinished_{false};
  std::atomic<std::uint16_t> listeningPort_{0};
  std::unique_ptr<IOManActionHistoryLogger> historyLogger_;
  std::optional<ActionHistoryDB> actionHistory_;
  std::optional<UserSettingsDB> userSettings_;
  std::list<std::unique_ptr<UIActionData>> actionRequests_;
  std::list<std::unique_ptr<UIOfferData>> offers_;
  std::list<std::unique_ptr<UIActionProgressData>> progressEntries_;
  std::list<std::unique_ptr<UIActionScriptData>> actionScripts_;
  std::unique_ptr<UIStartQuietModeData> quietMode_;
  // Read at the first client start; the cache folder is filled before the session opens.
  std::optional<std::vector<SupportFile>> supportFiles_;
  std::map<std::uint64_t, PendingMessageRequest> pendingMessageRequests_;
  std::int64_t earliestRunAt_ = std::numeric_limits<std::int64_t>::max();
  std::int64_t lastPass_ = 0;
  std::int64_t lastUserScan_ = 0;
  // Datagrams from the relay's address and from every other host are spaced apart: a flood
  // from the network fills only its own room.
  DatagramCommandPacing relayDatagrams_{[this](const ListenerCommand& command) { HandleRelayCommand(command); }};
  DatagramCommandPacing networkDatagrams_{[this](const ListenerCommand& command) { HandleRelayCommand(command); }};
};
