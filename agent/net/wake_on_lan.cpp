// The wake-on-LAN forward table, its magic packets and its activity log.
#include "agent/net/wake_on_lan.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "agent/net/packet_fields.h"
#include "data/net/subnet.h"
#include "platform/files/byte_cursor.h"
#include "platform/net/socket.h"
#include "relevance/datetime/date_time.h"
#include "relevance/datetime/short_texts.h"
#include "xml/content/mac_address_text.h"

namespace {

// The limit in bytes for a whole log line, time included; AppendWithin enforces it.
constexpr std::size_t LogLineLimit = 256;

// This reverses the split made in FindOrAdd: 0x0a0b and 0x0c0d0e0f become the bytes 0a 0b 0c 0d 0e
// 0f.
HardwareAddress MacOf(std::uint32_t macHigh, std::uint32_t macLow) {
  HardwareAddress mac;
  mac.bytes = {static_cast<std::uint8_t>(macHigh >> 8), static_cast<std::uint8_t>(macHigh),
               static_cast<std::uint8_t>(macLow >> 24), static_cast<std::uint8_t>(macLow >> 16),
               static_cast<std::uint8_t>(macLow >> 8), static_cast<std::uint8_t>(macLow)};
  return mac;
}

void AppendWithin(std::string& line, UText text) {
  // Besides saving work, the return keeps the unsigned subtraction below from wrapping. A line of
  // 250 bytes takes only the first 6 of a 10-byte text.
  if (line.size() >= LogLineLimit) return;
  line.append(text.begin, std::min(text.Length(), LogLineLimit - line.size()));
}

}  // namespace

// The layout is two flag bytes, three address records, the password and the rate as four
// big-endian bytes. Decode reads in the same order, so a field can only be added or moved in both
// methods together.
std::vector<std::uint8_t> WakeOnLanBlock::Encode(const WakeOnLanConfig& config) {
  std::vector<std::uint8_t> block(Size);
  MutableUText cursor(reinterpret_cast<char*>(block.data()), block.size());
  ByteCursor::WriteByte(cursor, config.forwardingEnabled ? 1 : 0);
  ByteCursor::WriteByte(cursor, config.debugLogging ? 1 : 0);
  for (const IPAddress* address : {&config.ownAddress, &config.subnetAddress, &config.subnetMask}) {
    IPAddress::WriteRecord(MutableUText(cursor.begin, IPAddress::RecordSize), *address);
    // WriteRecord gets a view of its own, so the cursor has to be moved by hand; otherwise the
    // three records would be written over each other.
    cursor.begin += IPAddress::RecordSize;
  }
  ByteCursor::WriteBytes(cursor, UText(reinterpret_cast<const char*>(config.password.data()), config.password.size()));
  ByteCursor::WriteBigEndian32(cursor, config.packetsPerSecond);
  return block;
}

WakeOnLanConfig WakeOnLanBlock::Decode(const std::vector<std::uint8_t>& block) {
  WakeOnLanConfig config;
  // Any other length yields the default configuration. The check also ensures that the reads
  // below, which are not tested one by one, find all their bytes.
  if (block.size() != Size) return config;
  UText cursor(reinterpret_cast<const char*>(block.data()), block.size());
  std::uint8_t flag = 0;
  ByteCursor::ReadByte(cursor, flag);
  config.forwardingEnabled = flag != 0;
  ByteCursor::ReadByte(cursor, flag);
  config.debugLogging = flag != 0;
  for (IPAddress* address : {&config.ownAddress, &config.subnetAddress, &config.subnetMask})
    cursor = IPAddress::ReadRecord(cursor, *address);
  const UText password = ByteCursor::ReadBytes(cursor, config.password.size());
  std::memcpy(config.password.data(), password.begin, config.password.size());
  ByteCursor::ReadBigEndianU32(cursor, config.packetsPerSecond);
  return config;
}

// Six 0xFF bytes followed by sixteen copies of the MAC are the standard wake-up pattern. Network
// cards look for it anywhere in the frame, so the text in front and the mark behind do not disturb
// it.
std::string WakeOnLanPacket::Magic(const WakeOnLanRequest& request) {
  std::string packet = "TVKWol";
  packet.append(6, '\xFF');
  const HardwareAddress mac = MacOf(request.macHigh, request.macLow);
  for (int i = 0; i < 16; ++i) packet.append(reinterpret_cast<const char*>(mac.bytes.data()), mac.bytes.size());
  // A first byte of zero stands for "no password", so a password that begins with a zero byte is
  // left out entirely. Otherwise all eight bytes are sent, zeros included.
  if (request.password[0] != 0) packet.append(reinterpret_cast<const char*>(request.password.data()), 8);
  packet += PacketFields::EndMark;
  return packet;
}

// Each message opens its own socket, which the unique_ptr closes on return and on every throw.
// Failures reach the caller as BroadcastWOLError, with the socket's error code.
void BroadcastWOLMessage(std::uint16_t port, const WakeOnLanRequest& request) {
  SocketAddressList destination;
  ResolvedAddressList::AddFromIPAddress(destination, request.broadcastAddress, port, true);
  SocketOptions options;
  options.SetTimeout(0);
  options.SetDatagram();
  options.SetDualStack(true);
  options.SetOpenOnCreate();
  if (request.broadcastAddress.IsIPv6()) {
    options.SetIPv6();
  } else {
    options.SetIPv4();
  }
  const std::unique_ptr<Socket> socket = Socket::Create(options);
  if (socket->Descriptor() == -1 || destination.IsEmpty()) {
    throw BroadcastWOLError("BroadcastWOLMessage: cannot create socket", socket->LastError());
  }
  // Without the broadcast option the system refuses to send to a broadcast address.
  if (!socket->SetBroadcast(true)) {
    throw BroadcastWOLError("BroadcastWOLMessage: cannot set broadcast option", socket->LastError());
  }
  const std::string packet = WakeOnLanPacket::Magic(request);
  if (socket->SendTo(packet.data(), packet.size(), 0, *destination.First()) == -1) {
    throw BroadcastWOLError("BroadcastWOLMessage: cannot send message", socket->LastError());
  }
}

void WOLActivityLogger::Log(std::int64_t now, UText text) {
  // The test comes before the time is formatted, so a disabled logger does no text work.
  if (!enabled || !session) return;
  std::string line = "UDPMessage ";
  try {
    AppendWithin(line, FormatMicrosecondsAsDateTimeText(now, LocalTimeZoneOffset()).Text());
  } catch (const ConstDataCapacityExceeded&) {
    return;  // a time that has no text: the debug line is not worth more
  }
  AppendWithin(line, ": ");
  AppendWithin(line, text);
  session->Log(UText(line), ListenerLogKind::Debug);
}

// The line is the text, the MAC and the entry's flags as they are at the moment of the call, for
// example "Recv wolf packet(add) 02-00-00-00-00-01, pending." A caller that changes the flags must
// do so first if the line is to show it.
void WOLActivityLogger::LogEntry(std::int64_t now, UText text, const WakeOnLanEntry& entry) {
  if (!enabled || !session) return;
  std::string line;
  AppendWithin(line, text);
  AppendWithin(line, " ");
  AppendWithin(line, FormatMacAddressText(MacOf(entry.macHigh, entry.macLow)).Text());
  if (entry.pending) AppendWithin(line, ", pending");
  if (entry.sent) AppendWithin(line, ", sent");
  AppendWithin(line, ".");
  Log(now, UText(line));
}

// An empty clock is replaced by the system time, so Configure can call it without a check. The
// addresses start as IPv4 zeros, and the table stays unused until Configure makes it active.
WakeOnLanForwardTable::WakeOnLanForwardTable(WOLActivityLoggerBase& logger, Clock clock)
    : logger_(logger), clock_(clock ? std::move(clock) : Clock(CurrentTimeValue)) {
  for (IPAddress* address : {&subnetMask_, &ownAddress_, &subnetAddress_, &broadcastAddress_}) {
    *address = IPAddress::V4(0, 0, 0, 0);
  }
}

void WakeOnLanForwardTable::Configure(const WakeOnLanConfig& config, bool previousLogging) {
  // A repeated, unchanged configuration returns here and keeps the entries, the pending marks and
  // the budget. After Deactivate the active flag differs, so enabling again always rebuilds the
  // table. The debug flag is not stored here, which is why the caller passes in the previous one.
  if (config.packetsPerSecond == rate_ && config.ownAddress == ownAddress_ && config.password == password_ &&
      config.subnetAddress == subnetAddress_ && config.subnetMask == subnetMask_ &&
      config.forwardingEnabled == active_ && config.debugLogging == previousLogging) {
    return;
  }
  if (config.packetsPerSecond > 100) {
    rate_ = 100;
    interval_ = 10000;
    perTick_ = 10;
  } else if (config.packetsPerSecond == 0) {
    rate_ = 1;
    interval_ = 1000000;
    perTick_ = 1;
  } else {
    rate_ = config.packetsPerSecond;
    interval_ = 1000000 / rate_;
    // Below 10 the division would give 0 and the budget would never fall, so the amount is at
    // least 1. For 55 it is 5, at an interval of 18181 microseconds.
    perTick_ = rate_ < 10 ? 1 : rate_ / 10;
  }
  lastEvent_ = clock_();
  delay_ = false;
  budget_ = 0;
  ownAddress_ = config.ownAddress;
  password_ = config.password;
  subnetAddress_ = config.subnetAddress;
  subnetMask_ = config.subnetMask;
  broadcastAddress_ = IPAddress::BroadcastAddress(subnetAddress_, subnetMask_, 2, 1);
  capacity_ = std::min(IPAddress::InvertedLow32(subnetMask_), MaximumCapacity);
  // All entries are allocated at once and the vector does not grow afterwards, so the pointers
  // FindOrAdd returns stay valid until the next Configure or Deactivate.
  entries_.assign(capacity_, WakeOnLanEntry{});
  active_ = true;
  // The last request id is not reset, so a request already handled is still ignored after a
  // reconfiguration.
  count_ = 0;
  pendingCount_ = 0;
}

void WakeOnLanForwardTable::Deactivate() {
  entries_.clear();
  entries_.shrink_to_fit();
  // The capacity keeps its old value although the entries are gone, so every method that reaches
  // into them has to test this flag first.
  active_ = false;
  count_ = 0;
  pendingCount_ = 0;
}

void WakeOnLanForwardTable::CorrectClock(std::int64_t now) {
  // If the clock was set back, the last event would lie in the future and the inactivity limit
  // would be reached too late.
  if (lastEvent_ > now) lastEvent_ = now;
}

// The MAC is compared as two numbers, in a linear search over the entries in use. `pending`
// applies only to a new entry: a MAC already known keeps its state, so another request does not
// make it pending again.
WakeOnLanForwardTable::Lookup WakeOnLanForwardTable::FindOrAdd(const std::uint8_t* mac, bool pending) {
  const std::uint32_t macHigh = (std::uint32_t{mac[0]} << 8) | mac[1];
  const std::uint32_t macLow = (std::uint32_t{mac[2]} << 24) | (std::uint32_t{mac[3]} << 16) |
                               (std::uint32_t{mac[4]} << 8) | mac[5];
  for (std::uint32_t i = 0; i < count_; ++i) {
    if (entries_[i].macHigh == macHigh && entries_[i].macLow == macLow) return {&entries_[i], false};
  }
  // This comes after the search, so a full table still finds the MACs it holds; only new ones get
  // a null entry.
  if (count_ == capacity_) return {nullptr, false};
  WakeOnLanEntry& added = entries_[count_++];
  added = {macHigh, macLow, pending, false};
  if (pending) ++pendingCount_;
  return {&added, true};
}

void WakeOnLanForwardTable::OnForwardRequest(UText packet, std::int64_t now) {
  using namespace PacketFields;
  // The exact length is checked before anything is read, which makes all the fixed offsets below
  // valid.
  if (!active_ || packet.Length() != WakeOnLanPacket::ForwardRequestSize) return;
  if (!MarkAt(packet, 142, EndMark)) return;
  const std::uint32_t id = U32At(packet, 5);
  if (lastRequestId_ == id) return;
  // The id is stored before the remaining checks, so a request refused further down is not
  // examined again when it is repeated. Only the latest id is remembered.
  lastRequestId_ = id;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(packet.begin);
  Subnet subnet;
  try {
    subnet = Subnet(IPAddress::V4(bytes[13], bytes[14], bytes[15], bytes[16]), bytes[17]);
  } catch (const SubnetPrefixLengthTooLarge&) {
    return;
  } catch (const NonCanonicalSubnetAddress&) {
    return;
  }
  const std::uint32_t macs = U32At(packet, 18);
  // The count comes from the packet and limits the loop below, so it has to be checked first. The
  // MACs start at offset 22, and twenty of them end at 142, where the end mark begins.
  if (U32At(packet, 9) != WakeOnLanPacket::ForwardCode || macs > WakeOnLanPacket::MaximumMacs) return;
  if (!(subnet.mask == subnetMask_) || !(subnet.address == subnetAddress_)) return;
  // Only a request for the own subnet counts as activity; the refused ones do not put off the
  // inactivity clean-up.
  lastEvent_ = now;
  for (std::uint32_t i = 0; i < macs; ++i) {
    const auto [entry, added] = FindOrAdd(bytes + 22 + 6 * i, true);
    if (!entry) {
      logger_.Log(now, "Recv wolf packet(ignore table full).");
    } else {
      logger_.LogEntry(now, added ? "Recv wolf packet(add)" : "Recv wolf packet(already in table)", *entry);
    }
  }
}

namespace {

// Whether `sender` orders below `own`: IPv4 below IPv6, otherwise by the address bytes; equal
// bytes count as higher.
bool SenderIsLower(const IPAddress& sender, const IPAddress& own) {
  // Different families are decided by family alone, without comparing bytes: an IPv4 sender is
  // below an IPv6 own address, and never the reverse.
  if (sender.IsIPv6() != own.IsIPv6()) return !sender.IsIPv6();
  return std::memcmp(sender.address, own.address, 16) < 0;
}

}  // namespace

void WakeOnLanForwardTable::OnMagicPacket(std::int64_t now, const IPAddress& sender, const std::uint8_t (&mac)[6]) {
  if (!active_) return;
  if (!(IPAddress::ApplyPrefixMask(sender, subnetMask_, false) == subnetAddress_)) {
    logger_.Log(now, "Recv magic packet(ignore subnet mismatch).");
    return;
  }
  // The agent can hear its own broadcasts. Send has already counted them in the budget, so they
  // must not be counted a second time here.
  if (sender == ownAddress_) {
    logger_.Log(now, "Recv magic packet(ignore self).");
    return;
  }
  lastEvent_ = now;
  // The budget counts every accepted packet on the subnet, whether its MAC is new, known or has no
  // room. Sends by others therefore use up the same rate as the table's own.
  ++budget_;
  const auto [entry, added] = FindOrAdd(mac, false);
  if (!entry) {
    logger_.Log(now, "Recv magic packet(ignore table full).");
    return;
  }
  if (added) {
    logger_.LogEntry(now, "Recv magic packet(add not pending)", *entry);
    return;
  }
  // Another sender has already woken this MAC, so it is taken off the pending ones and SendStep
  // passes over it.
  if (entry->pending) {
    entry->pending = false;
    --pendingCount_;
    logger_.LogEntry(now, "Recv magic packet(became not pending)", *entry);
  }
  if (entry->sent) {
    if (SenderIsLower(sender, ownAddress_)) {
      delay_ = true;
      logger_.LogEntry(now, "Recv magic packet(from lower IP so delay)", *entry);
    } else {
      logger_.LogEntry(now, "Recv magic packet(from higher IP)", *entry);
    }
  }
}

// The entry must be pending, or the pending count would go wrong. Flags and counts change before
// the broadcast, so a failed send still counts as sent and is not tried again. Its exceptions are
// logged and do not leave this method.
void WakeOnLanForwardTable::Send(WakeOnLanEntry& entry, std::int64_t now, std::uint16_t port) {
  entry.pending = false;
  entry.sent = true;
  --pendingCount_;
  ++budget_;
  lastEvent_ = now;
  logger_.LogEntry(now, "Send magic packet", entry);
  try {
    BroadcastWOLMessage(port, {entry.macHigh, entry.macLow, broadcastAddress_, password_});
  } catch (const BroadcastWOLError& failure) {
    logger_.Log(now, UText(failure.message + " (error code = " + std::to_string(failure.code) + ")"));
  } catch (const std::exception&) {
    logger_.Log(now, "Unknown error broadcasting WOL message");
  }
}

// The result is false only when the drain fails; an inactive table and a step with nothing to do
// both return true.
bool WakeOnLanForwardTable::SendStep(std::int64_t now, std::uint16_t port, const Drain& drain) {
  if (!active_) return true;
  if (count_ != 0 && now - lastEvent_ > InactivityLimit) {
    // Setting the count to zero is enough to empty the table, as FindOrAdd overwrites the old
    // entries. The table stays active.
    count_ = 0;
    pendingCount_ = 0;
    budget_ = 0;
    delay_ = false;
    lastEvent_ = now;
    logger_.Log(now, "Inactivity timer cleanup.");
  }
  // On the first step, or after the clock was set back, the tick starts at the present time. The
  // test below then ends the step, so sending waits for a full interval.
  if (!lastTick_ || *lastTick_ > now) lastTick_ = now;
  if (now - *lastTick_ <= interval_) return true;
  lastTick_ = now;
  // The budget is unsigned, so it stops at 0 instead of wrapping. With rate 55, a budget of 57
  // falls by 5 to 52, which leaves room for three sends before the loop stops at 55.
  budget_ = budget_ > perTick_ ? budget_ - perTick_ : 0;
  sendPosition_ = 0;
  // The drain may change the table, so everything is read afresh after each send.
  for (;;) {
    if (pendingCount_ == 0) break;
    if (delay_ && now >= lastEvent_ + DelayWindow) break;
    if (budget_ >= rate_ || sendPosition_ >= count_) {
      delay_ = false;
      break;
    }
    WakeOnLanEntry& entry = entries_[sendPosition_];
    if (!entry.pending) {
      if (++sendPosition_ == count_) {
        delay_ = false;
        break;
      }
      continue;
    }
    delay_ = false;
    // The position is not advanced here. Send clears the pending flag, so the next round steps
    // past this entry.
    Send(entry, now, port);
    // Reading between sends lets a packet just heard take further MACs off the pending ones, or
    // use up budget, before the next one goes out.
    if (!drain()) return false;
  }
  return true;
}
