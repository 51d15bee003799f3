// HostEntry: a relay as relay selection knows it, and its serialized form, which the control
// code keeps in the agent's settings as an encoded block. Integers are big-endian, with no
// padding; reads and writes go through the checked byte cursors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "platform/net/ip_address.h"
#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"

struct HostEntry {
  static constexpr std::size_t MaxGateways = 20;
  // The smallest time: the relay was never selected.
  static constexpr std::int64_t Never = std::numeric_limits<std::int64_t>::min();

  AutoUString<UTF8> name;
  // Microseconds since 1970-01-01 00:00:00 UTC.
  std::int64_t selectionTime = Never;
  IPAddress address = IPAddress::V4(0, 0, 0, 0);
  std::uint16_t portNumber = 0;
  std::uint16_t priority = 65535;
  std::uint16_t weight = 0;
  // The fewest hops to the relay, and the number of meaningful gateways (at most 20 kept).
  std::uint8_t distanceLow = 255;
  std::uint8_t distanceHigh = 255;
  std::int32_t competitionSize = 0;
  std::int32_t competitionWeight = 0;
  // Each 0.0.0.0 in a fresh entry.
  IPAddress gateways[MaxGateways];

  HostEntry();

  // The largest serialized form: the name's byte count and 574.
  static std::size_t SerializedSizeBound(const HostEntry& entry);
  // Raises DataTooSmall, before writing anything, when fewer than SerializedSizeBound bytes
  // remain.
  static void Write(MutableUText& cursor, const HostEntry& entry);
  // Resets `entry` to a fresh one, then reads it; raises ConstDataTooSmall when the data ends
  // early, leaving the entry partly filled.
  static void Read(UText& cursor, HostEntry& entry);
  // The first min(distance low, 20) gateways.
  static std::span<const IPAddress> Addresses(const HostEntry& entry);
};
