// Ombrel's peer downloads: the URL of a peer that holds a file, the report of a peer that
// failed, the announcement of files this agent now holds, and the answers the action manager
// uses to go on, retry or fall back to the relay.
#include <exception>
#include <string>

#include "agent/peers/ombrel.h"
#include "data/url/url_info.h"

bool OmbrelDownloadConfigFiles::GetDownloadURL(UText hash, std::string& url) {
  return TheOmbrel().BuildPeerDownloadURL(hash, url);
}

void OmbrelDownloadConfigFiles::ReportFailedPeer(UText peerUrl, UText hash) {
  TheOmbrel().OnPeerDownloadFailed(peerUrl, hash);
}

// Picks one of the file's candidates by weight, so repeated calls can name different peers. `url`
// is written only on success; on false it keeps what the caller had.
bool Ombrel::BuildPeerDownloadURL(UText hash, std::string& url) {
  if (hash.IsEmpty()) return false;
  // Works on a copy of the entry, so the pick and the formatting below need no hold on lock_.
  std::optional<OmbrelFileEntry> entry = FileEntry(hash.ToStdString());
  // State 4 is what AnnounceFileAvailable sets on an entry; in any other state no peer URL is
  // given.
  if (!entry || entry->state != 4) return false;
  const std::optional<OmbrelPeerCandidate> peer = entry->PickCandidate();
  if (!peer) return false;
  // True for fe80::/10: a first byte of 0xfe and a second from 0x80 to 0xbf, whose top two bits
  // are 10. Such an address means something only together with its interface.
  const bool linkLocal =
      peer->address.IsIPv6() && peer->address.address[0] == 0xfe && (peer->address.address[1] & 0xc0) == 0x80;
  std::string address = IPAddress::Format(peer->address, false, 2, 0, linkLocal).ToStdString();
  // An IPv6 host goes in brackets, its zone written as "%25" so the URL parses.
  if (peer->address.IsIPv6()) {
    // The zone's percent sign would otherwise be read as the start of an escape: "%eth0" becomes
    // "%25eth0".
    const std::size_t zone = address.find('%');
    if (zone != std::string::npos) address.replace(zone, 1, "%25");
    address = "[" + address + "]";
  }
  const std::string text = "https://" + address + ":" + std::to_string(peerPort_) + "/" + hash.ToStdString();
  Log(UText("Ombrel: Download peer URL " + text));
  try {
    // Built only to see whether the text parses; an exception here means there is no usable URL.
    URLInfo parsed{UText(text)};
    static_cast<void>(parsed);
  } catch (const std::exception&) {
    return false;
  }
  url = text;
  return true;
}

// Finds the failed peer by the host in its URL, tells the relay in relay mode, then drops the peer
// from the file's candidates. RemoveCandidate keeps a sole candidate, so that one can be picked
// again.
void Ombrel::OnPeerDownloadFailed(UText peerUrl, UText hash) {
  try {
    const URLInfo parsed(peerUrl);
    const std::string host = parsed.ConnectHost();
    ScopedRecursiveLock hold(lock_);
    const auto found = fileTable_.find(hash.ToStdString());
    if (found == fileTable_.end()) return;
    if (relayMode_) {
      // Looked up before RemoveCandidate below, since the message needs the id and priority kept
      // in the entry. It names the failed peer's client id, not this agent's.
      if (const std::optional<OmbrelPeerCandidate> peer = found->second.FindCandidate(UText(host))) {
        OmbrelRelayMessage message;
        message.valid = true;
        message.kind = OmbrelRelayMessage::FileNotAvailable;
        message.clientId = peer->clientId;
        message.priority = peer->priority;
        message.hash = hash.ToStdString();
        relaySender_.Send(message);
      }
    }
    found->second.RemoveCandidate(UText(host));
  } catch (...) {
    // A report that cannot be acted on changes nothing.
  }
}

void Ombrel::AnnounceFileAvailable(UText hash) {
  if (!enabled_ || hash.IsEmpty()) return;
  {
    // This hold ends before SendMessage, which may sleep in PaceGroupMessage.
    ScopedRecursiveLock hold(lock_);
    const auto found = fileTable_.find(hash.ToStdString());
    if (found != fileTable_.end()) found->second.state = 4;
  }
  SendMessage(hash, OmbrelRelayMessage::FileAvailable, OmbrelRelayMessage::FileAvailable, false);
}

void Ombrel::ReportFileNotAvailable(UText hash) {
  if (!relayMode_) return;
  // The peer kind is 0 because the relay mode tested above makes SendMessage use the relay kind
  // alone.
  SendMessage(hash, OmbrelRelayMessage::FileNotAvailable, 0, false);
}

bool Ombrel::IsActionDownloadPending(std::uint64_t actionId) {
  const std::uint32_t state = GetActionDownloadState(actionId);
  // States 4 and 5 are no longer pending here, though IsActionDownloadInProgress still counts
  // them.
  return enabled_ && state >= 1 && state <= 3;
}

bool Ombrel::IsActionDownloadNotState1(std::uint64_t actionId) {
  // With Ombrel disabled the answer is true, so a caller waiting for the action to leave state 1
  // is not held up.
  return !enabled_ || GetActionDownloadState(actionId) != 1;
}

bool Ombrel::IsActionDownloadInProgress(std::uint64_t actionId) {
  const std::uint32_t state = GetActionDownloadState(actionId);
  // State 6 is the failure set by MarkPeerDownloadFailed, and 0 is left out as well.
  return enabled_ && state != 0 && state != 6;
}

// True in states 0, 1 and 3. State 2 gives false but also announces the action's downloads again,
// so this call is more than a query.
bool Ombrel::CheckActionDownloads(std::uint64_t actionId) {
  if (!enabled_) return false;
  switch (GetActionDownloadState(actionId)) {
    case 0:
    case 1:
    case 3: return true;
    case 2: ReannounceDownloads(actionId); return false;
    default: return false;
  }
}

bool Ombrel::TryIncrementActionDownloadCount(std::uint64_t actionId) {
  if (!enabled_) return false;
  ScopedRecursiveLock hold(lock_);
  const auto found = actionTable_.find(actionId);
  // Tested before counting: with a limit of 3 and a count of 2, one more call succeeds and the
  // next is refused. An unknown action is refused too.
  if (found == actionTable_.end() || found->second.peerAttempts >= retryLimit_) return false;
  ++found->second.peerAttempts;
  return true;
}

bool Ombrel::MarkPeerDownloadFailed(std::uint64_t actionId) {
  if (!enabled_) return false;
  ScopedRecursiveLock hold(lock_);
  const auto found = actionTable_.find(actionId);
  // An action already in state 6 gives false, so a repeated report of the same failure does not
  // get a second true.
  if (found == actionTable_.end() || found->second.state == 6) return false;
  found->second.state = 6;
  for (const std::string& hash : found->second.hashes) {
    const auto entry = fileTable_.find(hash);
    // True when at least one of the action's files is in state 4, the state for which
    // BuildPeerDownloadURL can name a peer.
    if (entry != fileTable_.end() && entry->second.state == 4) return true;
  }
  return false;
}

void Ombrel::LogFallbackToRelay(std::uint64_t actionId) {
  DebugLog(UText("Ombrel: Falling back on Relay for Action " + std::to_string(actionId) + "."));
}

void Ombrel::ResetAction(std::uint64_t actionId) {
  {
    ScopedRecursiveLock hold(lock_);
    const auto found = actionTable_.find(actionId);
    if (found == actionTable_.end()) return;
    // Whole entries go, with their candidates and states; the action itself stays in actionTable_.
    for (const std::string& hash : found->second.hashes) fileTable_.erase(hash);
  }
  DebugLog(UText("Ombrel: Action " + std::to_string(actionId) + " reset in peer list."));
}

void Ombrel::ResetActionDownloads(std::uint64_t actionId) {
  SetActionDownloadState(actionId, 4);
  ResetAction(actionId);
  // From here on SendMessage lets only requests for files through, and SendPeerMessageTo sends
  // nothing.
  passive_ = true;
}

void Ombrel::RemoveAction(std::uint64_t actionId) {
  if (!enabled_) return;
  {
    ScopedRecursiveLock hold(lock_);
    const auto found = actionTable_.find(actionId);
    if (found == actionTable_.end()) return;
    // Must come before the erase, which destroys the action record passed here.
    ReleaseActionFiles(actionId, found->second);
    actionTable_.erase(found);
  }
  DebugLog(UText("Ombrel: Action " + std::to_string(actionId) + " removed from peer list."));
}
