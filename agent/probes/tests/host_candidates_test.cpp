// Host candidates read from relay replies: replies this system makes, replies dnspython writes
// (compressed as it does), replies of a real name server (dnsmasq on the loopback address), and
// SRV targets resolved by the system resolver inside a network namespace of the test's own.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <sstream>
#include <thread>

#include "agent/probes/dns_records.h"
#include "agent/probes/host_candidates.h"
#include "agent/probes/relay_records.h"
#include "agent/probes/tests/probes_test_support.h"
#include "relevance/datetime/date_time.h"

namespace {

using ProbesTest::Describe;
using ProbesTest::NoLookups;
using ProbesTest::Unhex;

constexpr std::int64_t Now = 1'700'000'000'000'000;

std::string MadeReply(const std::vector<ServiceURLRecord>& records, const std::string& suffix = "") {
  std::string buffer(32768, '\0');
  MutableUText free(buffer.data(), buffer.size());
  MakeDNSReplyFromServiceURLs(free, "relay1", records, 52311, UText(suffix), IANANamedTextEncoding("UTF-8"));
  buffer.resize(static_cast<std::size_t>(free.begin - buffer.data()));
  return buffer;
}

std::vector<std::string> Parse(const std::string& reply, const std::string& service, const std::string& suffix = "",
                               std::int64_t now = Now) {
  NoLookups noLookups;
  std::set<std::string> unresolved;
  const auto candidates = ParseDNSReplyIntoHostCandidates(UText(service), UText(suffix), UText(reply), now,
                                                          IPv4ThenIPv6, unresolved, noLookups);
  EXPECT_TRUE(unresolved.empty());
  return Describe(candidates, now);
}

// The replies dnspython writes, by case name.
const std::map<std::string, std::string>& DnsPythonReplies() {
  static const std::map<std::string, std::string> replies = [] {
    std::map<std::string, std::string> found;
    std::istringstream lines(ProbesTest::RunPythonFile(TVK_TEST_DATA_DIR "/dns_build.py", ""));
    std::string name, hex;
    while (lines >> name >> hex) found[name] = Unhex(hex);
    return found;
  }();
  return replies;
}

using Lines = std::vector<std::string>;

TEST(HostCandidates, FromRepliesMadeFromURLs) {
  struct Case {
    const char* what;
    std::vector<ServiceURLRecord> records;
    std::string makeSuffix, service, parseSuffix;
    Lines expected;
  } cases[] = {
      {"one IPv4 literal",
       {{"http://10.1.2.3/", 1, 0, "", 255}},
       "", "relay1", "",
       {"10_1_2_3. 10.1.2.3 port=52311 priority=1 weight=0 maxttl=255 expiry=+0"}},
      {"another service", {{"http://10.1.2.3/", 1, 0, "", 255}}, "", "relay2", "", {}},
      {"no service", {{"http://10.1.2.3/", 1, 0, "", 255}}, "", "", "", {}},
      {"the service with a final dot and in capitals",
       {{"http://10.1.2.3:80/", 1, 0, "", 255}},
       "", "RELAY1.", "",
       {"10_1_2_3. 10.1.2.3 port=80 priority=1 weight=0 maxttl=255 expiry=+0"}},
      {"a TTL, IPv6 and a suffix that empties the invented names",
       {{"http://10.1.2.3/", 2, 3, "", 7}, {"http://[2001:db8::1]:443/", 4, 5, "", 255}},
       "relays.example.", "relay1", "relays.example.",
       {"- 10.1.2.3 port=52311 priority=2 weight=3 maxttl=7 expiry=+0",
        "- 2001:db8::1 port=443 priority=4 weight=5 maxttl=255 expiry=+0"}},
      {"a TTL of 0 lets one hop through",
       {{"http://10.1.2.3/", 1, 0, "", 0}},
       "", "relay1", "",
       {"10_1_2_3. 10.1.2.3 port=52311 priority=1 weight=0 maxttl=1 expiry=+0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Parse(MadeReply(c.records, c.makeSuffix), c.service, c.parseSuffix), c.expected);
  }
}

TEST(HostCandidates, FromRepliesDnsPythonWrites) {
  if (ProbesTest::DnsPython().empty()) GTEST_SKIP() << "python3-dnspython missing";
  struct Case {
    const char* reply;
    std::string service, suffix;
    Lines expected;
  } cases[] = {
      {"two_addresses", "relay1", "",
       {"host.example. 192.0.2.1 port=52311 priority=1 weight=5 maxttl=255 expiry=+60",
        "host.example. 192.0.2.2 port=52311 priority=1 weight=5 maxttl=255 expiry=+300"}},
      {"ttl_records", "relay1", "", {"host.example. 192.0.2.1 port=52311 priority=1 weight=5 maxttl=4 expiry=+60"}},
      {"ttl_zero", "relay1", "", {"host.example. 2001:db8::7 port=80 priority=2 weight=0 maxttl=1 expiry=+60"}},
      {"mixed_case", "relay1", "", {"Host.Example. 192.0.2.3 port=52311 priority=1 weight=0 maxttl=255 expiry=+300"}},
      {"classes_and_sections", "relay1", "",
       {"b.example. 192.0.2.9 port=443 priority=3 weight=4 maxttl=255 expiry=+30"}},
      {"services_in_reply_order", "relay1", "",
       {"a.example. 192.0.2.1 port=1001 priority=1 weight=0 maxttl=255 expiry=+100",
        "b.example. 192.0.2.2 port=1003 priority=2 weight=7 maxttl=255 expiry=+100"}},
      {"services_in_reply_order", "relay2", "",
       {"c.example. 192.0.2.3 port=1002 priority=1 weight=0 maxttl=255 expiry=+100"}},
      {"invented_name", "relay1", "relays.example.",
       {"- 10.1.2.3 port=52311 priority=1 weight=0 maxttl=255 expiry=+100"}},
      // The text form ends with a dot, so only a suffix that does too can match it.
      {"invented_name", "relay1", "relays.example",
       {"10_1_2_3.relays.example. 10.1.2.3 port=52311 priority=1 weight=0 maxttl=255 expiry=+100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.reply) + " " + c.service + " " + c.suffix);
    ASSERT_EQ(DnsPythonReplies().count(c.reply), 1u);
    EXPECT_EQ(Parse(DnsPythonReplies().at(c.reply), c.service, c.suffix), c.expected);
  }
}

TEST(HostCandidates, RefusedReplies) {
  const std::string srvOwner = Unhex("0672656c61793100");  // relay1.
  const auto header = [](const char* flags, int qd, int an) {
    char counts[9];
    std::snprintf(counts, sizeof counts, "%04x%04x", qd, an);
    return Unhex(std::string("0000") + flags + counts + "00000000");
  };
  const auto srv = [&](const std::string& rdata) {
    char length[5];
    std::snprintf(length, sizeof length, "%04zx", rdata.size());
    return srvOwner + Unhex(std::string("00210001" "00000064") + length) + rdata;
  };
  const std::string target = Unhex("04686f737400");  // host.
  const std::string a = target + Unhex("00010001000000640004c0000201");
  const auto raises = [](const std::string& reply) -> std::string {
    NoLookups noLookups;
    std::set<std::string> unresolved;
    try {
      const auto found = ParseDNSReplyIntoHostCandidates("relay1", "", UText(reply), Now, IPv4ThenIPv6, unresolved,
                                                         noLookups);
      return "candidates " + std::to_string(found.size());
    } catch (const BadDNSReply&) {
      return "BadDNSReply";
    } catch (const BadDNSMessageHeader&) {
      return "BadDNSMessageHeader";
    } catch (const BadDNSQuestion&) {
      return "BadDNSQuestion";
    } catch (const BadDNSRecord&) {
      return "BadDNSRecord";
    } catch (const BadDNSCompressedName&) {
      return "BadDNSCompressedName";
    } catch (const BadDNSName&) {
      return "BadDNSName";
    } catch (const BadDNSServiceRecordData&) {
      return "BadDNSServiceRecordData";
    } catch (const BadDNSIP4Or6AddressRecordData&) {
      return "BadDNSIP4Or6AddressRecordData";
    }
  };
  struct Case {
    const char* what;
    std::string reply;
    const char* outcome;
  } cases[] = {
      {"an error answer (0x8183)", header("8183", 0, 1) + srv(Unhex("000100000050") + target) + a, "BadDNSReply"},
      {"a query (0x0100)", header("0100", 0, 1) + srv(Unhex("000100000050") + target) + a, "BadDNSReply"},
      {"a truncated answer", header("8380", 0, 0), "BadDNSReply"},
      {"an answer (0x8180)", header("8180", 0, 2) + srv(Unhex("000100000050") + target) + a, "candidates 1"},
      {"opcode and AA are not looked at", header("a580", 0, 2) + srv(Unhex("000100000050") + target) + a, "candidates 1"},
      {"a short header", Unhex("8180000000"), "BadDNSMessageHeader"},
      {"a missing question", header("8180", 1, 0), "BadDNSCompressedName"},
      {"a question cut short", header("8180", 1, 0) + srvOwner + Unhex("0021"), "BadDNSQuestion"},
      {"a missing record", header("8180", 0, 1), "BadDNSCompressedName"},
      {"a record cut short", header("8180", 0, 1) + srvOwner + Unhex("00210001"), "BadDNSRecord"},
      {"short SRV data", header("8180", 0, 1) + srv(Unhex("00010000")), "BadDNSServiceRecordData"},
      {"an SRV target pointing past the end", header("8180", 0, 1) + srv(Unhex("000100000050c0ff")), "BadDNSName"},
      {"short A data", header("8180", 0, 1) + target + Unhex("00010001000000640003c00002"),
       "BadDNSIP4Or6AddressRecordData"},
      {"a plain TXT record", header("8180", 0, 3) + srv(Unhex("000100000050") + target) + a + target +
                                 Unhex("0010000100000064000605") + "hello", "candidates 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(raises(c.reply), c.outcome);
  }
}

TEST(HostCandidates, ProberFieldsStartEmpty) {
  const HostCandidate candidate;
  EXPECT_EQ(candidate.Floor, 0);
  EXPECT_EQ(candidate.Distance, 255);
  EXPECT_EQ(candidate.MaxTTL, 255);
  for (const IPAddress& hop : candidate.Hops) {
    EXPECT_TRUE(hop.IsValid());
    EXPECT_FALSE(hop.IsIPv6());
    EXPECT_EQ(IPAddress::Format(hop).ToStdString(), "0.0.0.0");
  }
}

// The system resolver's part runs in a namespace where relay-a.test and mixed-case.test are
// in /etc/hosts and nothing else resolves.
const char* const PrivateHosts = "192.0.2.50 relay-a.test\n192.0.2.51 relay-a.test\n192.0.2.60 mixed-case.test\n";

struct CountingInterruptor : Interruptor {
  int checks = 0;
  int stopAt = -1;
  void CheckInterrupt() override {
    if (checks++ == stopAt) throw StopRequest();
  }
};

TEST(HostCandidates, TargetsWithoutAddressesAreResolved) {
  if (ProbesTest::DnsPython().empty()) GTEST_SKIP() << "python3-dnspython missing";
  const std::string reply = DnsPythonReplies().at("needs_lookups");
  const ProbesTest::PrivateRun run = ProbesTest::InPrivateNetwork(PrivateHosts, [&] {
    const std::int64_t now = CurrentTimeValue();
    CountingInterruptor interruptor;
    std::set<std::string> unresolved;
    const auto candidates =
        ParseDNSReplyIntoHostCandidates("relay1", "", UText(reply), now, IPv4ThenIPv6, unresolved, interruptor);
    std::string out;
    for (const std::string& line : Describe(candidates, now)) out += line + "\n";
    for (const std::string& name : unresolved) out += "unresolved " + name + "\n";
    out += "checks " + std::to_string(interruptor.checks) + "\n";
    return out;
  });
  if (!run.setupError.empty()) GTEST_SKIP() << "no private network namespace: " << run.setupError;
  ASSERT_EQ(run.status, 0) << run.output;
  // Resolved addresses hold for an hour from the current time, which may have ticked by a second.
  std::string output = run.output;
  for (std::size_t at; (at = output.find("expiry=+3601")) != std::string::npos;) output.replace(at, 12, "expiry=+3600");
  EXPECT_EQ(output,
            "known.test. 192.0.2.1 port=1 priority=5 weight=0 maxttl=255 expiry=+100\n"
            "Mixed-Case.test. 192.0.2.60 port=80 priority=3 weight=0 maxttl=255 expiry=+100\n"
            "relay-a.test. 192.0.2.50 port=52311 priority=1 weight=0 maxttl=255 expiry=+3600\n"
            "relay-a.test. 192.0.2.51 port=52311 priority=1 weight=0 maxttl=255 expiry=+3600\n"
            "unresolved missing\n"
            "checks 3\n");
}

TEST(HostCandidates, AStopRequestEndsTheLookups) {
  if (ProbesTest::DnsPython().empty()) GTEST_SKIP() << "python3-dnspython missing";
  const std::string reply = DnsPythonReplies().at("needs_lookups");
  const ProbesTest::PrivateRun run = ProbesTest::InPrivateNetwork(PrivateHosts, [&] {
    std::string out;
    for (int stopAt : {0, 2}) {
      CountingInterruptor interruptor;
      interruptor.stopAt = stopAt;
      std::set<std::string> unresolved;
      try {
        ParseDNSReplyIntoHostCandidates("relay1", "", UText(reply), Now, IPv4ThenIPv6, unresolved, interruptor);
        out += "not stopped\n";
      } catch (const StopRequest&) {
        out += "stopped at " + std::to_string(interruptor.checks) + " with " + std::to_string(unresolved.size()) +
               " unresolved\n";
      }
    }
    Interruptor goOn;
    out += "resolved " + std::to_string(ResolveHostCandidates("relay1", "", UText(reply), Now, IPv4ThenIPv6, goOn).size());
    return out;
  });
  if (!run.setupError.empty()) GTEST_SKIP() << "no private network namespace: " << run.setupError;
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output, "stopped at 1 with 0 unresolved\nstopped at 3 with 1 unresolved\nresolved 4");
}

TEST(HostCandidates, ResolveTargetAddresses) {
  const ProbesTest::PrivateRun run = ProbesTest::InPrivateNetwork(PrivateHosts, [] {
    std::string out;
    for (const char* name : {"relay-a.test.", "relay-a.test", "mixed-case.test.", "missing.invalid.", ".", ""}) {
      out += std::string(name) + ":";
      for (const IPAddress& address : ResolveTargetAddresses(name, IPv4ThenIPv6))
        out += " " + IPAddress::Format(address).ToStdString();
      out += "\n";
    }
    return out;
  });
  if (!run.setupError.empty()) GTEST_SKIP() << "no private network namespace: " << run.setupError;
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output,
            "relay-a.test.: 192.0.2.50 192.0.2.51\n"
            "relay-a.test: 192.0.2.50 192.0.2.51\n"
            "mixed-case.test.: 192.0.2.60\n"
            "missing.invalid.:\n"
            ".:\n"
            ":\n");
}

// A dnsmasq serving SRV, address and TXT records on a free loopback port, stopped by its pid.
class LocalNameServer {
 public:
  LocalNameServer() {
    for (int attempt = 0; attempt < 3 && !ready_; ++attempt) Start();
  }
  ~LocalNameServer() { Stop(); }
  bool Ready() const { return ready_; }

  // The raw reply to one question, sent by Python over UDP ("" when none came).
  std::string Ask(const std::string& name, int type) const {
    return Unhex(TestPeer::TrimTrailingNewlines(TestPeer::Run(std::string(Python()) + " " TVK_TEST_DATA_DIR "/udp_query.py " +
                                                              std::to_string(port_) + " " + name + " " +
                                                              std::to_string(type) + " 2>/dev/null")));
  }

 private:
  static const char* Python() { return ProbesTest::DnsPython().empty() ? "python3" : ProbesTest::DnsPython().c_str(); }

  static int FreePort() {
    // A port free for UDP and for TCP, where dnsmasq listens too.
    for (int tries = 0; tries < 20; ++tries) {
      const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t length = sizeof address;
      int port = 0;
      if (::bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          ::getsockname(udp, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        const int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) port = ntohs(address.sin_port);
        ::close(tcp);
      }
      ::close(udp);
      if (port) return port;
    }
    return 0;
  }

  void Start() {
    port_ = FreePort();
    if (!port_) return;
    const std::string portOption = "--port=" + std::to_string(port_);
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 1);
      ::dup2(null, 2);
      std::vector<const char*> arguments = {"dnsmasq", "--keep-in-foreground", "--no-resolv", "--no-hosts",
                                            "--conf-file=/dev/null", "--listen-address=127.0.0.1", "--bind-interfaces",
                                            portOption.c_str(), "--pid-file=", "--log-facility=/dev/null",
                                            "--local-ttl=300",
                                            "--srv-host=_relay._tcp.example.test,host-a.example.test,52311,1,5",
                                            "--srv-host=_relay._tcp.example.test,host-b.example.test,52312,2,0",
                                            "--host-record=host-a.example.test,192.0.2.21",
                                            "--host-record=host-b.example.test,192.0.2.22,2001:db8::22",
                                            "--txt-record=host-a.example.test,VantorTTL=9"};
      if (::geteuid() == 0) arguments.push_back("--user=root");
      arguments.push_back(nullptr);
      ::execvp("dnsmasq", const_cast<char* const*>(arguments.data()));
      ::_exit(127);
    }
    if (pid_ < 0) return;
    for (int wait = 0; wait < 50 && !ready_; ++wait) {
      int status;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      ready_ = !Ask("host-a.example.test", 1).empty();
      if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!ready_) Stop();
  }

  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

  int port_ = 0;
  pid_t pid_ = -1;
  bool ready_ = false;
};

TEST(HostCandidates, FromARealNameServer) {
  if (!TestPeer::Available("dnsmasq") && !TestPeer::Available("/usr/sbin/dnsmasq")) GTEST_SKIP() << "dnsmasq missing";
  const LocalNameServer server;
  ASSERT_TRUE(server.Ready()) << "dnsmasq did not answer";

  const std::string srvReply = server.Ask("_relay._tcp.example.test", DNSType::SRV);
  ASSERT_FALSE(srvReply.empty());
  // Every target has address records in the reply; the parse runs where no lookup could leave.
  const ProbesTest::PrivateRun run = ProbesTest::InPrivateNetwork("", [&] {
    NoLookups noLookups;
    std::set<std::string> unresolved;
    std::string out;
    Lines lines = Describe(ParseDNSReplyIntoHostCandidates("_relay._tcp.EXAMPLE.test.", "", UText(srvReply), Now,
                                                           IPv4ThenIPv6, unresolved, noLookups),
                           Now);
    std::sort(lines.begin(), lines.end());  // the server may rotate its answers
    for (const std::string& line : lines) out += line + "\n";
    return out;
  });
  if (!run.setupError.empty()) GTEST_SKIP() << "no private network namespace: " << run.setupError;
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output,
            "host-a.example.test. 192.0.2.21 port=52311 priority=1 weight=5 maxttl=255 expiry=+300\n"
            "host-b.example.test. 192.0.2.22 port=52312 priority=2 weight=0 maxttl=255 expiry=+300\n"
            "host-b.example.test. 2001:db8::22 port=52312 priority=2 weight=0 maxttl=255 expiry=+300\n");

  // A TXT answer read by the record codec: the server's bytes make a TTL record of value '9'.
  const std::string txtReply = server.Ask("host-a.example.test", DNSType::TXT);
  DNSMessageHeader header;
  UText rest = DNSMessageHeader::Read(UText(txtReply), header);
  ASSERT_EQ(header.qdcount, 1);
  ASSERT_EQ(header.ancount, 1);
  DNSQuestion question;
  rest = DNSQuestion::Read(rest, question);
  DNSRecord record;
  DNSRecord::Read(rest, record);
  EXPECT_EQ(record.type, DNSType::TXT);
  EXPECT_TRUE(DNSName(UText(txtReply), record.name.start).EqualsText("host-a.example.test"));
  std::uint8_t value = 0;
  DNSVantorTTLRecordData::Read(record.rdata, value);
  EXPECT_EQ(value, '9');
}

}  // namespace
