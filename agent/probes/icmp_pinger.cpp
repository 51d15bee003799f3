// The pinger's sockets, the order of each priority group, the TTL stepping and the pacing of
// the echo requests. The replies are taken apart in icmp_replies.cpp.
#include "agent/probes/icmp_pinger.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/net/raw_sockets.h"
#include "platform/net/socket_errors.h"
#include "relevance/datetime/date_time.h"
#include "sites/client_cpu_budget.h"

namespace IcmpRandom {

namespace {
std::atomic<std::uint32_t> seed{1};
}

int Draw() {
  const std::uint32_t next = seed.load(std::memory_order_relaxed) * 1103515245u + 12345u;
  seed.store(next, std::memory_order_relaxed);
  return static_cast<int>((next >> 16) & 0x7FFF);
}

void Stir(std::uint32_t amount) { seed.store(static_cast<std::uint32_t>(Draw()) + amount, std::memory_order_relaxed); }

void Seed(std::uint32_t value) { seed.store(value, std::memory_order_relaxed); }

}  // namespace IcmpRandom

namespace {

// Every family of a mode, whether or not the socket system offers it: a family it lacks
// fails to open like any other and is logged with its error number.
FamilyList FamiliesOfPreference(unsigned preference) {
  SocketSystemState everything;
  everything.ipv4Available = everything.ipv6Available = everything.dualStack = everything.initialized = true;
  return AddressFamiliesForPreference(preference, everything);
}

bool SameCandidate(const HostCandidate& a, const HostCandidate& b) {
  return a.Address.isIPv6 == b.Address.isIPv6 &&
         std::equal(a.Address.Part(), a.Address.Part() + a.Address.PartSize(), b.Address.Part()) &&
         UTextEquals(a.Address.Zone(), b.Address.Zone()) && a.Port == b.Port;
}

std::uint32_t Low32(std::int64_t value) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)); }

}  // namespace

IcmpListeningSocket::~IcmpListeningSocket() {
  // Nothing is left to do with a descriptor that fails to close.
  try {
    CloseSocket(descriptor);
  } catch (const DebuggableException&) {
  }
}

IcmpPinger::IcmpPinger(std::vector<HostCandidate> candidates, std::uint8_t maxTTL, std::int64_t pingDelay,
                       const HostCandidate& previous, bool minimalRepetitions, std::int64_t replyWait,
                       DataReceiver* logReceiver)
    : pingDelay_(pingDelay),
      replyWait_(replyWait),
      maxTTL_(maxTTL),
      minimalRepetitions_(minimalRepetitions),
      identifier_(static_cast<std::uint16_t>(CachedProcessId())),
      candidates_(std::move(candidates)),
      previous_(previous),
      log_(logReceiver) {
  std::stable_sort(candidates_.begin(), candidates_.end(),
                   [](const HostCandidate& a, const HostCandidate& b) { return a.Priority < b.Priority; });
  next_ = groupEnd_ = selectionEnd_ = candidates_.begin();
}

IcmpPinger::~IcmpPinger() = default;

int IcmpPinger::OpenListeningSockets() {
  sockets_.clear();
  for (std::uint32_t i = 0; i < families_.count; ++i) {
    const int family = families_.families[i];
    std::int32_t errorNumber = -1;
    std::int32_t descriptor = -1;
    try {
      descriptor = CreateIcmpSocket(family);
    } catch (const SocketError& failure) {
      errorNumber = failure.ErrorNumber();
    }
    if (descriptor == -1) {
      log_.AppendCString("SetupListeningSockets: can't create socket for family ")
          .AppendUnsigned(static_cast<std::uint64_t>(family))
          .AppendCString(", error number = ")
          .AppendSigned(errorNumber);
      log_.EndLine();
      lastOpenError_ = errorNumber;
      continue;
    }
    sockets_.push_back(SharingPtr<IcmpListeningSocket>::Make(family, errorNumber, descriptor));
  }
  return static_cast<int>(sockets_.size());
}

void IcmpPinger::SetupListening(unsigned familyPreference) {
  families_ = FamiliesOfPreference(familyPreference);
  lastOpenError_ = 0;
  if (OpenListeningSockets() == 0) throw SocketError(lastOpenError_);
}

const IcmpListeningSocket* IcmpPinger::SocketFor(const IPAddress& address) const {
  const int family = address.IsIPv6() ? AF_INET6 : AF_INET;
  for (const SharingPtr<IcmpListeningSocket>& socket : sockets_)
    if (socket->family == family && socket->descriptor != -1) return socket.Get();
  return nullptr;
}

HostCandidate IcmpPinger::SelectNextHost() {
  IcmpRandom::Stir(Low32(CurrentTimeValue()));
  for (;;) {
    Advance();
    if (next_->Floor != 255) break;
    ++next_;
  }
  log_.AppendCString("Selecting ").AppendCandidate(*next_);
  log_.EndLine();
  return *next_++;
}

void IcmpPinger::Advance() {
  if (selectionEnd_ != next_) return;
  ClientCpuBudget::Check();
  if (next_ == groupEnd_) StartGroup();
  while (ttl_ < maxTTL_) {
    ProbeAtTTL();
    std::stable_sort(next_, groupEnd_,
                     [](const HostCandidate& a, const HostCandidate& b) { return a.Distance < b.Distance; });
    if (next_->Distance != 255) break;
    log_.AppendCString("Re-creating sockets");
    log_.EndLine();
    lastOpenError_ = 0;
    if (OpenListeningSockets() == 0) throw SocketError(lastOpenError_);
    ClientCpuBudget::Check();
    ttl_ = NextTTL();
  }
  const std::uint8_t nearest = next_->Distance;
  selectionEnd_ = std::find_if(next_, groupEnd_, [&](const HostCandidate& c) { return c.Distance != nearest; });
}

void IcmpPinger::StartGroup() {
  if (groupEnd_ == candidates_.end()) throw NoMoreHosts();
  const Position groupStart = groupEnd_;
  const std::uint16_t priority = groupStart->Priority;
  groupEnd_ = std::find_if(groupStart, candidates_.end(), [&](const HostCandidate& c) { return c.Priority != priority; });

  const auto size = static_cast<std::int32_t>(groupEnd_ - groupStart);
  std::int32_t weight = 0;
  for (Position c = groupStart; c != groupEnd_; ++c) weight += c->Weight;
  for (Position c = groupStart; c != groupEnd_; ++c) {
    c->GroupSize = size;
    c->GroupWeight = weight;
  }

  // The same group as last time: the relay chosen then goes first again.
  Position front = groupStart;
  if (size == previous_.GroupSize && weight == previous_.GroupWeight) {
    for (Position c = groupStart; c != groupEnd_; ++c) {
      if (!SameCandidate(*c, previous_)) continue;
      std::iter_swap(c, front);
      weight -= front->Weight;
      ++front;
    }
  }

  // Weighted draws without replacement while weight remains; weight 0 is never drawn here.
  while (weight > 0) {
    auto h = static_cast<std::int32_t>(std::floor(IcmpRandom::Draw() / 32768.0 * weight));
    Position pick = front;
    while (pick + 1 != groupEnd_ && h >= pick->Weight) {
      h -= pick->Weight;
      ++pick;
    }
    std::iter_swap(pick, front);
    weight -= front->Weight;
    ++front;
  }
  // The rest in uniform random order.
  for (Position q = front; q != groupEnd_; ++q) {
    const auto span = static_cast<double>(groupEnd_ - q);
    std::iter_swap(q, q + static_cast<std::ptrdiff_t>(std::floor(span * (IcmpRandom::Draw() / 32768.0))));
  }
  ttl_ = 1;
}

std::uint8_t IcmpPinger::NextTTL() const {
  const int t = ttl_;
  const int m = maxTTL_;
  const int p = previous_.Distance;
  const int c = t + t / 10 + 1;
  // Steps of about a tenth, except that the distance measured last time and the TTL just past
  // it are never stepped over.
  if (t < p && c >= p + 1) return static_cast<std::uint8_t>(p);
  if (t < p + 1 && c > p + 1) return static_cast<std::uint8_t>(p + 1);
  if (c < m) return static_cast<std::uint8_t>(c);
  if (t < m - 1) return static_cast<std::uint8_t>(m - 1);
  return static_cast<std::uint8_t>(m);
}

void IcmpPinger::ProbeAtTTL() {
  log_.AppendCString("Setting TTL to ").AppendUnsigned(ttl_);
  log_.EndLine();
  for (const SharingPtr<IcmpListeningSocket>& socket : sockets_)
    SetHopLimit(socket->descriptor, socket->family == AF_INET6, ttl_);
  log_.AppendCString("Sending pings");
  log_.EndLine();

  // More passes at the first few TTLs and just past the previous distance, where a lost
  // reply costs most.
  const bool pastPrevious = ttl_ == previous_.Distance + 1;
  int passes = 1;
  if (minimalRepetitions_)
    passes = pastPrevious ? 2 : 1;
  else if (pastPrevious)
    passes = 4;
  else if (ttl_ <= 3)
    passes = 3;
  else if (ttl_ <= 7)
    passes = 2;

  int repliesProcessed = 0;
  for (int pass = 0; pass < passes; ++pass) {
    int outstanding = SendPass();
    if (outstanding <= 0) continue;
    selectTimeout_ = replyWait_;
    const std::int64_t deadline = CurrentTimeValue() + replyWait_;
    do {
      const ProbeReplyResult result = ReceiveOne();
      if (result.timedOut) break;
      outstanding -= result.matched;
      IcmpRandom::Stir(Low32(deadline - CurrentTimeValue()));
      if (++repliesProcessed % 16 == 0) ClientCpuBudget::Check();
    } while (outstanding > 0 && CurrentTimeValue() < deadline);
  }
}

int IcmpPinger::SendPass() {
  std::int64_t pacing = 0;
  int sent = 0;
  int visited = 0;
  for (Position candidate = next_; candidate != groupEnd_; ++candidate) {
    if (++visited % 16 == 0) ClientCpuBudget::Check();
    const bool probed = SocketFor(candidate->Address) != nullptr && candidate->Floor < ttl_ &&
                        ttl_ <= candidate->Distance && ttl_ <= candidate->MaxTTL;
    if (!probed) continue;

    // The spacing between requests is spent reading replies, in whole milliseconds.
    const std::int64_t wait = pacing / 1000 * 1000;
    if (wait > 0) {
      selectTimeout_ = wait;
      const std::int64_t deadline = CurrentTimeValue() + wait;
      do {
        const ProbeReplyResult result = ReceiveOne();
        if (result.timedOut) break;
        sent -= result.matched;
        if (result.echoReply) return sent;
      } while (sent > 0 && CurrentTimeValue() < deadline);
      pacing -= wait;
    }

    try {
      if (SendPing(candidate->Address)) ++sent;
    } catch (const SocketError& failure) {
      log_.AppendCString("SocketError, not pinging ")
          .AppendAddress(candidate->Address)
          .AppendCString(" error = ")
          .AppendSigned(failure.ErrorNumber());
      log_.EndLine();
    } catch (const SocketBusyError&) {
      log_.AppendCString("SocketBusyError, not pinging ").AppendAddress(candidate->Address);
      log_.EndLine();
    } catch (const SocketAddrInUse&) {
      log_.AppendCString("SocketAddrInUse, not pinging ").AppendAddress(candidate->Address);
      log_.EndLine();
    } catch (const SocketFileLimit&) {
      log_.AppendCString("SocketFileLimit, not pinging ").AppendAddress(candidate->Address);
      log_.EndLine();
    }
    pacing += pingDelay_;
  }
  return sent;
}

bool IcmpPinger::SendPing(const IPAddress& address) {
  IPAddress target = address;
  IPAddress::UnmapIPv4(target);
  const IcmpListeningSocket* socket = SocketFor(target);
  if (!socket) {
    log_.AppendCString("Not pinging ").AppendAddress(target).AppendCString(" at TTL ").AppendUnsigned(ttl_);
    log_.EndLine();
    return false;
  }

  // The probe carries its TTL in the high byte of the sequence and its target in the data,
  // so that a reply or a quoted probe says what it answers.
  char echoBytes[IcmpEcho::HeaderSize + 16];
  IcmpEcho echo;
  echo.identifier = identifier_;
  echo.sequence = static_cast<std::uint16_t>(ttl_ << 8);
  echo.data = UText(reinterpret_cast<const char*>(target.Part()), target.PartSize());
  const MutableUText echoRest = WriteIcmpEcho(MutableUText(echoBytes, sizeof echoBytes), echo);

  char messageBytes[IcmpMessage::HeaderSize + sizeof echoBytes];
  IcmpMessage message;
  message.type = target.IsIPv6() ? Icmp6Type::EchoRequest : IcmpType::EchoRequest;
  message.body = UText(echoBytes, echoRest.begin);
  const MutableUText messageRest = WriteIcmpMessage(MutableUText(messageBytes, sizeof messageBytes), message);

  SendDatagram(socket->descriptor, target, UText(messageBytes, messageRest.begin));
  log_.AppendCString("Pinging ").AppendAddress(target).AppendCString(" at TTL ").AppendUnsigned(ttl_);
  log_.EndLine();
  return true;
}
