// Ombrel's decisions: the file table and the action table, the eligibility phase in which the
// agents that need a file elect the one that fetches it from the relay (priority first, then
// the lower client id), its time-outs, and the handlers of peer messages and relay answers.
// Every table access holds the manager's lock; messages go out after it is released, except
// the replies sent from inside a handler.
#include <exception>
#include <string>
#include <vector>

#include "agent/peers/ombrel.h"
#include "platform/files/file_status.h"

namespace {

bool IsRegularFile(const FileLocation& location) {
  FileStatus status;
  return FileStatus::LStat(status, location) == 0 && status.ShowsRegularFile();
}

}  // namespace

void Ombrel::RegisterActionDownload(std::uint64_t actionId) {
  ScopedRecursiveLock hold(lock_);
  actionTable_.try_emplace(actionId);
}

std::uint32_t Ombrel::GetActionDownloadState(std::uint64_t actionId) {
  ScopedRecursiveLock hold(lock_);
  const auto found = actionTable_.find(actionId);
  return found == actionTable_.end() ? 0 : found->second.state;
}

void Ombrel::SetActionDownloadState(std::uint64_t actionId, std::uint32_t state) {
  ScopedRecursiveLock hold(lock_);
  const auto found = actionTable_.find(actionId);
  if (found != actionTable_.end()) found->second.state = state;
}

std::uint32_t Ombrel::GetActionFileCount(std::uint64_t actionId) {
  ScopedRecursiveLock hold(lock_);
  const auto found = actionTable_.find(actionId);
  return found == actionTable_.end() ? 0
                                     : static_cast<std::uint32_t>(found->second.registered + found->second.unshareable);
}

void Ombrel::CountUnshareableFile(std::uint64_t actionId) {
  ScopedRecursiveLock hold(lock_);
  const auto found = actionTable_.find(actionId);
  if (found != actionTable_.end()) ++found->second.unshareable;
}

std::vector<std::string> Ombrel::CollectActionFileHashes(std::uint64_t actionId, bool all) {
  ScopedRecursiveLock hold(lock_);
  std::vector<std::string> hashes;
  const auto found = actionTable_.find(actionId);
  if (found == actionTable_.end()) return hashes;
  for (const std::string& hash : found->second.hashes) {
    const auto entry = fileTable_.find(hash);
    if (entry != fileTable_.end() && (all || entry->second.state == 4)) hashes.push_back(hash);
  }
  return hashes;
}

void Ombrel::ReleaseActionFiles(std::uint64_t actionId, const OmbrelActionDownload& action) {
  for (const std::string& hash : action.hashes) {
    const auto entry = fileTable_.find(hash);
    if (entry == fileTable_.end()) continue;
    entry->second.RemoveActionId(actionId);
    if (!entry->second.HasActionIds()) fileTable_.erase(entry);
  }
}

void Ombrel::ClearActionFiles(std::uint64_t actionId) {
  ScopedRecursiveLock hold(lock_);
  const auto found = actionTable_.find(actionId);
  if (found == actionTable_.end()) return;
  ReleaseActionFiles(actionId, found->second);
  found->second.hashes.clear();
  found->second.registered = 0;
  found->second.unshareable = 0;
}

std::optional<OmbrelFileEntry> Ombrel::FileEntry(const std::string& hash) {
  ScopedRecursiveLock hold(lock_);
  const auto found = fileTable_.find(hash);
  if (found == fileTable_.end()) return std::nullopt;
  return found->second;
}

void Ombrel::AskForFile(const OmbrelFileEntry& entry, std::uint64_t actionId) {
  DebugLog(UText("Ombrel: Asking for file " + entry.hash));
  bool ask = false;
  bool zeroPriority = false;
  {
    ScopedRecursiveLock hold(lock_);
    const auto found = fileTable_.find(entry.hash);
    if (found == fileTable_.end()) {
      OmbrelFileEntry inserted = entry;
      inserted.state = 1;
      inserted.AddActionId(actionId);
      zeroPriority = AsksWithZeroPriority(inserted);
      fileTable_.emplace(entry.hash, inserted);
      ask = true;
    } else {
      found->second.AddActionId(actionId);
    }
    OmbrelActionDownload& action = actionTable_[actionId];
    action.hashes.insert(entry.hash);
    ++action.registered;
  }
  if (ask) SendMessage(UText(entry.hash), OmbrelRelayMessage::AskForFile, OmbrelRelayMessage::AskForFile, zeroPriority);
}

bool Ombrel::HasTimedOut(const OmbrelFileEntry& entry) {
  const std::uint32_t seconds = entry.state == 2 ? waitingRemoteTimeout_ : entry.state == 3 ? sendDownloadTimeout_
                                                                                            : responseTimeout_;
  if (Now() - entry.stateTime < static_cast<std::int64_t>(seconds) * 1'000'000) return false;
  const std::string time = std::to_string(seconds);
  if (entry.state == 2)
    DebugLog(UText("Ombrel: timeout reached while waiting for file availability on remote peer. Timeout is set to " +
                   time + " seconds."));
  else if (entry.state == 3)
    DebugLog(UText("Ombrel: timeout reached while downloading file. Timeout is set to " + time + " seconds."));
  else if (relayMode_)
    DebugLog(UText("Ombrel: timeout reached waiting for OmbrelDownloadCommand from relay during eligibility phase. "
                   "Timeout is set to " + time + " seconds."));
  else
    DebugLog(UText("Ombrel: timeout reached waiting for response from peers during eligibility phase. Timeout is "
                   "set to " + time + " seconds."));
  return true;
}

bool Ombrel::StepActionDownload(std::uint64_t actionId) {
  std::vector<std::pair<std::string, bool>> askAgain;
  bool settled = true;
  {
    ScopedRecursiveLock hold(lock_);
    const auto action = actionTable_.find(actionId);
    if (action == actionTable_.end()) return true;
    std::uint16_t downloaded = 0;
    std::uint16_t available = 0;
    for (const std::string& hash : action->second.hashes) {
      const auto found = fileTable_.find(hash);
      if (found == fileTable_.end()) continue;
      OmbrelFileEntry& entry = found->second;
      const auto change = [&](std::uint32_t state) {
        entry.state = state;
        entry.stateTime = Now();
      };
      switch (entry.state) {
        case 3: ++downloaded; break;
        case 4: ++available; break;
        case 2:
          if (relayMode_ && entry.availableOnRelay) {
            entry.availableOnRelay = false;
            change(3);
          } else if (HasTimedOut(entry)) {
            change(1);
            askAgain.push_back({hash, AsksWithZeroPriority(entry)});
          }
          break;
        case 1:
          if (relayMode_) {
            if (entry.availableOnRelay) {
              entry.availableOnRelay = false;
              change(3);
            } else if (HasTimedOut(entry)) {
              change(2);
            }
          } else if (HasTimedOut(entry)) {
            entry.availableOnRelay = false;
            change(3);
          }
          break;
        default: break;
      }
    }
    if (static_cast<std::uint16_t>(downloaded + available) != static_cast<std::uint16_t>(action->second.hashes.size())) {
      settled = false;
    } else {
      action->second.state = downloaded > 0 || action->second.unshareable > 0 ? 2 : 3;
    }
  }
  for (const auto& [hash, zeroPriority] : askAgain)
    SendMessage(UText(hash), OmbrelRelayMessage::AskForFile, OmbrelRelayMessage::AskForFile, zeroPriority);
  return settled;
}

std::uint32_t Ombrel::ReannounceDownloads(std::uint64_t actionId) {
  if (!enabled_ || relayMode_) return 0;
  std::vector<std::string> announce;
  {
    ScopedRecursiveLock hold(lock_);
    const auto action = actionTable_.find(actionId);
    if (action == actionTable_.end() || action->second.state != 2) return 0;
    for (const std::string& hash : action->second.hashes) {
      const auto found = fileTable_.find(hash);
      if (found == fileTable_.end() || found->second.state != 3 || !HasTimedOut(found->second)) continue;
      found->second.stateTime = Now();
      if (!AsksWithZeroPriority(found->second)) announce.push_back(hash);
    }
  }
  for (const std::string& hash : announce) SendMessage(UText(hash), 7, OmbrelRelayMessage::PeerDownloading, false);
  return static_cast<std::uint32_t>(announce.size());
}

void Ombrel::ReceivedDownloadRequest(const OmbrelRelayMessage& message, UText sender) {
  if (!message.valid) {
    DebugLog(UText("Ombrel: Failure reading the Peer message payload during ReceivedDownloadRequest processing."));
    return;
  }
  try {
    DebugLog(UText("Ombrel: Received peer request for file " + message.hash + " peer " +
                   std::to_string(message.clientId) + " with priority " + std::to_string(message.priority) + "."));
    if (!cacheFolder_.IsEmpty() && IsRegularFile(FileLocation::ChildNamed(cacheFolder_, UText(message.hash)))) {
      SendPeerMessageTo(sender, UText(message.hash), OmbrelRelayMessage::FileAvailable);
      return;
    }
    bool claim = false;
    {
      ScopedRecursiveLock hold(lock_);
      const auto found = fileTable_.find(message.hash);
      if (found == fileTable_.end()) return;
      OmbrelFileEntry& entry = found->second;
      const bool eligible = !AsksWithZeroPriority(entry);
      if (entry.state == 1) {
        const std::uint32_t own = eligible ? priority_ : 0;
        if (message.priority == 0) {
          DebugLog(UText("Ombrel: Requesting peer is in passive mode, ignoring request."));
          claim = eligible;
        } else if (passive_) {
          entry.state = 2;
          DebugLog(UText("Ombrel: This peer is in passive mode, just waiting for remote download."));
        } else if (own < message.priority) {
          entry.state = 2;
          DebugLog(UText("Ombrel: This peer has lower priority, just waiting for remote download."));
        } else if (own == message.priority && clientId_ > message.clientId) {
          entry.state = 2;
          DebugLog(UText("Ombrel: This peer has same priority, but higher id, just waiting for remote download."));
        } else {
          claim = eligible;
        }
      } else if (entry.state == 3) {
        claim = eligible;
      }
    }
    if (claim && !passive_) {
      SendPeerMessageTo(sender, UText(message.hash), OmbrelRelayMessage::PeerDownloading);
      DebugLog(UText("Ombrel: This peer is already downloading the file or has greater priority or has the same "
                     "priority and lower id, stop the remote download on client " +
                     std::to_string(message.clientId) + "."));
    }
  } catch (...) {
    DebugLog(UText("Ombrel: Failure processing the Peer ReceivedDownloadRequest message."));
  }
}

void Ombrel::ReceivedPeerDownloadingFile(const OmbrelRelayMessage& message) {
  if (!message.valid) {
    DebugLog(UText("Ombrel: Failure reading the Peer message payload during ReceivedPeerDownloadingFile processing."));
    return;
  }
  try {
    ScopedRecursiveLock hold(lock_);
    const auto found = fileTable_.find(message.hash);
    if (found == fileTable_.end()) return;
    OmbrelFileEntry& entry = found->second;
    if (entry.state == 1) entry.state = 2;
    if (entry.state == 2) entry.stateTime = Now();
    if (message.kind == 7)
      DebugLog(UText("Ombrel: File " + message.hash + " is being downloaded by peer " + std::to_string(message.clientId) +
                     " with priority " + std::to_string(message.priority) + "."));
    else
      DebugLog(UText("Ombrel: File " + message.hash + " is being downloaded by another peer."));
  } catch (...) {
    DebugLog(UText("Ombrel: Failure processing the Peer ReceivedPeerDownloadingFile message."));
  }
}

void Ombrel::ReceivedFileAvailableOnPeer(const OmbrelRelayMessage& message, UText sender) {
  if (!message.valid) {
    DebugLog(UText("Ombrel: Failure reading the Peer message payload during ReceivedFileAvailableOnPeer processing."));
    return;
  }
  try {
    ScopedRecursiveLock hold(lock_);
    const auto found = fileTable_.find(message.hash);
    if (found == fileTable_.end() || found->second.state == 3) return;
    OmbrelFileEntry& entry = found->second;
    std::vector<OmbrelRelayPeer> peers;
    if (message.kind == 7)
      peers.push_back({message.clientId, sender.ToStdString(), message.priority});
    else
      peers = message.peers;
    for (const OmbrelRelayPeer& peer : peers) {
      const IPAddress address = IPAddress::Parse(UText(peer.address));
      bool specified = false;
      for (std::uint8_t byte : address.address) specified = specified || byte != 0;
      if (!address.IsValid() || !specified || peer.clientId == clientId_ || peer.priority == 0) continue;
      if (!entry.AddCandidate(peer.clientId, UText(peer.address), peer.priority)) continue;
      entry.state = 4;
      entry.stateTime = Now();
      DebugLog(UText("Ombrel: File " + message.hash + " is available on peer " + std::to_string(peer.clientId) +
                     " with priority " + std::to_string(peer.priority) + "."));
    }
  } catch (...) {
    DebugLog(UText("Ombrel: Failure processing the Peer ReceivedFileAvailableOnPeer message."));
  }
}

void Ombrel::ReceivedDownloadFromRelay(const OmbrelRelayMessage& message) {
  if (!message.valid) {
    DebugLog(UText("Ombrel: Failure reading the Peer message payload during ReceivedDownloadFromRelay processing."));
    return;
  }
  try {
    ScopedRecursiveLock hold(lock_);
    const auto found = fileTable_.find(message.hash);
    if (found == fileTable_.end()) return;
    found->second.availableOnRelay = true;
    DebugLog(UText("Ombrel: File " + message.hash + " is available on relay."));
  } catch (...) {
    DebugLog(UText("Ombrel: Failure processing the Peer ReceivedDownloadFromRelay message."));
  }
}

void Ombrel::OnDownloadCommand(UText hash) {
  const std::string text = hash.ToStdString();
  Log(UText("OmbrelDownloadCommand received (hash=" + text + ")"));
  ScopedRecursiveLock hold(lock_);
  const auto found = fileTable_.find(text);
  if (found == fileTable_.end()) return;
  if (found->second.state == 1 || found->second.state == 2)
    SendMessage(hash, OmbrelRelayMessage::AskForFile, 0, false);
  else
    Log(UText("Ignoring OmbrelDownloadCommand for file " + text +
              ": download source already known or file already downloaded."));
}
