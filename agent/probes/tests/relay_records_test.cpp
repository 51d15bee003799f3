// Replies made from relay URLs, read back by dnspython: SRV records in input order, one address
// record per distinct literal address under its invented name, TTL records, compression of the
// owners only, and the failures that leave the reply unusable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/probes/relay_records.h"
#include "agent/probes/tests/probes_test_support.h"
#include "data/url/url_errors.h"

namespace {

using ProbesTest::Unhex;

struct Reply {
  std::string bytes;
};

Reply Make(const std::vector<ServiceURLRecord>& records, const std::string& service = "relay1",
           std::uint16_t port = 52311, const std::string& suffix = "", const char* encoding = "UTF-8",
           std::size_t room = 32768) {
  std::string buffer(room, '\0');
  MutableUText free(buffer.data(), buffer.size());
  MakeDNSReplyFromServiceURLs(free, UText(service), records, port, UText(suffix), IANANamedTextEncoding(encoding));
  buffer.resize(static_cast<std::size_t>(free.begin - buffer.data()));
  return {buffer};
}

ServiceURLRecord Relay(const std::string& url, std::uint16_t priority = 1, std::uint16_t weight = 0,
                       std::uint8_t ttl = ServiceURLRecord::NoTTL, const std::string& name = "") {
  return {url, priority, weight, name, ttl};
}

const std::string IPv6Label = "2001_0db8_0000_0000_0000_0000_0000_0001";

TEST(MakeDNSReplyFromServiceURLs, RepliesAsDnsPythonReadsThem) {
  if (ProbesTest::DnsPython().empty()) GTEST_SKIP() << "python3-dnspython missing";
  struct Case {
    const char* what;
    std::vector<ServiceURLRecord> records;
    std::string service;
    std::string suffix;
    std::string dump;
  } cases[] = {
      {"no records", {}, "relay1", "", "header id=0 flags=0x8000 qd=0 an=0 ns=0 ar=0\n"},
      {"an IPv4 literal",
       {Relay("http://10.1.2.3/")},
       "relay1",
       "",
       "header id=0 flags=0x8000 qd=0 an=1 ns=0 ar=1\n"
       "AN relay1. 0 IN SRV 1 0 52311 10_1_2_3.\n"
       "AR 10_1_2_3. 0 IN A 10.1.2.3\n"},
      {"an explicit port",
       {Relay("http://10.1.2.3:8080/data", 4, 9)},
       "relay1",
       "",
       "header id=0 flags=0x8000 qd=0 an=1 ns=0 ar=1\n"
       "AN relay1. 0 IN SRV 4 9 8080 10_1_2_3.\n"
       "AR 10_1_2_3. 0 IN A 10.1.2.3\n"},
      {"one address twice",
       {Relay("http://10.1.2.3/", 1), Relay("https://10.1.2.3:443/", 2)},
       "relay1",
       "",
       "header id=0 flags=0x8000 qd=0 an=2 ns=0 ar=1\n"
       "AN relay1. 0 IN SRV 1 0 52311 10_1_2_3.\n"
       "AN relay1. 0 IN SRV 2 0 443 10_1_2_3.\n"
       "AR 10_1_2_3. 0 IN A 10.1.2.3\n"},
      {"an IPv6 literal",
       {Relay("http://[2001:db8::1]:52311/")},
       "relay1",
       "",
       "header id=0 flags=0x8000 qd=0 an=1 ns=0 ar=1\n"
       "AN relay1. 0 IN SRV 1 0 52311 " + IPv6Label + ".\n"
       "AR " + IPv6Label + ". 0 IN AAAA 2001:db8::1\n"},
      {"a TTL",
       {Relay("http://10.1.2.3/", 1, 0, 7)},
       "relay1",
       "",
       "header id=0 flags=0x8000 qd=0 an=1 ns=0 ar=2\n"
       "AN relay1. 0 IN SRV 1 0 52311 10_1_2_3.\n"
       "AR 10_1_2_3. 0 IN A 10.1.2.3\n"
       "AR 10_1_2_3. 0 IN TXT 0b56616e746f7254544c3d07\n"},
      {"a host name with a TTL",
       {Relay("http://Relay.Example.com:52311/", 3, 2, 0)},
       "relay1",
       "",
       "header id=0 flags=0x8000 qd=0 an=1 ns=0 ar=1\n"
       "AN relay1. 0 IN SRV 3 2 52311 Relay.Example.com.\n"
       "AR Relay.Example.com. 0 IN TXT 0b56616e746f7254544c3d00\n"},
      {"names, a suffix and sorted addresses",
       {Relay("http://relay.example.com/", 1), Relay("http://[2001:db8::1]/", 2), Relay("http://10.0.0.2/", 3),
        Relay("http://10.0.0.1/", 4, 0, ServiceURLRecord::NoTTL, "a")},
       "relay.example",
       "invented.example.",
       "header id=0 flags=0x8000 qd=0 an=4 ns=0 ar=3\n"
       "AN relay.example. 0 IN SRV 1 0 52311 relay.example.com.\n"
       "AN relay.example. 0 IN SRV 2 0 52311 " + IPv6Label + ".invented.example.\n"
       "AN relay.example. 0 IN SRV 3 0 52311 10_0_0_2.invented.example.\n"
       "AN a.relay.example. 0 IN SRV 4 0 52311 10_0_0_1.invented.example.\n"
       "AR 10_0_0_1.invented.example. 0 IN A 10.0.0.1\n"
       "AR 10_0_0_2.invented.example. 0 IN A 10.0.0.2\n"
       "AR " + IPv6Label + ".invented.example. 0 IN AAAA 2001:db8::1\n"},
      {"all-zero addresses are names",
       {Relay("http://0.0.0.0/"), Relay("http://[::]/")},
       "relay1",
       "",
       "header id=0 flags=0x8000 qd=0 an=2 ns=0 ar=0\n"
       "AN relay1. 0 IN SRV 1 0 52311 0.0.0.0.\n"
       "AN relay1. 0 IN SRV 1 0 52311 [::].\n"},
  };
  // One run of the reader for all of them: each dump starts with its header line.
  std::string replies;
  for (const Case& c : cases) replies += TestPeer::Hex(Make(c.records, c.service, 52311, c.suffix).bytes) + "\n";
  const std::string dumps = ProbesTest::RunPythonFile(TVK_TEST_DATA_DIR "/dns_dump.py", replies);
  std::vector<std::string> found;
  for (std::size_t at = 0; at < dumps.size();) {
    const std::size_t next = dumps.find("\nheader", at);
    const std::size_t end = next == std::string::npos ? dumps.size() : next + 1;
    found.push_back(dumps.substr(at, end - at));
    at = end;
  }
  ASSERT_EQ(found.size(), std::size(cases)) << dumps;
  for (std::size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(found[i], cases[i].dump);
  }
}

TEST(MakeDNSReplyFromServiceURLs, OnlyOwnersAreCompressed) {
  // The SRV target is copied in full and not remembered, so the A owner after it is written in
  // full too; the TTL record's owner then points at it, and the second SRV owner at the first.
  const Reply reply = Make({Relay("http://10.1.2.3/", 1, 0, 7), Relay("http://10.1.2.3/", 2)});
  const std::string invented = std::string("\x08" "10_1_2_3", 9) + std::string(1, '\0');
  const std::string srvData = Unhex("00010000cc57") + invented;
  const std::string expected = Unhex("000080000000000200000002") +
                               // relay1. SRV
                               std::string("\x06relay1", 7) + std::string(1, '\0') + Unhex("00210001000000000010") + srvData +
                               // the same owner again
                               Unhex("c00c" "00210001000000000010" "00020000cc57") + invented +
                               // the A record: its owner in full at 74 (0x4a)
                               invented + Unhex("00010001000000000004" "0a010203") +
                               // the TTL record
                               Unhex("c04a" "0010000100000000000c") + std::string("\x0bVantorTTL=\x07", 12);
  EXPECT_EQ(TestPeer::Hex(reply.bytes), TestPeer::Hex(expected));
}

TEST(MakeDNSReplyFromServiceURLs, InventedLabels) {
  std::uint8_t v6[16] = {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  struct Case {
    IPAddress address;
    std::string label;
  } cases[] = {
      {IPAddress::V4(10, 1, 2, 3), "10_1_2_3"},
      {IPAddress::V4(192, 168, 100, 0), "192_168_100_0"},
      {IPAddress::V6(v6), "fe80_0000_0000_0000_0000_0000_0000_0001"},
      {IPAddress::V6(v6, UText("eth0")), "fe80_0000_0000_0000_0000_0000_0000_0001*eth0"},
      {ParseHostAddress("[fe80::1%3]"), "fe80_0000_0000_0000_0000_0000_0000_0001*3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    char room[64];
    const MutableUText rest = MakeDNSReplyFromServiceURLs::WriteInventedNameComponent(MutableUText(room, sizeof room), c.address);
    EXPECT_EQ(std::string(room, rest.begin), std::string(1, static_cast<char>(c.label.size())) + c.label);
  }
  // Forty bytes are needed whatever the address; a longer text is cut to the room.
  char room[40];
  try {
    MakeDNSReplyFromServiceURLs::WriteInventedNameComponent(MutableUText(room, 39), IPAddress::V4(10, 1, 2, 3));
    ADD_FAILURE() << "39 bytes were taken";
  } catch (const DNSNameTooLong& failure) {
    EXPECT_TRUE(UTextStartsWith(failure.GetMessage(),
                                "MakeDNSReplyFromServiceURLs::WriteInventedNameComponent():  destination = "));
  }
  const MutableUText rest = MakeDNSReplyFromServiceURLs::WriteInventedNameComponent(
      MutableUText(room, sizeof room), IPAddress::V6(v6, UText("eth0")));
  EXPECT_EQ(rest.begin, room + 40);
  EXPECT_EQ(std::string(room + 1, 39), "fe80_0000_0000_0000_0000_0000_0000_0001");
}

TEST(MakeDNSReplyFromServiceURLs, HostAddressParsing) {
  struct Case {
    const char* host;
    const char* address;  // null: not an address
  } cases[] = {
      {"10.1.2.3", "10.1.2.3"},   {" \t10.1.2.3 ", "10.1.2.3"},     {"[2001:db8::1]", "2001:db8::1"},
      {"[10.1.2.3]", "10.1.2.3"}, {"fe80::1%eth0", "fe80::1%eth0"}, {"relay.example", nullptr},
      {"", nullptr},              {"[[::1]]", nullptr},             {"[::1", nullptr},
      {"10.1.2", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    const IPAddress address = ParseHostAddress(c.host);
    EXPECT_EQ(address.IsValid(), c.address != nullptr);
    if (c.address) {
      EXPECT_EQ(IPAddress::Format(address, false, 2, 0, true).ToStdString(), c.address);
    }
  }
}

TEST(MakeDNSReplyFromServiceURLs, HostNamesAreWrittenInTheEncodingGiven) {
  struct Case {
    const char* encoding;
    std::string label;
  } cases[] = {{"ISO-8859-1", "b\xfc" "cher"}, {"UTF-8", "b\xc3\xbc" "cher"}, {"US-ASCII", "b?cher"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    const Reply reply = Make({Relay("http://b\xc3\xbc" "cher.example/")}, "relay1", 80, "", c.encoding);
    const std::string target = std::string(1, static_cast<char>(c.label.size())) + c.label + "\x07" "example";
    EXPECT_NE(reply.bytes.find(target), std::string::npos) << TestPeer::Hex(reply.bytes);
  }
}

TEST(MakeDNSReplyFromServiceURLs, FailuresLeaveNoUsableReply) {
  const std::string longHost = "http://" + std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') +
                               "." + std::string(63, 'd') + "." + std::string(63, 'e') + "/";
  const auto raises = [](auto operation) -> std::string {
    try {
      operation();
    } catch (const BadDNSName&) {
      return "BadDNSName";
    } catch (const DNSNameTooLong&) {
      return "DNSNameTooLong";
    } catch (const DNSRecordTooLong&) {
      return "DNSRecordTooLong";
    } catch (const DNSMessageHeaderTooLong&) {
      return "DNSMessageHeaderTooLong";
    } catch (const NoHostError&) {
      return "NoHostError";
    } catch (const InvalidPortNumber&) {
      return "InvalidPortNumber";
    }
    return "nothing";
  };
  struct Case {
    const char* what;
    std::vector<ServiceURLRecord> records;
    std::string service;
    std::size_t room;
    const char* failure;
  } cases[] = {
      {"two dots in a host", {Relay("http://relay..example/")}, "relay1", 32768, "BadDNSName"},
      {"two dots in the service name", {Relay("http://10.1.2.3/")}, "relay..one", 32768, "BadDNSName"},
      {"an empty record name component", {Relay("http://10.1.2.3/", 1, 0, 255, ".a")}, "relay1", 32768, "BadDNSName"},
      {"a label of 64 bytes", {Relay("http://" + std::string(64, 'h') + "/")}, "relay1", 32768, "BadDNSName"},
      {"a host past its scratch room", {Relay(longHost)}, "relay1", 32768, "DNSNameTooLong"},
      {"a URL without a host", {Relay("relay1")}, "relay1", 32768, "NoHostError"},
      {"a port past 65535", {Relay("http://10.1.2.3:65536/")}, "relay1", 32768, "InvalidPortNumber"},
      {"a full reply buffer", {Relay("http://10.1.2.3/")}, "relay1", 40, "DNSRecordTooLong"},
      {"no room for the owner", {Relay("http://10.1.2.3/")}, "relay1", 16, "DNSNameTooLong"},
      {"no room for the header", {}, "relay1", 11, "DNSMessageHeaderTooLong"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(raises([&] { Make(c.records, c.service, 80, "", "UTF-8", c.room); }), std::string(c.failure));
  }
}

}  // namespace
