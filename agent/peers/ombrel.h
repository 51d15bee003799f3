// Ombrel: the agent's sharing of downloaded files with the agents of its subnet. This is the
// one process-wide manager (TheOmbrel): its configuration from the client settings, the
// interface and subnet it talks on, peer mode or relay mode, its two logs, and the file table
// of the files it shares. What lies above it (the download manager's folders, whether a relay
// service runs here) comes in through OmbrelHooks, which the agent core fills at start-up.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agent/peers/ombrel_file_entry.h"
#include "agent/peers/ombrel_relay_message.h"
#include "agent/peers/ombrel_relay_sender.h"
#include "data/net/subnet.h"
#include "data/sharing/recursive_mutex.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_location.h"
#include "platform/net/ip_address.h"
#include "platform/text_range.h"

class SlotCensus;

class UIMessageQueue;

struct OmbrelHooks {
  // The main server's gather service, a relay or the Pontrel service runs on this computer (no).
  bool (*hostsRelayService)() = nullptr;
  // The download manager's download folder, where the relay exchange keeps its message files
  // (the storage folder's "__Download").
  FileLocation (*downloadFolder)() = nullptr;
  // The peer cache, which the agent's server offers to peers (the storage folder's "__PeerCache").
  FileLocation (*peerCacheFolder)() = nullptr;
  // Test seam: where other threads' log lines go; null is the UI message queue.
  UIMessageQueue* logQueue = nullptr;
  // The main thread's wait within the agent's CPU budget (a plain sleep).
  void (*cpuBudgetWait)(std::uint32_t milliseconds) = nullptr;
};

// The file table's answers to peer messages (the election and the peer downloads); an unset
// one ignores its kind. Called on the UI session thread with the sender's address text.
struct OmbrelPeerHandlers {
  std::function<void(const OmbrelRelayMessage& message, UText sender)> downloadRequest;  // kind 1
  std::function<void(const OmbrelRelayMessage& message)> peerDownloading;                // kind 3
  std::function<void(const OmbrelRelayMessage& message, UText sender)> fileAvailable;    // kind 4
};

// A peer datagram or its payload cannot be read.
struct UDPMessageException : DebuggableException {};

// The payload "{hash},{priority},{clientId},{deploymentId}," as a record of kind 7 (from a
// peer); invalid (valid clear, all empty) when the first three fields cannot be read.
OmbrelRelayMessage ParsePeerPayload(UText payload);
// A hash text that may name a cache file: hexadecimal digits only, as download items carry.
bool IsHexHashText(UText hash);

// The relay's text split into host and port: "[v6]:port" and "host:port", split at the last colon.
struct OmbrelRelayAddress {
  std::string host;
  std::uint32_t port = 0;
};

// One action that takes part in peer sharing.
struct OmbrelActionDownload {
  // 1 eligibility, 2 decided with own downloads or unshareable items, 3 all on peers,
  // 4 reset after a failure, 5 fell back to the relay, 6 the peer download failed.
  std::uint32_t state = 1;
  std::set<std::string> hashes;
  // Files asked for, a hash the action names twice counted twice, so that the count matches
  // the action's download list.
  std::uint16_t registered = 0;
  std::uint16_t unshareable = 0;
  std::uint16_t peerAttempts = 0;
};

// What a download job asks of Ombrel: a peer's URL for a file, and the report that a peer failed.
class OmbrelDownloadConfiguration {
 public:
  virtual ~OmbrelDownloadConfiguration() = default;
  virtual bool GetDownloadURL(UText hash, std::string& url) = 0;
  virtual void ReportFailedPeer(UText peerUrl, UText hash) = 0;
};

// The manager's own configuration object; both operations go to TheOmbrel().
class OmbrelDownloadConfigFiles final : public OmbrelDownloadConfiguration {
 public:
  bool GetDownloadURL(UText hash, std::string& url) override;
  void ReportFailedPeer(UText peerUrl, UText hash) override;
};

class Ombrel {
 public:
  Ombrel();
  Ombrel(const Ombrel&) = delete;
  Ombrel& operator=(const Ombrel&) = delete;

  static OmbrelHooks& Hooks();

  // Start-up: enabled from "_TVKClient_Ombrel_Enabled", off where a relay service runs.
  void Configure();
  // Start-up after the first registration, when enabled: every setting, the relay sender in
  // relay mode, the deployment id of the action-site masthead, the debug log, the broadcast list.
  void ConfigurePeerGroup();
  // The service loop after a settings change: the settings that may change while running.
  void RefreshSettings();
  void SetDeploymentId(std::uint32_t id) { deploymentId_ = id; }
  // The interface whose address is `addressText` (the agent's end of its relay connection).
  void SelectInterface(UText addressText);
  // Written by the listener configuration: no message goes out and no group is joined while off.
  void SetListenerEnabled(bool enabled) { listenerEnabled_ = enabled; }
  bool IsActive() const { return enabled_ && !passive_; }

  // The agent's log on the main thread, the log queue on others; then the debug log.
  void Log(UText text);
  void DebugLog(UText text);

  // The current relay's "host:port"; false with the logged reason when it is not usable.
  bool ParseRelayAddress(UText relayText, OmbrelRelayAddress& address);
  void BuildBroadcastList();
  // An answer of the relay; relay-mode answers of the file table's kinds are acted on by the
  // peer-download part, here they are logged.
  void OnRelayMessage(const OmbrelRelayMessage& answer, UText sentText);

  // Peer messages (ombrel_peer_messages.cpp).
  std::string BuildPayload(UText hash, std::uint32_t priority) const;
  std::string BuildOwnPayload(UText hash) const { return BuildPayload(hash, passive_ ? 0 : priority_); }
  std::string BuildPassivePayload(UText hash) const { return BuildPayload(hash, 0); }
  // "TVKOM", a random id, code 29, the two lengths, the kind text, the payload, "DONE".
  std::string BuildPeerDatagram(UText hash, std::uint32_t kind, bool zeroPriority) const;
  void SendMessage(UText hash, std::uint32_t relayKind, std::uint32_t peerKind, bool zeroPriority);
  void SendPeerMessage(UText hash, std::uint32_t kind, bool zeroPriority);
  void SendPeerMessageTo(UText address, UText hash, std::uint32_t kind);
  void SendRelayMessage(UText hash, std::uint32_t kind, bool zeroPriority);
  void AnnounceCachedFiles();
  // Spaces group messages 100 ms, 50 ms, then the interval; a minute of silence starts again.
  void PaceGroupMessage();
  void HandlePeerCommand(UText sender, std::uint32_t kind, UText payload);
  // Only senders on the link: inside the selected subnet or IPv6 link-local; any without one.
  bool IsOnLink(const IPAddress& sender) const;
  void JoinMulticastGroup(int descriptor);
  void LeaveMulticastGroup(int descriptor);
  void SetPeerHandlers(OmbrelPeerHandlers handlers) { peerHandlers_ = std::move(handlers); }
  // Tests: the clock of the pacing (local microseconds) and its sleep.
  using Clock = std::int64_t (*)();
  using Sleep = void (*)(std::uint32_t milliseconds);
  void SetPacingClock(Clock clock, Sleep sleep) {
    clock_ = clock;
    sleep_ = sleep;
  }

  // The file and action tables and the election (ombrel_tables.cpp); each takes the lock.
  void RegisterActionDownload(std::uint64_t actionId);
  std::uint32_t GetActionDownloadState(std::uint64_t actionId);
  void SetActionDownloadState(std::uint64_t actionId, std::uint32_t state);
  std::uint32_t GetActionFileCount(std::uint64_t actionId);
  void CountUnshareableFile(std::uint64_t actionId);
  std::vector<std::string> CollectActionFileHashes(std::uint64_t actionId, bool all);
  void ClearActionFiles(std::uint64_t actionId);
  void AskForFile(const OmbrelFileEntry& entry, std::uint64_t actionId);
  bool StepActionDownload(std::uint64_t actionId);
  std::uint32_t ReannounceDownloads(std::uint64_t actionId);
  bool HasTimedOut(const OmbrelFileEntry& entry);
  void ReceivedDownloadRequest(const OmbrelRelayMessage& message, UText sender);
  void ReceivedPeerDownloadingFile(const OmbrelRelayMessage& message);
  void ReceivedFileAvailableOnPeer(const OmbrelRelayMessage& message, UText sender);
  void ReceivedDownloadFromRelay(const OmbrelRelayMessage& message);
  void OnDownloadCommand(UText hash);
  // Peer downloads and the fall-back to the relay (ombrel_peer_downloads.cpp).
  // "https://{address}:{port}/{hash}" of a peer holding the file, chosen by priority.
  bool BuildPeerDownloadURL(UText hash, std::string& url);
  void OnPeerDownloadFailed(UText peerUrl, UText hash);
  void AnnounceFileAvailable(UText hash);
  void ReportFileNotAvailable(UText hash);
  bool IsActionDownloadPending(std::uint64_t actionId);
  bool IsActionDownloadNotState1(std::uint64_t actionId);
  bool IsActionDownloadInProgress(std::uint64_t actionId);
  bool CheckActionDownloads(std::uint64_t actionId);
  bool TryIncrementActionDownloadCount(std::uint64_t actionId);
  bool MarkPeerDownloadFailed(std::uint64_t actionId);
  void LogFallbackToRelay(std::uint64_t actionId);
  void ResetAction(std::uint64_t actionId);
  void ResetActionDownloads(std::uint64_t actionId);
  void RemoveAction(std::uint64_t actionId);
  OmbrelDownloadConfiguration& DownloadConfiguration() { return downloadConfiguration_; }

  // A copy of the file's entry, when there is one.
  std::optional<OmbrelFileEntry> FileEntry(const std::string& hash);

  OmbrelClientHTTPRequestSender& RelaySender() { return relaySender_; }
  RecursiveMutex& Lock() { return lock_; }
  std::map<std::string, OmbrelFileEntry>& FileTable() { return fileTable_; }

  // The configuration as read (tests and the other Ombrel parts).
  bool Enabled() const { return enabled_; }
  bool Passive() const { return passive_; }
  bool UseBroadcast() const { return useBroadcast_; }
  bool ListenerEnabled() const { return listenerEnabled_; }
  bool RelayMode() const { return relayMode_; }
  std::uint32_t Priority() const { return priority_; }
  std::uint64_t ClientId() const { return clientId_; }
  std::uint32_t DeploymentId() const { return deploymentId_; }
  std::uint16_t PeerPort() const { return peerPort_; }
  std::uint32_t IpMode() const { return ipMode_; }
  const std::string& RelayHost() const { return relayAddress_; }
  std::uint32_t RelayPort() const { return relayPort_; }
  std::uint32_t RetryLimit() const { return retryLimit_; }
  std::uint32_t InterfaceIndex() const { return interfaceIndex_; }
  const IPAddress& InterfaceAddress() const { return interfaceAddress_; }
  const std::optional<Subnet>& InterfaceSubnet() const { return subnet_; }
  const std::vector<IPAddress>& BroadcastAddresses() const { return broadcastAddresses_; }
  std::uint32_t MulticastIntervalMs() const { return multicastIntervalMs_; }
  std::uint32_t ResponseTimeout() const { return responseTimeout_; }
  const std::string& ExcludedSubnets() const { return excludedSubnets_; }
  std::uint32_t WaitingRemoteTimeout() const { return waitingRemoteTimeout_; }
  std::uint32_t SendDownloadTimeout() const { return sendDownloadTimeout_; }
  const FileLocation& CacheFolder() const { return cacheFolder_; }
  bool NoSpaceAware() const { return noSpaceAware_; }

 private:
  void ReadRefreshableSettings();
  void ConfigureRelayMode();
  void ReadDeploymentId();
  void LogConfiguration();

  RecursiveMutex lock_;
  std::atomic<bool> enabled_{false};
  std::atomic<bool> passive_{false};
  bool useBroadcast_ = false;
  std::atomic<bool> listenerEnabled_{false};
  std::atomic<bool> relayMode_{false};
  std::uint32_t priority_ = 5;
  std::uint64_t clientId_ = 0;
  std::atomic<std::uint32_t> deploymentId_{0};
  std::uint16_t peerPort_ = 52311;
  std::uint32_t ipMode_ = 0;
  std::string relayAddress_;
  std::uint32_t relayPort_ = 52311;
  std::string relayPath_ = "file-request-tracker";
  std::uint32_t retryLimit_ = 6;
  std::uint32_t interfaceIndex_ = 0;
  IPAddress interfaceAddress_;
  std::optional<Subnet> subnet_;
  std::vector<IPAddress> broadcastAddresses_;
  std::uint32_t multicastIntervalMs_ = 1;
  std::uint32_t responseTimeout_ = 30;
  std::string excludedSubnets_;
  std::uint32_t waitingRemoteTimeout_ = 300;
  std::uint32_t sendDownloadTimeout_ = 120;
  FileLocation cacheFolder_;
  std::map<std::string, OmbrelFileEntry> fileTable_;
  std::map<std::uint64_t, OmbrelActionDownload> actionTable_;
  bool noSpaceAware_ = false;
  OmbrelClientHTTPRequestSender relaySender_;
  std::uint32_t groupMessageCount_ = 0;
  std::int64_t lastGroupMessageTime_ = 0;
  Clock clock_ = nullptr;
  Sleep sleep_ = nullptr;
  OmbrelPeerHandlers peerHandlers_;
  OmbrelDownloadConfigFiles downloadConfiguration_;

  void SendMulticast(const std::string& datagram);
  void SendBroadcast(const std::string& datagram);
  void SendToPeer(UText address, const std::string& datagram);
  std::int64_t Now() const;
  // Under the lock: the action's files lose it, and those no other action wants leave the table.
  void ReleaseActionFiles(std::uint64_t actionId, const OmbrelActionDownload& action);
  bool AsksWithZeroPriority(const OmbrelFileEntry& entry) const { return noSpaceAware_ && !entry.cacheable; }
};

Ombrel& TheOmbrel();

// Fills the control manager's hook for the download command (code 30) with TheOmbrel().
void InstallOmbrelCommandHook();
// The table's members, each by name with whether it is filled.
void CensusOfOmbrelHooks(SlotCensus& census);
