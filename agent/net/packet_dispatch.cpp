// The dispatch table of the listen port's messages.
#include "agent/net/packet_dispatch.h"

#include <algorithm>
#include <cstring>

#include "agent/net/packet_fields.h"
#include "data/numerals/numerals.h"

namespace {

// Dispatch picks a handler by tag, and the command and peer handlers check length and end mark
// before they read any field, then fill a ListenerCommand and post it to the session. Relay
// commands also pass a duplicate check and code filters that depend on origin and sender.
// Wake-on-LAN packets go to the forward table instead. A message that fails a check here is
// dropped silently.
constexpr std::size_t ShortCommandSize = 21;
// Five tag bytes, four 32-bit numbers and the four-byte end mark: 5 + 16 + 4 = 25. This is also
// the smallest variable-length message, one whose text and data are both empty.
constexpr std::size_t CommandSize = 25;
// Tag, id, code and the two lengths of "TVK13" and "TVKOM", before the text.
constexpr std::size_t VariableHeaderSize = 21;

bool TakenOnlyFromStream(std::uint32_t code) {
  return code == SendUdpMessageCode || code == PeerMessageCode || code == HeartbeatCode;
}

// The text and data of a variable-length message whose length fields match its length.
bool SplitVariable(UText message, UText& text, UText& data) {
  using namespace PacketFields;
  if (message.Length() < CommandSize) return false;
  const std::uint64_t textLength = U32At(message, 13);
  const std::uint64_t dataLength = U32At(message, 17);
  // The sum is done in 64 bits, so two huge length fields cannot wrap round to a match. With 3
  // bytes of text and 10 of data, the message must be exactly 25 + 3 + 10 = 38 bytes long.
  if (CommandSize + textLength + dataLength != message.Length()) return false;
  if (!MarkAt(message, VariableHeaderSize + textLength + dataLength, EndMark)) return false;
  text = UText(message.begin + VariableHeaderSize, textLength);
  data = UText(text.end, dataLength);
  return true;
}

void CopyData(ListenerCommand& command, UText data) {
  // Data over the capacity is cut, not refused: 500 bytes arrive as 384, and param2 then says 384
  // as well.
  command.dataLength = static_cast<std::uint32_t>(std::min(data.Length(), ListenerCommand::DataCapacity));
  if (command.dataLength != 0) std::memcpy(command.data, data.begin, command.dataLength);
  command.param2 = command.dataLength;
}

// The codes of the command switch and of the session's and control manager's own handling.
constexpr std::uint32_t ActedOnCodes[] = {2, 4, 7, 8, 9, 12, 13, 14, 16, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};

bool IsLinkLocal(const IPAddress& address) {
  // The mask keeps the top two bits of the second byte, so fe80 up to febf match.
  return address.IsIPv6() && address.address[0] == 0xfe && (address.address[1] & 0xc0) == 0x80;
}

}  // namespace

bool IsActedOnCommandCode(std::uint32_t code) {
  return std::find(std::begin(ActedOnCodes), std::end(ActedOnCodes), code) != std::end(ActedOnCodes);
}

PacketDispatcher::PacketDispatcher(ListenerSession& session, WakeOnLanForwardTable& wakeOnLan,
                                   const RelaySources& relays)
    : session_(session), wakeOnLan_(wakeOnLan), relays_(relays) {}

bool PacketDispatcher::IsRecent(std::uint32_t id, bool fromRelay) {
  RecentIds& recent = fromRelay ? relayIds_ : otherIds_;
  // A repeat returns here without being moved to the end, so an id ages from when it was first
  // recorded.
  if (std::find(recent.ids, recent.ids + recent.count, id) != recent.ids + recent.count) return true;
  if (recent.count == RecentIdCount) {
    // Drops the oldest id to make room: 1 2 3 4 5 followed by 6 leaves 2 3 4 5 6.
    std::move(recent.ids + 1, recent.ids + RecentIdCount, recent.ids);
    --recent.count;
  }
  recent.ids[recent.count++] = id;
  return false;
}

void PacketDispatcher::Dispatch(UText message, const IPAddress& sender, MessageOrigin origin, std::int64_t now) {
  using namespace PacketFields;
  const std::size_t n = message.Length();
  if (MarkAt(message, 0, "TVK10") || MarkAt(message, 0, "TVK11") || MarkAt(message, 0, "TVK13")) {
    DispatchCommand(message, UText(message.begin, 5), sender, origin);
  } else if (MarkAt(message, 0, "TVKOM")) {
    DispatchPeerMessage(message, sender, origin);
  } else if (n == WakeOnLanPacket::ForwardRequestSize && MarkAt(message, 0, "TVK12")) {
    if (wakeOnLan_.IsActive() && FromRelay(sender, origin)) wakeOnLan_.OnForwardRequest(message, now);
  } else if ((n == WakeOnLanPacket::MagicSize || n == WakeOnLanPacket::MagicWithPasswordSize) &&
             MarkAt(message, 0, "TVKWo") && MarkAt(message, n - 4, EndMark)) {
    if (!wakeOnLan_.IsActive()) return;
    std::uint8_t mac[6];
    std::memcpy(mac, message.begin + WakeOnLanPacket::MacOffset, sizeof mac);
    wakeOnLan_.OnMagicPacket(now, sender, mac);
  }
}

void PacketDispatcher::DispatchCommand(UText message, UText tag, const IPAddress& sender, MessageOrigin origin) {
  using namespace PacketFields;
  ListenerCommand command;
  // The two short forms keep this text; only the variable-length form replaces it.
  UText text("UDP");
  UText data;
  if (UTextEquals(tag, "TVK10")) {
    if (message.Length() != ShortCommandSize || !MarkAt(message, 17, EndMark)) return;
    command.param1 = U32At(message, 13);
  } else if (UTextEquals(tag, "TVK11")) {
    if (message.Length() != CommandSize || !MarkAt(message, 21, EndMark)) return;
    command.param1 = U32At(message, 13);
    command.param2 = U32At(message, 17);
  } else {
    if (!SplitVariable(message, text, data)) return;
    command.param1 = static_cast<std::uint32_t>(text.Length());
  }
  // The id and code sit at the same offsets in all three layouts, and each branch above has
  // already proved the message long enough to hold them.
  command.id = U32At(message, 5);
  command.code = U32At(message, 9);
  // Must be set before the duplicate check, which uses it to choose the list of ids.
  command.fromRelay = FromRelay(sender, origin);
  // The id is recorded even when the code then drops the packet.
  if (IsRecent(command.id, command.fromRelay)) return;
  if (command.code > HighestCommandCode || !IsActedOnCommandCode(command.code)) return;
  if (origin == MessageOrigin::Datagram && TakenOnlyFromStream(command.code)) return;
  if (command.code == ReachabilityPingCode && !command.fromRelay) return;
  command.fromDatagram = origin == MessageOrigin::Datagram;
  command.text.assign(text.begin, text.Length());
  if (UTextEquals(tag, "TVK13")) CopyData(command, data);
  session_.PostCommand(command);
}

void PacketDispatcher::DispatchPeerMessage(UText message, const IPAddress& sender, MessageOrigin origin) {
  using namespace PacketFields;
  UText kind;
  UText data;
  if (!SplitVariable(message, kind, data)) return;
  std::uint32_t kindValue = 0;
  // The text part has to be a decimal number: "7" ends up as 7 in param1, while an empty or
  // non-numeric text drops the message.
  if (kind.IsEmpty() || ParseDecimal32Strict(kind, kindValue) != NumeralResult::Success) return;
  ListenerCommand command;
  command.code = U32At(message, 9);
  // From the network a peer message is only ever a peer message, posted as from its real sender.
  if (origin == MessageOrigin::Datagram && command.code != PeerMessageCode) return;
  command.param1 = kindValue;
  command.id = U32At(message, 5);
  // The text carries the sender's address, since the kind already went into param1. fromDatagram
  // and fromRelay keep their false defaults.
  command.text = IPAddress::Format(sender, false, 2, 0, IsLinkLocal(sender)).ToStdString();
  CopyData(command, data);
  session_.PostCommand(command);
}
