#include "platform/net/host_entry.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files/byte_cursor.h"

namespace {

IPAddress A(const char* text) { return IPAddress::ParseText(text); }
std::string S(const IPAddress& a) { return IPAddress::Format(a, false, 2, 0, true, 0).ToStdString(); }

// The serialized form, written into a buffer of exactly the bound.
std::string Serialize(const HostEntry& entry) {
  std::string buffer(HostEntry::SerializedSizeBound(entry), '\xEE');
  MutableUText cursor(buffer.data(), buffer.size());
  HostEntry::Write(cursor, entry);
  buffer.resize(buffer.size() - cursor.Length());
  return buffer;
}

HostEntry Deserialize(const std::string& bytes) {
  HostEntry entry;
  UText cursor(bytes);
  HostEntry::Read(cursor, entry);
  EXPECT_TRUE(cursor.IsEmpty());
  return entry;
}

struct RoundTrip {
  const char* label;
  std::string name;
  std::int64_t time;
  std::int64_t timeRead;
  const char* address;
  std::uint8_t distanceLow;
  std::size_t gatewaysKept;
};

TEST(HostEntry, RoundTripsThroughItsSerializedForm) {
  const RoundTrip cases[] = {
      {"fresh entry, never selected", "", HostEntry::Never, HostEntry::Never, "0.0.0.0", 255, 20},
      {"empty name, no gateways", "", 1700000000000000, 1700000000000000, "10.1.2.3", 0, 0},
      {"time cut to whole seconds", "relay.example", 1700000000999999, 1700000000000000, "192.168.7.9", 3, 3},
      {"time zero", "r", 0, 0, "255.255.255.255", 1, 1},
      {"last 32-bit second", "r", 4294967295000000, 4294967295000000, "1.2.3.4", 20, 20},
      {"long name, IPv6 with zone", std::string(300, 'n') + "\xC3\xA9", HostEntry::Never, HostEntry::Never,
       "fe80::1%eth0", 25, 20},
      {"IPv6 without zone", "six", 86400000000, 86400000000, "2001:db8::1:0:0:1", 21, 20},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.label);
    HostEntry entry;
    entry.name = UText(c.name);
    entry.selectionTime = c.time;
    entry.address = A(c.address);
    entry.portNumber = 52311;
    entry.priority = 7;
    entry.weight = 65535;
    entry.distanceLow = c.distanceLow;
    entry.distanceHigh = 200;
    entry.competitionSize = -5;
    entry.competitionWeight = 2147483647;
    for (std::size_t i = 0; i < HostEntry::MaxGateways; ++i)
      entry.gateways[i] = i % 2 ? IPAddress::V4(10, 0, 0, static_cast<std::uint8_t>(i))
                                : A(("2001:db8::ff:" + std::to_string(i)).c_str());

    const std::string bytes = Serialize(entry);
    EXPECT_EQ(bytes.size(), c.name.size() + 54 + 26 * c.gatewaysKept);
    const HostEntry back = Deserialize(bytes);

    EXPECT_EQ(back.name.AsUText().ToStdString(), c.name);
    EXPECT_EQ(back.selectionTime, c.timeRead);
    EXPECT_EQ(S(back.address), S(entry.address));
    EXPECT_EQ(back.address.IsIPv6(), entry.address.IsIPv6());
    EXPECT_TRUE(back.address.IsValid());
    EXPECT_EQ(back.portNumber, 52311);
    EXPECT_EQ(back.priority, 7);
    EXPECT_EQ(back.weight, 65535);
    EXPECT_EQ(back.distanceLow, c.distanceLow);
    EXPECT_EQ(back.distanceHigh, 200);
    EXPECT_EQ(back.competitionSize, -5);
    EXPECT_EQ(back.competitionWeight, 2147483647);
    ASSERT_EQ(HostEntry::Addresses(back).size(), c.gatewaysKept);
    for (std::size_t i = 0; i < HostEntry::MaxGateways; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(S(back.gateways[i]), i < c.gatewaysKept ? S(entry.gateways[i]) : "0.0.0.0");
      EXPECT_EQ(back.gateways[i].IsIPv6(), i < c.gatewaysKept && entry.gateways[i].IsIPv6());
      EXPECT_TRUE(back.gateways[i].IsValid());
    }
  }
}

TEST(HostEntry, WritesBigEndianFieldsInOrder) {
  HostEntry entry;
  entry.name = UText("ab");
  entry.selectionTime = 0x01020304LL * 1000000 + 999999;
  entry.address = A("10.1.2.3");
  entry.portNumber = 0x1234;
  entry.priority = 0x5678;
  entry.weight = 0x9ABC;
  entry.distanceLow = 1;
  entry.distanceHigh = 0xFE;
  entry.competitionSize = -2;
  entry.competitionWeight = 0x0A0B0C0D;
  entry.gateways[0] = A("192.168.0.1");
  entry.gateways[1] = A("192.168.0.2");  // beyond distance low: not written

  const std::string twelveZeros(12, '\0'), zoneBytes(10, '\0');
  const std::string expected = std::string("\x00\x00\x00\x02", 4) + "ab" + "\x01\x02\x03\x04" +
                               twelveZeros + "\x0A\x01\x02\x03" + zoneBytes +
                               "\x12\x34\x56\x78\x9A\xBC" + "\x01\xFE" + "\xFF\xFF\xFF\xFE" +
                               "\x0A\x0B\x0C\x0D" + std::string("\x00\x00\x00\x01", 4) +
                               twelveZeros + std::string("\xC0\xA8\x00\x01", 4) + zoneBytes;
  EXPECT_EQ(Serialize(entry), expected);

  // A zone takes the ten bytes after the sixteen address bytes.
  HostEntry six;
  six.address = A("fe80::a%net0");
  six.distanceLow = 0;
  const std::string sixBytes = Serialize(six);
  EXPECT_EQ(sixBytes.substr(8, 26), std::string("\xFE\x80", 2) + std::string(13, '\0') + "\x0A" +
                                        "net0" + std::string(6, '\0'));

  // Never is written as the low 32 bits of its whole seconds.
  EXPECT_EQ(sixBytes.substr(4, 4), "\x84\x2F\xA5\x0A");
}

TEST(HostEntry, FreshAndReadEntriesStartFromTheSameValues) {
  HostEntry fresh;
  EXPECT_TRUE(fresh.name.IsEmpty());
  EXPECT_EQ(fresh.selectionTime, HostEntry::Never);
  EXPECT_EQ(S(fresh.address), "0.0.0.0");
  EXPECT_TRUE(fresh.address.IsValid());
  EXPECT_EQ(fresh.priority, 65535);
  EXPECT_EQ(fresh.distanceLow, 255);
  EXPECT_EQ(fresh.distanceHigh, 255);
  for (const IPAddress& gateway : fresh.gateways) EXPECT_TRUE(gateway.IsValid() && !gateway.IsIPv6());

  // Reading replaces everything an entry held before, including gateways the data lacks.
  HostEntry small;
  small.distanceLow = 0;
  const std::string bytes = Serialize(small);
  HostEntry used;
  used.name = UText("old");
  used.gateways[19] = A("fe80::9%x");
  UText cursor(bytes);
  HostEntry::Read(cursor, used);
  EXPECT_TRUE(used.name.IsEmpty());
  EXPECT_EQ(S(used.gateways[19]), "0.0.0.0");
  EXPECT_EQ(used.distanceLow, 0);
}

TEST(HostEntry, WriteNeedsTheWholeBoundBeforeWritingAnything) {
  for (std::uint8_t distanceLow : {std::uint8_t{0}, std::uint8_t{20}}) {
    SCOPED_TRACE(distanceLow);
    HostEntry entry;
    entry.name = UText("abc");
    entry.distanceLow = distanceLow;
    ASSERT_EQ(HostEntry::SerializedSizeBound(entry), 577u);

    std::string buffer(576, '\xEE');
    MutableUText cursor(buffer.data(), buffer.size());
    EXPECT_THROW(HostEntry::Write(cursor, entry), DataTooSmall);
    EXPECT_EQ(cursor.begin, buffer.data());
    EXPECT_EQ(buffer, std::string(576, '\xEE'));

    buffer.assign(577, '\xEE');
    cursor = MutableUText(buffer.data(), buffer.size());
    HostEntry::Write(cursor, entry);
    EXPECT_EQ(cursor.Length(), 577u - (3 + 54 + 26u * distanceLow));
  }
}

TEST(HostEntry, ReadRaisesWhenTheDataEndsAtAnyPoint) {
  HostEntry entry;
  entry.name = UText("relay");
  entry.address = A("fe80::1%eth0");
  entry.distanceLow = 3;
  const std::string bytes = Serialize(entry);
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    const std::string shortBytes = bytes.substr(0, cut);
    UText cursor(shortBytes);
    HostEntry into;
    EXPECT_THROW(HostEntry::Read(cursor, into), ConstDataTooSmall);
  }

  // A damaged name length far beyond the data.
  std::string damaged = bytes;
  damaged.replace(0, 4, "\xFF\xFF\xFF\xFF");
  UText cursor(damaged);
  HostEntry into;
  EXPECT_THROW(HostEntry::Read(cursor, into), ConstDataTooSmall);
}

TEST(HostEntry, ReadKeepsTwentyGatewaysOfMore) {
  HostEntry entry;
  entry.distanceLow = 22;
  for (std::size_t i = 0; i < HostEntry::MaxGateways; ++i)
    entry.gateways[i] = IPAddress::V4(10, 0, 0, static_cast<std::uint8_t>(i));
  std::string bytes = Serialize(entry);
  // Patch the gateway count to 22 and add two more records.
  const std::size_t countAt = bytes.size() - 4 - 20 * IPAddress::RecordSize;
  bytes.replace(countAt, 4, std::string("\x00\x00\x00\x16", 4));
  std::string extra(2 * IPAddress::RecordSize, '\0');
  extra[15] = 1;
  extra[IPAddress::RecordSize + 15] = 2;
  bytes += extra;
  std::string trailer = "tail";
  bytes += trailer;

  HostEntry back;
  UText cursor(bytes);
  HostEntry::Read(cursor, back);
  EXPECT_EQ(cursor.View(), "tail");
  EXPECT_EQ(back.distanceLow, 22);
  ASSERT_EQ(HostEntry::Addresses(back).size(), 20u);
  EXPECT_EQ(S(back.gateways[19]), "10.0.0.19");

  // A stored count larger than distance low does not change it.
  bytes.resize(bytes.size() - trailer.size());
  bytes[countAt - 10] = 2;  // distance low
  UText again(bytes);
  HostEntry::Read(again, back);
  EXPECT_TRUE(again.IsEmpty());
  EXPECT_EQ(back.distanceLow, 2);
  EXPECT_EQ(HostEntry::Addresses(back).size(), 2u);
  EXPECT_EQ(S(back.gateways[5]), "10.0.0.5");
}

}  // namespace
