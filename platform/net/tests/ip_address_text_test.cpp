/*
 * Checks reading and printing of addresses, first against fixed tables and then against inet_pton,
 * inet_ntop and Python's ipaddress module. The tables fix the accepted and rejected grammar and
 * the five print styles; the peers then cover 400 generated addresses that are rich in zero
 * groups. Raw bytes are compared as hexadecimal wherever possible, so that a parsing error cannot
 * be hidden by a matching printing error. The generator is seeded with a constant, so a failure
 * can be repeated.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/net/ip_address.h"
#include "testsupport/peer.h"

namespace {

// Covers all 16 bytes whatever the family, so an IPv4 address shows as 24 zeros followed by its
// own eight digits.
std::string Hex(const IPAddress& a) {
  std::string s;
  char b[3];
  for (std::uint8_t v : a.address) {
    std::snprintf(b, sizeof b, "%02x", v);
    s += b;
  }
  return s;
}

// Style 0 pads each group to four digits, 2 compresses zeros and 4 does neither; 1 and 3 are the
// forms of 4 and 2 with a dotted IPv4 tail. The zone is off by default because the result is
// compared with peers that get none.
std::string Print(const IPAddress& a, int style, bool zone = false) {
  return IPAddress::Format(a, false, style, 0, zone, 0).ToStdString();
}

IPAddress V6(const char* text) { return IPAddress::ParseText(text); }

TEST(IPAddressParse, AcceptedTexts) {
  struct Case {
    const char* text;
    bool ipv6;
    const char* bytes;  // the 16 address bytes in hexadecimal
    const char* zone;
  };
  // Some rows are less obvious: decimal parts with leading zeros stay decimal, so 010 is 10 and
  // not octal 8; a zone after an IPv4 address is read but not kept; a zone is cut to ten
  // characters; a single leading colon stands for one zero group, though a single trailing colon
  // is rejected; and extra leading zeros as in 00001 are fine while the value fits 16 bits.
  const Case cases[] = {
      {"192.168.001.010", false, "000000000000000000000000c0a8010a", ""},
      {"010.0.0.1", false, "0000000000000000000000000a000001", ""},
      {"1.2.3.4%eth0", false, "00000000000000000000000001020304", ""},
      {"fe80::1%net0", true, "fe800000000000000000000000000001", "net0"},
      {"fe80::1%abcdefghijkl", true, "fe800000000000000000000000000001", "abcdefghij"},
      {"fe80::%3", true, "fe800000000000000000000000000000", "3"},
      {"::", true, "00000000000000000000000000000000", ""},
      {"::1", true, "00000000000000000000000000000001", ""},
      {"1::", true, "00010000000000000000000000000000", ""},
      {"1::2", true, "00010000000000000000000000000002", ""},
      {"::ffff:10.0.0.1", true, "00000000000000000000ffff0a000001", ""},
      {"::1.2.3.4", true, "00000000000000000000000001020304", ""},
      {"1:0:0:0:0:0:0:8", true, "00010000000000000000000000000008", ""},
      {"00001::", true, "00010000000000000000000000000000", ""},
      {":1:2:3:4:5:6:7", true, "00000001000200030004000500060007", ""},
      {"1:2:3:4:5:6:1.2.3.4", true, "00010002000300040005000601020304", ""},
      {"ABCD:Ef::", true, "abcd00ef000000000000000000000000", ""},
      // "::" standing for a single zero group, as the compressed styles print it.
      {"::2:3:4:5:6:7:8", true, "00000002000300040005000600070008", ""},
      {"1:2:3:4:5:6:7::", true, "00010002000300040005000600070000", ""},
      {"1:2:3::5:6:7:8", true, "00010002000300000005000600070008", ""},
      {"::2:3:4:5:6:1.2.3.4", true, "00000002000300040005000601020304", ""},
  };
  for (const Case& c : cases) {
    IPAddress a = IPAddress::ParseText(c.text);
    EXPECT_TRUE(a.IsValid()) << c.text;
    EXPECT_EQ(a.IsIPv6(), c.ipv6) << c.text;
    EXPECT_EQ(Hex(a), c.bytes) << c.text;
    EXPECT_EQ(a.Zone().ToStdString(), c.zone) << c.text;
    EXPECT_TRUE(IPAddress::IsAddressText(c.text)) << c.text;
  }
}

TEST(IPAddressParse, RejectedTexts) {
  // Among these, a "::" next to eight written groups fails because no group is left for it to
  // stand for, 10000 exceeds 16 bits, and a dotted tail takes the room of two groups, so seven
  // groups before it make nine.
  const char* cases[] = {"256.1.1.1", "1.2.3",    "1.2.3.4.5", "1.2.3.4:80",   "1a.2.3.4", "1:2:3",
                         "1:::2",     "1::2::3",  "10000::",   "1:2:3:4::5:6:7:8", "1:2:3:4:5:6:7:8:9",
                         "1:2:3:4:5:6:7:8::", "::1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:", ":", ":::",
                         "1..2.3",    "1.2.3.4.", "%eth0",     "1:2:3:4:5:6:7:1.2.3.4", "::1.2.3",
                         "1.2.3.4::", "g::1",     " 1.2.3.4",  "1.2.3.4 ",     "host.example", "1%x",
                         "1:2:3:4:5:6:7:%x"};
  for (const char* text : cases) {
    // The same text goes through both ways of reporting failure: ParseText raises, Parse answers
    // an invalid address that does not claim to be IPv6.
    EXPECT_THROW(IPAddress::ParseText(text), NotAnIPAddress) << text;
    EXPECT_FALSE(IPAddress::Parse(text).IsValid()) << text;
    EXPECT_FALSE(IPAddress::Parse(text).IsIPv6()) << text;
  }
  // The range is given with its length, so the final NUL is part of the text and makes it invalid
  // instead of ending it.
  const char withNul[] = {'1', '.', '2', '.', '3', '.', '4', '\0'};
  EXPECT_FALSE(IPAddress::Parse(UText(withNul, sizeof withNul)).IsValid());
}

TEST(IPAddressParse, EmptyTextRaisesOrGivesTheZeroAddress) {
  EXPECT_THROW(IPAddress::ParseText(""), NotAnIPAddress);
  EXPECT_THROW(IPAddress::FromText(AutoUString<UTF8>()), NotAnIPAddress);
  EXPECT_EQ(Print(IPAddress::FromText(AutoUString<UTF8>(UText("::1"))), 2), "::1");
  // A NUL in first place makes the text count as empty, whatever follows it.
  const char nul[] = {'\0', '1'};
  EXPECT_THROW(IPAddress::ParseText(UText(nul, 2)), NotAnIPAddress);
  for (IPAddress a : {IPAddress::Parse(""), IPAddress::FromRange(UText()), IPAddress::Parse(UText(nul, 2))}) {
    EXPECT_TRUE(a.IsValid());
    EXPECT_FALSE(a.IsIPv6());
    EXPECT_EQ(Print(a, 2), "0.0.0.0");
  }
  const char* p = "1.2.3.4";
  // An end before the beginning, or a null end, is invalid and is not treated as empty.
  EXPECT_FALSE(IPAddress::Parse(UText(p + 4, p)).IsValid());
  EXPECT_FALSE(IPAddress::Parse(UText(p, static_cast<const char*>(nullptr))).IsValid());
}

TEST(IPAddressFormat, Styles) {
  struct Case {
    const char* address;
    const char* style[5];
  };
  const Case cases[] = {
      {"2001:db8:0:0:1:0:0:1",
       {"2001:0db8:0000:0000:0001:0000:0000:0001", "2001:db8:0:0:1:0:0.0.0.1", "2001:db8::1:0:0:1",
        "2001:db8::1:0:0.0.0.1", "2001:db8:0:0:1:0:0:1"}},
      {"1:0:2:3:4:5:6:7",
       {"0001:0000:0002:0003:0004:0005:0006:0007", "1:0:2:3:4:5:0.6.0.7", "1::2:3:4:5:6:7", "1::2:3:4:5:0.6.0.7",
        "1:0:2:3:4:5:6:7"}},
      {"::ffff:1.2.3.4",
       {"0000:0000:0000:0000:0000:ffff:0102:0304", "0:0:0:0:0:ffff:1.2.3.4", "::ffff:102:304", "::ffff:1.2.3.4",
        "0:0:0:0:0:ffff:102:304"}},
      {"::", {"0000:0000:0000:0000:0000:0000:0000:0000", "0:0:0:0:0:0:0.0.0.0", "::", "::0.0.0.0", "0:0:0:0:0:0:0:0"}},
      {"::1", {"0000:0000:0000:0000:0000:0000:0000:0001", "0:0:0:0:0:0:0.0.0.1", "::1", "::0.0.0.1", "0:0:0:0:0:0:0:1"}},
      {"0:2:3:4:5:6:7:8",
       {"0000:0002:0003:0004:0005:0006:0007:0008", "0:2:3:4:5:6:0.7.0.8", "::2:3:4:5:6:7:8", "::2:3:4:5:6:0.7.0.8",
        "0:2:3:4:5:6:7:8"}},
      {"1:2:3:4:5:6:7:0",
       {"0001:0002:0003:0004:0005:0006:0007:0000", "1:2:3:4:5:6:0.7.0.0", "1:2:3:4:5:6:7::", "1:2:3:4:5:6:0.7.0.0",
        "1:2:3:4:5:6:7:0"}},
      {"1:2:3:4:5:0:0:0",
       {"0001:0002:0003:0004:0005:0000:0000:0000", "1:2:3:4:5:0:0.0.0.0", "1:2:3:4:5::", "1:2:3:4:5::0.0.0.0",
        "1:2:3:4:5:0:0:0"}},
      {"abcd::ef",
       {"abcd:0000:0000:0000:0000:0000:0000:00ef", "abcd:0:0:0:0:0:0.0.0.239", "abcd::ef", "abcd::0.0.0.239",
        "abcd:0:0:0:0:0:0:ef"}},
      {"10.0.0.1", {"10.0.0.1", "10.0.0.1", "10.0.0.1", "10.0.0.1", "10.0.0.1"}},
  };
  for (const Case& c : cases) {
    IPAddress a = IPAddress::ParseText(c.address);
    for (int style = 0; style < 5; ++style) {
      std::string text = Print(a, style);
      EXPECT_EQ(text, c.style[style]) << c.address << " style " << style;
      // Every printed form reads back as the same address.
      EXPECT_TRUE(IPAddress::Equals(IPAddress::ParseText(text), a)) << text;
    }
  }
}

TEST(IPAddressFormat, SeparatorsZonesAndForcedIPv6) {
  IPAddress a = V6("fe80::1:2%eth0");
  EXPECT_EQ(Print(a, 2), "fe80::1:2");
  EXPECT_EQ(Print(a, 2, true), "fe80::1:2%eth0");
  // A separator of the caller's own turns compression off: style 2 writes out every zero group.
  // Below, style 3 loses its dotted tail in the same way.
  EXPECT_EQ(IPAddress::Format(a, false, 2, '_', true, '*').ToStdString(), "fe80_0_0_0_0_0_1_2*eth0");
  EXPECT_EQ(IPAddress::Format(a, false, 0, '-', false, 0).ToStdString(), "fe80-0000-0000-0000-0000-0000-0001-0002");
  EXPECT_EQ(IPAddress::Format(a, false, 3, '_', false, 0).ToStdString(), "fe80_0_0_0_0_0_1_2");
  // The longest text: 39 characters of address, the percent sign and a full ten-character zone, 50
  // in all.
  IPAddress full = V6("1:2:3:4:5:6:7:8%abcdefghij");
  EXPECT_EQ(Print(full, 0, true), "0001:0002:0003:0004:0005:0006:0007:0008%abcdefghij");

  IPAddress v4 = IPAddress::V4(192, 0, 2, 33);
  EXPECT_EQ(IPAddress::Format(v4, false, 0, '_', true, '*').ToStdString(), "192_0_2_33");
  // Forced to IPv6, the 16 bytes are printed as they are stored, without an ffff group: 192.0 is
  // c000 and 2.33 is 0221.
  EXPECT_EQ(IPAddress::Format(v4, true, 2, 0, false, 0).ToStdString(), "::c000:221");
  EXPECT_EQ(IPAddress::Format(v4, true, 3, 0, false, 0).ToStdString(), "::192.0.2.33");
  EXPECT_EQ(IPAddress::Format(v4, true, 0, 0, false, 0).ToStdString(), "0000:0000:0000:0000:0000:0000:c000:0221");
}

// The C library's inet_pton / inet_ntop and python3's ipaddress module as peers, over a set
// of addresses rich in zero groups.
std::vector<IPAddress> SampleAddresses() {
  std::mt19937 random(20261221);
  std::vector<IPAddress> out;
  for (int n = 0; n < 400; ++n) {
    std::uint8_t bytes[16];
    for (int g = 0; g < 8; ++g) {
      // Half of the groups are zero, a quarter are below 0x100 and a quarter take any 16-bit
      // value, which gives many zero runs of differing length and place.
      unsigned kind = random() % 4;
      unsigned v = kind < 2 ? 0 : kind == 2 ? random() % 0x100 : random() % 0x10000;
      bytes[2 * g] = static_cast<std::uint8_t>(v >> 8);
      bytes[2 * g + 1] = static_cast<std::uint8_t>(v);
    }
    // Every seventh address is IPv4-mapped. The length is explicit because the literal contains
    // NULs.
    if (n % 7 == 0) std::memcpy(bytes, "\0\0\0\0\0\0\0\0\0\0\xff\xff", 12);
    out.push_back(IPAddress::V6(bytes));
  }
  return out;
}

TEST(IPAddressFormat, AgreesWithInetPtonAndNtop) {
  for (const IPAddress& a : SampleAddresses()) {
    char ntop[INET6_ADDRSTRLEN];
    ASSERT_NE(inet_ntop(AF_INET6, a.address, ntop, sizeof ntop), nullptr);
    EXPECT_EQ(Hex(IPAddress::ParseText(ntop)), Hex(a)) << ntop;
    for (int style = 0; style < 5; ++style) {
      std::string text = Print(a, style);
      unsigned char pton[16];
      // The C library must accept each style and read the same bytes, so a text that only
      // ParseText understands fails here.
      ASSERT_EQ(inet_pton(AF_INET6, text.c_str(), pton), 1) << text;
      EXPECT_EQ(std::memcmp(pton, a.address, 16), 0) << text;
    }
  }
  for (const char* v4 : {"0.0.0.0", "255.255.255.255", "192.0.2.1", "10.20.30.40"}) {
    unsigned char pton[4];
    ASSERT_EQ(inet_pton(AF_INET, v4, pton), 1);
    IPAddress a = IPAddress::ParseText(v4);
    // An IPv4 address is kept in the last four of the 16 bytes.
    EXPECT_EQ(std::memcmp(pton, a.address + 12, 4), 0) << v4;
    EXPECT_EQ(Print(a, 2), v4);
  }
}

std::string RunPython(const std::string& script, const std::string& input) {
  // The script is wrapped in single quotes for the shell, so it must not contain one itself.
  return TestPeer::RunWithStdin("python3 -c '" + script + "'", input);
}

TEST(IPAddressFormat, AgreesWithPythonIpaddress) {
  std::vector<IPAddress> samples = SampleAddresses();
  std::string input;
  // Style 4 is sent because it has neither compression nor a dotted tail. The answers come back in
  // the same order and are matched by position.
  for (const IPAddress& a : samples) input += Print(a, 4) + "\n";
  std::string output = RunPython(
      "import sys, ipaddress\n"
      "for line in sys.stdin:\n"
      "    a = ipaddress.IPv6Address(line.strip())\n"
      "    print(a.exploded, a.compressed, a.packed.hex())\n",
      input);
  std::istringstream lines(output);
  std::size_t i = 0;
  std::string exploded, compressed, packed;
  // Without any output the loop does not run at all; the count after it turns that into a failure.
  while (lines >> exploded >> compressed >> packed) {
    ASSERT_LT(i, samples.size());
    const IPAddress& a = samples[i++];
    EXPECT_EQ(packed, Hex(a));
    EXPECT_EQ(Print(a, 0), exploded);
    EXPECT_EQ(Hex(IPAddress::ParseText(compressed)), Hex(a)) << compressed;
    // Python leaves a lone zero group uncompressed; the compressed style writes "::" for it.
    int longest = 0;
    // Finds the longest zero run: 1:0:2:3:4:5:6:7 gives 1 and is skipped below, 1:0:0:2:3:4:5:6
    // gives 2 and is compared.
    for (int g = 0, run = 0; g < 8; ++g) {
      run = a.address[2 * g] == 0 && a.address[2 * g + 1] == 0 ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    if (longest != 1) {
      EXPECT_EQ(Print(a, 2), compressed);
    }
  }
  EXPECT_EQ(i, samples.size()) << "python3 gave no answer";
}

}  // namespace
