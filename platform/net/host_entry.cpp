// Writing and reading the serialized form of a host entry. The time is kept as whole seconds
// in 32 bits; "never" is stored as the bits its seconds truncate to, and those bits are read
// back as never (the one second they would otherwise name lies in 2040).
#include "platform/net/host_entry.h"

#include <algorithm>
#include <iterator>

#include "platform/files/byte_cursor.h"

namespace {

// The fixed part before the gateway records: the name length, time, address record, port
// number, priority, weight, the two distances, the competition figures and the gateway count.
constexpr std::size_t FixedSize = 4 + 4 + IPAddress::RecordSize + 2 + 2 + 2 + 1 + 1 + 4 + 4 + 4;
static_assert(FixedSize + HostEntry::MaxGateways * IPAddress::RecordSize == 574);

constexpr std::int64_t MicrosecondsPerSecond = 1000000;
constexpr std::uint32_t NeverSeconds = static_cast<std::uint32_t>(HostEntry::Never / MicrosecondsPerSecond);

void WriteRecord(MutableUText& cursor, const IPAddress& address) {
  if (cursor.Length() < IPAddress::RecordSize) throw DataTooSmall();
  cursor = IPAddress::WriteRecord(cursor, address);
}

void ReadRecord(UText& cursor, IPAddress& address) {
  if (cursor.Length() < IPAddress::RecordSize) throw ConstDataTooSmall();
  cursor = IPAddress::ReadRecord(cursor, address);
}

std::uint32_t GatewayCount(const HostEntry& entry) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(entry.distanceLow, HostEntry::MaxGateways));
}

}  // namespace

HostEntry::HostEntry() { std::fill(std::begin(gateways), std::end(gateways), IPAddress::V4(0, 0, 0, 0)); }

std::size_t HostEntry::SerializedSizeBound(const HostEntry& entry) {
  return entry.name.Size() + FixedSize + MaxGateways * IPAddress::RecordSize;
}

void HostEntry::Write(MutableUText& cursor, const HostEntry& entry) {
  if (cursor.Length() < SerializedSizeBound(entry)) throw DataTooSmall();
  ByteCursor::WriteBigEndian32(cursor, entry.name.Size());
  ByteCursor::WriteBytes(cursor, entry.name.AsUText());
  ByteCursor::WriteBigEndian32(cursor, static_cast<std::uint32_t>(entry.selectionTime / MicrosecondsPerSecond));
  WriteRecord(cursor, entry.address);
  ByteCursor::WriteBigEndian16(cursor, entry.portNumber);
  ByteCursor::WriteBigEndian16(cursor, entry.priority);
  ByteCursor::WriteBigEndian16(cursor, entry.weight);
  ByteCursor::WriteByte(cursor, entry.distanceLow);
  ByteCursor::WriteByte(cursor, entry.distanceHigh);
  ByteCursor::WriteBigEndian32(cursor, static_cast<std::uint32_t>(entry.competitionSize));
  ByteCursor::WriteBigEndian32(cursor, static_cast<std::uint32_t>(entry.competitionWeight));
  const std::uint32_t count = GatewayCount(entry);
  ByteCursor::WriteBigEndian32(cursor, count);
  for (std::uint32_t i = 0; i < count; ++i) WriteRecord(cursor, entry.gateways[i]);
}

void HostEntry::Read(UText& cursor, HostEntry& entry) {
  entry = HostEntry();
  std::uint32_t nameLength;
  ByteCursor::ReadBigEndianU32(cursor, nameLength);
  // A name cut short by the end of the data keeps what is there; the next read then fails.
  entry.name = ByteCursor::ReadBytes(cursor, std::min<std::size_t>(nameLength, cursor.Length()));
  std::uint32_t seconds;
  ByteCursor::ReadBigEndianU32(cursor, seconds);
  entry.selectionTime = seconds == NeverSeconds ? Never : seconds * MicrosecondsPerSecond;
  ReadRecord(cursor, entry.address);
  ByteCursor::ReadBigEndianU16(cursor, entry.portNumber);
  ByteCursor::ReadBigEndianU16(cursor, entry.priority);
  ByteCursor::ReadBigEndianU16(cursor, entry.weight);
  ByteCursor::ReadByte(cursor, entry.distanceLow);
  ByteCursor::ReadByte(cursor, entry.distanceHigh);
  ByteCursor::ReadBigEndian32(cursor, entry.competitionSize);
  ByteCursor::ReadBigEndian32(cursor, entry.competitionWeight);
  std::uint32_t count;
  ByteCursor::ReadBigEndianU32(cursor, count);
  // Records beyond the twentieth are read and dropped.
  IPAddress dropped;
  for (std::uint32_t i = 0; i < count; ++i) ReadRecord(cursor, i < MaxGateways ? entry.gateways[i] : dropped);
}

std::span<const IPAddress> HostEntry::Addresses(const HostEntry& entry) {
  return std::span<const IPAddress>(entry.gateways, GatewayCount(entry));
}
