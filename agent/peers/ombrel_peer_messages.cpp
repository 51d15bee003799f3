// Ombrel's peer messages: the "TVKOM" datagrams its agents send to the group (multicast to
// 224.0.0.75 and ff02::75, or the broadcast addresses) or to one peer, their pacing, the
// joining and leaving of the groups, and the reading of a received message, which is taken
// only from senders on the agent's own link.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <string>

#include "agent/peers/ombrel.h"
#include "data/numerals/numerals.h"
#include "inspectors/general/random_values.h"
#include "platform/files/file_loop.h"
#include "platform/files/file_status.h"
#include "platform/files/stored_door.h"
#include "platform/net/socket.h"
#include "platform/net/socket_address.h"
#include "platform/threads/main_thread.h"
#include "platform/threads/sleep.h"
#include "relevance/datetime/date_time.h"

namespace {

constexpr std::size_t kDatagramCapacity = 512;
constexpr std::uint32_t kPeerCommandCode = 29;
// One minute in microseconds, the unit of Now().
constexpr std::int64_t kSilence = 60'000'000;
constexpr char kGroupV4[] = "224.0.0.75";
constexpr char kGroupV6[] = "ff02::75";

// Appends what fits of `bytes` to a datagram of at most 512 bytes.
void Put(std::string& datagram, const std::string& bytes) {
  // Cannot wrap: the datagram grows only through this function, which never takes it past the
  // capacity. Once it is full, room is 0 and further bytes are dropped.
  const std::size_t room = kDatagramCapacity - datagram.size();
  datagram.append(bytes, 0, bytes.size() < room ? bytes.size() : room);
}

// Highest byte first whatever the machine's byte order: 29 becomes 00 00 00 1d.
std::string BigEndian32(std::uint32_t value) {
  const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
                         static_cast<char>(value)};
  return std::string(bytes, 4);
}

std::int64_t LocalMicroseconds() { return CurrentTimeValue() + LocalTimeZoneOffset().microseconds; }

// The field up to the next comma; UDPMessageException without one.
UText NextField(UText& rest) {
  // Returns a view into the caller's text and moves `rest` past the comma: "ab,5," gives "ab" and
  // leaves "5,". A last field without a comma after it does not count, which is why BuildPayload
  // ends with one.
  for (const char* p = rest.begin; p < rest.end; ++p)
    if (*p == ',') {
      const UText field(rest.begin, p);
      rest = UText(p + 1, rest.end);
      return field;
    }
  throw UDPMessageException();
}

// With `open` false no descriptor is asked for yet; SendToPeer uses this to open the socket once
// it knows the family of its destination.
std::unique_ptr<Socket> DatagramSocket(bool dualStack, bool open) {
  SocketOptions options;
  options.SetIPv4();
  options.SetTimeout(0);
  options.SetDatagram();
  options.SetDualStack(dualStack);
  if (open) options.SetOpenOnCreate();
  return Socket::Create(options);
}

in_addr IPv4Of(const IPAddress& address) {
  in_addr result{};
  // An IPv4 address sits in the last 4 of the 16 bytes, already in network order, so it is copied
  // without swapping.
  std::memcpy(&result.s_addr, address.address + 12, 4);
  return result;
}

// All bytes zero. For interfaceAddress_ this stands for "no interface chosen", and the system then
// picks one.
bool IsUnspecified(const IPAddress& address) {
  for (std::uint8_t byte : address.address)
    if (byte) return false;
  return true;
}

}  // namespace

// Checks the characters only: any length but zero passes, in either letter case. No separator or
// dot can get through, so the text stays a plain file name.
bool IsHexHashText(UText hash) {
  if (hash.IsEmpty()) return false;
  for (const char* p = hash.begin; p < hash.end; ++p) {
    const char c = *p;
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// Reads "hash,priority,client id,deployment id,". For example, "ab12,5,77,3," gives priority 5,
// client 77 and deployment 3. "ab12,5,77," is still valid, with deployment 0, but "ab12,5,77" is
// not, as the client id lacks its comma. The hash is not checked here; HandlePeerCommand does
// that.
OmbrelRelayMessage ParsePeerPayload(UText payload) {
  OmbrelRelayMessage message;
  try {
    UText rest = payload;
    const UText hash = NextField(rest);
    std::uint32_t priority = 0;
    if (ParseDecimal32Strict(NextField(rest), priority) != NumeralResult::Success) throw UDPMessageException();
    const UText id = NextField(rest);
    std::uint64_t clientId = 0;
    if (id.IsEmpty() || ParseDecimal64(id, clientId) != NumeralResult::Success) throw UDPMessageException();
    std::uint32_t deployment = 0;
    // Has its own handler so that a missing last field does not reach the outer one, which rejects
    // the whole message.
    try {
      if (ParseDecimal32Strict(NextField(rest), deployment) != NumeralResult::Success) deployment = 0;
    } catch (const UDPMessageException&) {
      deployment = 0;  // an older peer sends no deployment id
    }
    // Filled in only after the required fields have been read, so a message is never half set.
    message.valid = true;
    // The kind sent in the datagram is no part of the payload; HandlePeerCommand gets it as its
    // own argument and chooses by that.
    message.kind = 7;
    message.hash = hash.ToStdString();
    message.priority = priority;
    message.clientId = clientId;
    // `reserved` carries the sender's deployment id, which HandlePeerCommand compares with this
    // agent's.
    message.reserved = deployment;
  } catch (const UDPMessageException&) {
    message = OmbrelRelayMessage();
  }
  return message;
}

// The order of the fields must match ParsePeerPayload, and the closing comma is needed because
// NextField throws without one.
std::string Ombrel::BuildPayload(UText hash, std::uint32_t priority) const {
  return hash.ToStdString() + "," + std::to_string(priority) + "," + std::to_string(clientId_) + "," +
         std::to_string(deploymentId_.load()) + ",";
}

// Lays out the marker, a random number, the command code, the two lengths, the kind as decimal
// text, the payload and "DONE". Marker and numbers take 5 + 4 × 4 = 21 bytes; with a one-digit
// kind and the closing 4 bytes, 486 of the 512 remain for the payload. Put cuts whatever goes
// beyond the capacity.
std::string Ombrel::BuildPeerDatagram(UText hash, std::uint32_t kind, bool zeroPriority) const {
  const std::string payload = zeroPriority ? BuildPassivePayload(hash) : BuildOwnPayload(hash);
  const std::string kindText = std::to_string(kind);
  std::string datagram;
  Put(datagram, "TVKOM");
  Put(datagram, BigEndian32(RandomUInt32()));
  Put(datagram, BigEndian32(kPeerCommandCode));
  // The kind is text, so its length goes ahead of it: 1 for kinds up to 9.
  Put(datagram, BigEndian32(static_cast<std::uint32_t>(kindText.size())));
  Put(datagram, BigEndian32(static_cast<std::uint32_t>(payload.size())));
  Put(datagram, kindText);
  Put(datagram, payload);
  Put(datagram, "DONE");
  return datagram;
}

// The one place that chooses between relay and peers. Callers pass a kind for each way, and only
// the one for the current mode is used. Nothing is sent while the listener is disabled.
void Ombrel::SendMessage(UText hash, std::uint32_t relayKind, std::uint32_t peerKind, bool zeroPriority) {
  if (!listenerEnabled_) return;
  if (!passive_) {
    if (relayMode_)
      SendRelayMessage(hash, relayKind, zeroPriority);
    else
      SendPeerMessage(hash, peerKind, zeroPriority);
    return;
  }
  // A passive agent only asks, and always with priority 0.
  if (!relayMode_ && peerKind == OmbrelRelayMessage::AskForFile) SendPeerMessage(hash, peerKind, zeroPriority);
  if (relayMode_ && relayKind == OmbrelRelayMessage::AskForFile) SendRelayMessage(hash, relayKind, true);
}

void Ombrel::SendPeerMessage(UText hash, std::uint32_t kind, bool zeroPriority) {
  const std::string datagram = BuildPeerDatagram(hash, kind, zeroPriority);
  DebugLog(UText("Ombrel: Sending peer message " + std::to_string(kind) + " for file " + hash.ToStdString() + "."));
  // Only group messages are paced; SendPeerMessageTo sends at once. The wait happens on the
  // calling thread, so this call can block.
  PaceGroupMessage();
  if (useBroadcast_)
    SendBroadcast(datagram);
  else
    SendMulticast(datagram);
}

void Ombrel::SendPeerMessageTo(UText address, UText hash, std::uint32_t kind) {
  if (passive_ || !listenerEnabled_) return;
  const std::string datagram = BuildPeerDatagram(hash, kind, false);
  DebugLog(UText("Ombrel: Sending peer message " + std::to_string(kind) + " for file " + hash.ToStdString() + "."));
  SendToPeer(address, datagram);
}

// A clock set in clock_ replaces the system time; it must count in microseconds, as
// PaceGroupMessage does.
std::int64_t Ombrel::Now() const { return clock_ ? clock_() : LocalMicroseconds(); }

// Spaces out group messages. After more than a minute of silence one goes out at once; the next
// waits until 100 ms have passed since it, the third until 50 ms, and later ones until
// multicastIntervalMs_. For example, a second message 30 ms after the first waits 70 ms.
void Ombrel::PaceGroupMessage() {
  const std::int64_t now = Now();
  const std::int64_t passed = now - lastGroupMessageTime_;
  if (passed > kSilence) {
    lastGroupMessageTime_ = now;
    // Zero stands for "the first message of a burst has just gone", so the next call uses the 100
    // ms gap.
    groupMessageCount_ = 0;
    return;
  }
  const std::int64_t gap = groupMessageCount_ == 0 ? 100 : groupMessageCount_ == 1 ? 50 : multicastIntervalMs_;
  const std::int64_t passedMs = passed / 1000;
  // When the clock has been set back by a millisecond or more, passedMs is negative and there is
  // no wait, rather than one as long as the step back.
  if (passedMs >= 0 && passedMs < gap) {
    const auto wait = static_cast<std::uint32_t>(gap - passedMs);
    // A wait function set in sleep_ comes first. On the main thread the CPU budget hook waits if
    // there is one; otherwise the thread just sleeps.
    if (sleep_)
      sleep_(wait);
    else if (IsMainThread() && Hooks().cpuBudgetWait)
      Hooks().cpuBudgetWait(wait);
    else
      SleepMilliseconds(wait);
  }
  // Read again after the wait, so the next gap counts from when this message goes out and not from
  // when it was asked for.
  lastGroupMessageTime_ = Now();
  ++groupMessageCount_;
}

// Sends over IPv6 unless the mode is IPv4 only, then over IPv4 unless it is IPv6 only; in the
// mixed case the same datagram goes out twice. An IPv6 address lookup or send that fails is
// logged, and IPv4 still follows. Nothing is reported to the caller.
void Ombrel::SendMulticast(const std::string& datagram) {
  try {
    if (ipMode_ != IPv4Only) {
      std::unique_ptr<Socket> socket = DatagramSocket(true, true);
      if (socket->Descriptor() < 0) {
        DebugLog(UText("Ombrel: unable to open socket for sending the peer packet"));
        return;
      }
      addrinfo hints{};
      hints.ai_family = AF_INET6;
      hints.ai_socktype = SOCK_DGRAM;
      addrinfo* found = nullptr;
      if (::getaddrinfo(kGroupV6, nullptr, &hints, &found) != 0 || !found) {
        DebugLog(UText("Ombrel: unable to send ipv6 peer packet"));
      } else {
        sockaddr_in6 destination{};
        // Copied out so the lookup result can be freed before the send.
        std::memcpy(&destination, found->ai_addr, sizeof destination);
        ::freeaddrinfo(found);
        // The lookup was made without a service, so the port has to be filled in here.
        destination.sin6_port = htons(peerPort_);
        // ff02:: addresses are valid on one link only; the scope id says which interface to send
        // on.
        destination.sin6_scope_id = interfaceIndex_;
        const ssize_t sent = ::sendto(socket->Descriptor(), datagram.data(), datagram.size(), 0,
                                      reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
        if (sent < 0)
          DebugLog(UText("Ombrel: unable to send ipv6 peer packet (Error #" + std::to_string(errno) + ")."));
        else if (static_cast<std::size_t>(sent) == datagram.size())
          DebugLog(UText("Ombrel: sent ipv6 peer multicast UDP message."));
        else
          DebugLog(UText("Ombrel: ipv6 error: " + std::to_string(sent) + " bytes of message sent, " +
                         std::to_string(datagram.size()) + " expected."));
      }
      socket->Close(false);
      // Leaves before the IPv4 part, which would otherwise run in every mode.
      if (ipMode_ == IPv6Only) return;
    }
    std::unique_ptr<Socket> socket = DatagramSocket(false, true);
    if (socket->Descriptor() < 0) {
      DebugLog(UText("Ombrel: unable to open socket for sending the peer packet"));
      return;
    }
    // Without this option the system chooses the outgoing interface. If setting it fails, the
    // message still goes out by that default.
    if (!IsUnspecified(interfaceAddress_)) {
      const in_addr outgoing = IPv4Of(interfaceAddress_);
      if (::setsockopt(socket->Descriptor(), IPPROTO_IP, IP_MULTICAST_IF, &outgoing, sizeof outgoing) != 0)
        DebugLog(UText("Ombrel: unable to set the multicast interface, using the default one (Error #" +
                       std::to_string(errno) + ")."));
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    // Passing the port as the service makes getaddrinfo store it in the address, so the result is
    // used as it stands.
    const std::string service = std::to_string(peerPort_);
    if (::getaddrinfo(kGroupV4, service.c_str(), &hints, &found) != 0 || !found) {
      DebugLog(UText("Ombrel: unable to send ipv4 peer packet"));
      return;
    }
    const ssize_t sent =
        ::sendto(socket->Descriptor(), datagram.data(), datagram.size(), 0, found->ai_addr, found->ai_addrlen);
    // Saved at once, because freeaddrinfo may change errno before the error is logged.
    const int error = errno;
    ::freeaddrinfo(found);
    if (sent < 0)
      DebugLog(UText("Ombrel: unable to send ipv4 peer packet (Error #" + std::to_string(error) + ")."));
    else if (static_cast<std::size_t>(sent) == datagram.size())
      DebugLog(UText("Ombrel: sent ipv4 peer multicast UDP message."));
    else
      DebugLog(UText("Ombrel: ipv4 error: " + std::to_string(sent) + " bytes message sent, " +
                     std::to_string(datagram.size()) + " expected."));
    socket->Close(false);
  } catch (const std::exception&) {
    DebugLog(UText("Ombrel: failed to send peer multicast UDP message."));
  }
}

// Uses one socket for all the broadcast addresses. A failure on one address is logged and the loop
// goes on, but an exception ends the whole round.
void Ombrel::SendBroadcast(const std::string& datagram) {
  try {
    std::unique_ptr<Socket> socket = DatagramSocket(true, true);
    for (const IPAddress& address : broadcastAddresses_) {
      const SocketAddress destination = SocketAddress::ForAddress(address, peerPort_);
      const std::string ip = IPAddress::Format(address).ToStdString();
      if (socket->Descriptor() < 0) continue;
      // The system refuses to send to a broadcast address from a socket that has not asked for it.
      if (!socket->SetBroadcast(true)) {
        DebugLog(UText("Ombrel: cannot set broadcast on " + ip + "."));
        continue;
      }
      const ssize_t sent = socket->SendTo(datagram.data(), datagram.size(), 0, destination);
      if (sent < 0)
        DebugLog(UText("Ombrel: unable to broadcast peer packet on " + ip + " (Error #" +
                       std::to_string(socket->LastError()) + ")."));
      else if (static_cast<std::size_t>(sent) == datagram.size())
        DebugLog(UText("Ombrel: sent peer broadcast UDP message on " + ip + "."));
      else
        DebugLog(UText("Ombrel: broadcast error on " + ip + ": " + std::to_string(sent) + " bytes message sent, " +
                       std::to_string(datagram.size()) + " expected."));
    }
  } catch (const std::exception&) {
    DebugLog(UText("Ombrel: failed to send peer broadcast UDP message."));
  }
}

// Sends to one peer without pacing. A text that does not parse as an address ends in the handler
// below and is logged like any other failure.
void Ombrel::SendToPeer(UText address, const std::string& datagram) {
  const std::string ip = address.ToStdString();
  DebugLog(UText("Ombrel: Sending peer message to " + ip + "."));
  try {
    std::unique_ptr<Socket> socket = DatagramSocket(true, false);
    const IPAddress parsed = IPAddress::ParseText(address);
    const SocketAddress destination = SocketAddress::ForAddress(parsed, peerPort_);
    // Opened only now, since the family comes from the parsed destination.
    if (!socket->EnsureOpen(destination.Family()) || socket->Descriptor() < 0) return;
    const ssize_t sent = socket->SendTo(datagram.data(), datagram.size(), 0, destination);
    if (sent < 0)
      DebugLog(UText("Ombrel: ERROR: unable to send peer packet (Error #" + std::to_string(socket->LastError()) + ")."));
    else if (static_cast<std::size_t>(sent) != datagram.size())
      DebugLog(UText("Ombrel: ERROR: " + std::to_string(sent) + " bytes of peer message sent, " +
                     std::to_string(datagram.size()) + " expected."));
  } catch (const std::exception&) {
    DebugLog(UText("Ombrel: Failure sending peer message to " + ip + "."));
  }
}

void Ombrel::SendRelayMessage(UText hash, std::uint32_t kind, bool zeroPriority) {
  OmbrelRelayMessage message;
  message.valid = true;
  message.kind = kind;
  message.clientId = clientId_;
  message.hash = hash.ToStdString();
  // A priority of 0 gives the receiver's weighted choice no share for this agent.
  message.priority = zeroPriority ? 0 : priority_;
  // The agent lists itself as the one peer holding the file, with the priority chosen above, so a
  // forced zero shows in both places.
  if (kind == OmbrelRelayMessage::FileAvailable) message.peers.push_back({clientId_, std::string(), message.priority});
  DebugLog(UText(std::string("Ombrel: Sending message ") + OmbrelMessageCode(kind) + " for file " + message.hash + "."));
  relaySender_.Send(message);
}

// Reports the whole cache folder to the relay in one message. A passive agent sends the same list
// as not available, which withdraws its files instead of offering them. Outside relay mode nothing
// is sent.
void Ombrel::AnnounceCachedFiles() {
  if (!enabled_ || !relayMode_) return;
  OmbrelRelayMessage message;
  message.valid = true;
  message.kind = passive_ ? OmbrelRelayMessage::FileNotAvailable : OmbrelRelayMessage::FileAvailable;
  message.clientId = clientId_;
  message.priority = priority_;
  if (cacheFolder_.IsEmpty() || !cacheFolder_.Exists()) return;
  // Names that cannot be decoded come in byte form: one stray entry leaves the others reported.
  UnixPlatform::FileLoop loop;
  StoredDoor::StartListing(StoredRow::PeerCacheFolder, cacheFolder_, loop, UText(""), true);
  for (; loop.HasCurrent(); loop.Advance()) {
    const ::FileEntry& entry = loop.Current();
    // Folders and other special entries are no files to offer.
    if (!entry.status.ShowsRegularFile()) continue;
    const std::string name = entry.location.Name().text;
    // The cache keeps files under their hashes; anything else is no file a peer could ask for.
    if (!IsHexHashText(UText(name))) {
      DebugLog(UText("Ombrel: Cached file " + name + " is not a hash: not reported."));
      continue;
    }
    message.hashes.push_back(name);
  }
  // With nothing to report, no message goes out, not even an empty one.
  if (message.hashes.empty()) return;
  DebugLog(UText(std::string("Ombrel: Sending message ") + OmbrelMessageCode(message.kind) + " for cached files."));
  relaySender_.Send(message);
}

// Link-local IPv6 senders pass at once, and without a known subnet_ every sender does. Otherwise
// the sender is cut to the subnet's prefix and compared with subnet_->address, which must
// therefore be a network address itself. With a /24 prefix a last byte of 77 becomes 0 before the
// comparison.
bool Ombrel::IsOnLink(const IPAddress& sender) const {
  if (sender.IsIPv6() && sender.address[0] == 0xfe && (sender.address[1] & 0xc0) == 0x80) return true;
  if (!subnet_) return true;
  IPAddress unmapped = sender;
  // A dual-stack socket shows IPv4 senders in IPv6 form; without this step they would fail the
  // family test below.
  IPAddress::UnmapIPv4(unmapped);
  if (unmapped.isIPv6 != subnet_->address.isIPv6) return false;
  const IPAddress network = IPAddress::MaskedByPrefix(unmapped, subnet_->prefixLength, false);
  return std::memcmp(network.Part(), subnet_->address.Part(), network.PartSize()) == 0;
}

// Checks a readable message in turn for its own echo, a foreign deployment, the sender's link and
// the form of the hash, and returns at the first that fails. Only then does the kind choose one of
// the handlers; a handler that is not set is skipped, and other kinds are merely logged.
void Ombrel::HandlePeerCommand(UText sender, std::uint32_t kind, UText payload) {
  const OmbrelRelayMessage message = ParsePeerPayload(payload);
  if (!message.valid) DebugLog(UText("Ombrel: Failure reading the Peer message payload."));
  if (message.valid) {
    if (message.clientId == clientId_) return;  // its own message, looped back
    const std::uint32_t own = deploymentId_.load();
    // A zero on either side means the deployment is not known and lets the message pass: with own
    // id 5, a message with 0 is taken and one with 7 dropped.
    if (message.reserved != 0 && own != 0 && message.reserved != own) return;
    // A kind 4 from anywhere would make this agent fetch from that host; only the link counts.
    const IPAddress from = IPAddress::Parse(sender);
    if (!from.IsValid() || !IsOnLink(from)) {
      DebugLog(UText("Ombrel: Peer message from " + sender.ToStdString() + " outside the subnet dropped."));
      return;
    }
    // The hash becomes a cache file name: only hexadecimal digits.
    if (!IsHexHashText(UText(message.hash))) {
      DebugLog(UText("Ombrel: Peer message with an unusable hash dropped."));
      return;
    }
  }
  DebugLog(UText("Ombrel: Received peer command " + std::to_string(kind)));
  switch (kind) {
    case OmbrelRelayMessage::AskForFile:
      if (peerHandlers_.downloadRequest) peerHandlers_.downloadRequest(message, sender);
      break;
    case OmbrelRelayMessage::PeerDownloading:
      if (peerHandlers_.peerDownloading) peerHandlers_.peerDownloading(message);
      break;
    case OmbrelRelayMessage::FileAvailable:
      // The sender's address goes along because the payload does not contain it.
      if (peerHandlers_.fileAvailable) peerHandlers_.fileAvailable(message, sender);
      break;
    default:
      break;
  }
}

// Asks the socket for its family and joins the matching group. Before that it checks the excluded
// subnets and may switch Ombrel off, so the call matters in broadcast mode too, where no group is
// joined.
void Ombrel::JoinMulticastGroup(int descriptor) {
  if (descriptor == -1) return;
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    Log(UText("Ombrel: cannot reuse any existing socket: " + std::to_string(errno)));
    return;
  }
  if (!enabled_) return;
  if (!excludedSubnets_.empty() && subnet_ && !IsUnspecified(subnet_->address)) {
    // The match is by exact text, not by range: an entry must be written just as FormatCidrText
    // writes this subnet, and a wider network that contains it does not count.
    const std::string mine = FormatCidrText(*subnet_).Text().ToStdString();
    std::string rest = excludedSubnets_;
    std::size_t start = 0;
    // Splits at semicolons and trims each piece. The <= lets a list ending in a semicolon yield
    // one last empty piece, for which substr at the very end is still valid.
    while (start <= rest.size()) {
      const std::size_t end = rest.find(';', start);
      std::string entry = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
      const std::size_t first = entry.find_first_not_of(" \t\r\n");
      const std::size_t last = entry.find_last_not_of(" \t\r\n");
      entry = first == std::string::npos ? std::string() : entry.substr(first, last - first + 1);
      if (entry == mine) {
        // Switches off Ombrel as a whole, not just the multicast; the methods that test enabled_
        // then return early.
        enabled_ = false;
        DebugLog(UText("Ombrel: this client is connected to a subnet in the excluded subnet list. Ombrel will be "
                       "disabled."));
        return;
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  if (useBroadcast_ || !listenerEnabled_) return;
  if (local.ss_family == AF_INET) {
    ip_mreq request{};
    ::inet_pton(AF_INET, kGroupV4, &request.imr_multiaddr);
    // Uses the interface SendMulticast sends on, or lets the system choose when none is set.
    request.imr_interface = IsUnspecified(interfaceAddress_) ? in_addr{htonl(INADDR_ANY)} : IPv4Of(interfaceAddress_);
    if (::setsockopt(descriptor, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0) {
      Log(UText("Ombrel: cannot join the multicast group: " + std::to_string(errno)));
      return;
    }
    const unsigned char off = 0;
    // A failure here is only logged: HandlePeerCommand drops messages carrying this agent's own
    // client id anyway.
    if (::setsockopt(descriptor, IPPROTO_IP, IP_MULTICAST_LOOP, &off, sizeof off) != 0)
      DebugLog(UText("Ombrel: cannot unset multicast loop: " + std::to_string(errno)));
    Log(UText("Ombrel: successfully joined the multicast group 224.0.0.75."));
  } else if (local.ss_family == AF_INET6) {
    ipv6_mreq request{};
    ::inet_pton(AF_INET6, kGroupV6, &request.ipv6mr_multiaddr);
    // IPv6 names the interface by index, not by address as IPv4 does.
    request.ipv6mr_interface = interfaceIndex_;
    if (::setsockopt(descriptor, IPPROTO_IPV6, IPV6_JOIN_GROUP, &request, sizeof request) != 0) {
      Log(UText("Ombrel: cannot join the multicast ipv6 group: " + std::to_string(errno)));
      return;
    }
    // An unsigned int here, while the IPv4 option above takes an unsigned char.
    const unsigned off = 0;
    if (::setsockopt(descriptor, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &off, sizeof off) != 0)
      DebugLog(UText("Ombrel: cannot unset multicast ipv6 loop: " + std::to_string(errno)));
    Log(UText("Ombrel: successfully joined the multicast group ff02::75."));
  } else {
    Log(UText("Ombrel: failed to get socket family in use."));
  }
}

// Undoes JoinMulticastGroup on a socket that may or may not have joined. Only a successful drop is
// logged, since a failure is what a socket outside the group gives.
void Ombrel::LeaveMulticastGroup(int descriptor) {
  if (descriptor == -1) return;
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (::getsockname(descriptor, reinterpret_cast<sockaddr*>(&local), &length) != 0) return;
  if (local.ss_family == AF_INET) {
    ip_mreq request{};
    ::inet_pton(AF_INET, kGroupV4, &request.imr_multiaddr);
    // Must name the same interface as the join did, or the system finds no membership to drop; so
    // leave the group before changing interfaceAddress_ or interfaceIndex_.
    request.imr_interface = IsUnspecified(interfaceAddress_) ? in_addr{htonl(INADDR_ANY)} : IPv4Of(interfaceAddress_);
    if (::setsockopt(descriptor, IPPROTO_IP, IP_DROP_MEMBERSHIP, &request, sizeof request) == 0)
      DebugLog(UText("Ombrel: Socket was already joined to the IPv4 multicast group. Dropping it."));
  } else if (local.ss_family == AF_INET6) {
    ipv6_mreq request{};
    ::inet_pton(AF_INET6, kGroupV6, &request.ipv6mr_multiaddr);
    request.ipv6mr_interface = interfaceIndex_;
    if (::setsockopt(descriptor, IPPROTO_IPV6, IPV6_LEAVE_GROUP, &request, sizeof request) == 0)
      DebugLog(UText("Ombrel: Socket was already joined to the IPv6 multicast group. Leaving it."));
  }
}
