#include "agent/registration/download_decision.h"

#include <sstream>
#include <string>
#include <vector>

#include "agent/core/relay_selection_triggers.h"
#include "agent/registration/tests/registration_test_support.h"
#include "testsupport/peer.h"

using namespace RegistrationTests;

namespace {

TEST(HostPattern, WildcardsConsumeTheWholeHost) {
  struct Case {
    const char* pattern;
    const char* host;
    bool match;
  } cases[] = {
      {"*.example.com", "a.example.com", true},     {"*.example.com", "a.b.example.com", true},
      {"*.example.com", "example.com", false},      {"*.example.com", "A.EXAMPLE.COM", false},
      {"?", "a", true},                             {"?", "ab", false},
      {"?", "", false},                             {"*", "", true},
      {"a*b*c", "aXbYc", true},                     {"a*b*c", "aXbY", false},
      {"files.example.com", "files.example.com", true}, {"files.example.com", "files.example.co", false},
      {"f?les.*", "files.net", true},               {"**", "x", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HostPatternMatches(UText(c.pattern), UText(c.host)), c.match) << c.pattern << " / " << c.host;
}

class SubnetList : public RelayTest {};

// Python's ipaddress decides membership for the same list: entries it cannot read are skipped.
bool PythonInList(const std::string& list, const std::string& address) {
  const std::string script =
      "import ipaddress,sys\n"
      "a=ipaddress.ip_address(sys.argv[2])\n"
      "r=False\n"
      "for e in sys.argv[1].split(';'):\n"
      "  try: n=ipaddress.ip_network(e.strip())\n"
      "  except ValueError: continue\n"
      "  if a.version==n.version and a in n: r=True; break\n"
      "print(1 if r else 0)\n";
  return TestPeer::Run("python3 -c \"" + script + "\" '" + list + "' '" + address + "'") == "1\n";
}

TEST_F(SubnetList, MembershipAgreesWithPythonsIpaddress) {
  struct Case {
    const char* list;
    const char* address;
  } cases[] = {
      {"10.0.0.0/8", "10.200.3.4"},
      {"10.0.0.0/8", "11.0.0.1"},
      {"10.0.0.0/8; nonsense ;192.168.1.0/24", "192.168.1.7"},
      {"192.168.1.0/24", "192.168.1.255"},
      {"192.168.1.0/24", "192.168.2.0"},
      {"192.168.1.128/25", "192.168.1.127"},
      {"0.0.0.0/0", "203.0.113.9"},
      {"2001:db8::/32", "2001:db8:ffff::1"},
      {"2001:db8::/32", "2001:db9::1"},
      {"2001:db8::/32", "10.0.0.1"},
      {"10.0.0.0/8", "2001:db8::1"},
      {"198.51.100.7/32", "198.51.100.7"},
      {"198.51.100.7/32", "198.51.100.8"},
  };
  for (const Case& c : cases) {
    const bool expected = PythonInList(c.list, c.address);
    EXPECT_EQ(AddressInSubnetList(0, UText(c.list), IPAddress::Parse(UText(c.address))), expected)
        << c.list << " / " << c.address;
  }
}

// The subnet lines are debug messages (event message log at detail 10).
std::vector<std::string> EventLines() {
  std::vector<std::string> lines;
  std::istringstream in(CoreTests::ReadFile(CoreTests::EventLogPath()));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::filesystem::remove(CoreTests::EventLogPath());
  return lines;
}

TEST_F(SubnetList, LogsEachBadEntryAndTheMatchingOne) {
  CoreTests::UseEventLog(10);
  EXPECT_TRUE(AddressInSubnetList(0, UText("10.0.0.0/8;not a subnet;192.168.1.0/24"),
                                  IPAddress::V4(192, 168, 1, 7)));
  const std::vector<std::string> lines = EventLines();
  EXPECT_TRUE(Contains(lines, "Check Direct Download Subnet List: Error reading subnet not a subnet, wrong format "));
  EXPECT_TRUE(Contains(lines, "Check Direct Download Subnet List: the connected address 192.168.1.7 belongs to the "
                              "subnet range 192.168.1.0/24 "));
  // Empty allows; blanks allow nothing and say so.
  EXPECT_TRUE(AddressInSubnetList(0, UText(), IPAddress::V4(192, 168, 1, 7)));
  EXPECT_FALSE(AddressInSubnetList(0, UText("   "), IPAddress::V4(192, 168, 1, 7)));
  EXPECT_TRUE(Contains(EventLines(), "Check Direct Download Subnet List: the connected address 192.168.1.7 does not "
                                    "belong to any of the subnet ranges in the list "));
}

TEST_F(SubnetList, AnUnregisteredAgentSkipsTheList) {
  RelaySelectionTriggers::Instance().SetLocalAddress(UText("172.16.0.5"));
  DirectDownloadOptions options;
  options.subnetList = "10.0.0.0/8";
  RelaySelectionTriggers::Instance().SetUnregistered(true);
  EXPECT_TRUE(CheckDirectDownloadSubnetList(0, options));
  RelaySelectionTriggers::Instance().SetUnregistered(false);
  EXPECT_FALSE(CheckDirectDownloadSubnetList(0, options));
}

class DirectDownload : public RelayTest {
 protected:
  void SetUp() override {
    RelayTest::SetUp();
    RelaySelectionTriggers::Instance().SetUnregistered(false);
    RelaySelectionTriggers::Instance().SetLocalAddress(UText("192.168.1.7"));
  }
  void TearDown() override { RelaySelectionTriggers::Instance().SetUnregistered(false); }
  void RelayHolds(bool holds) {
    Relay().SetScript(Routes({Route("/qxmirror/downloads/900/0", 200, "", holds ? "1" : "")}));
  }
  std::string Base() const { return HttpBase() + "/qxmirror/downloads"; }
};

TEST_F(DirectDownload, EachPathOfTheDecision) {
  const std::vector<std::string> http = {"http://files.example.com/a.bin", "https://files.example.com/b.bin"};
  struct Case {
    const char* name;
    bool direct;
    bool unregistered;
    bool directOnFail;
    bool directRecovery;
    std::uint32_t recoveryAttempts;
    bool relayHolds;
    bool withBase;
    bool answer;
    bool asksRelay;
    bool relaySet;      // relay URL is the base
    bool recoverySet;   // recovery URL is the base
  } cases[] = {
      {"direct", true, false, false, false, 0, false, true, true, false, false, false},
      {"direct with recovery, relay holds", true, false, false, true, 2, true, true, true, true, false, true},
      {"direct with recovery, relay lacks", true, false, false, true, 2, false, true, false, true, false, false},
      {"direct with recovery, unregistered", true, true, false, true, 2, true, true, false, false, false, false},
      {"relay holds", false, false, false, false, 0, true, true, true, true, true, false},
      {"relay holds, recovery", false, false, false, true, 3, true, true, true, true, true, true},
      {"relay lacks", false, false, true, false, 0, false, true, false, true, false, false},
      {"no relay, direct on fail", false, false, true, false, 0, false, false, true, false, false, false},
      {"unregistered, direct on fail", false, true, true, true, 0, true, true, true, false, false, false},
      {"unregistered", false, true, false, false, 0, true, true, false, false, false, false},
  };
  for (const Case& c : cases) {
    RelaySelectionTriggers::Instance().SetUnregistered(c.unregistered);
    RelayHolds(c.relayHolds);
    DownloadDecision decision;
    decision.directEnabled = c.direct ? 1 : 0;
    decision.recoveryAttempts = c.recoveryAttempts;
    DirectDownloadOptions options;
    options.directOnFail = c.directOnFail;
    options.directRecovery = c.directRecovery;
    options.retryLimit = 4;
    std::uint32_t status = 5;
    EXPECT_EQ(ShouldDownloadDirect(900, decision, http, &status, UText(c.withBase ? Base() : ""), options), c.answer)
        << c.name;
    const std::vector<std::string> requests = NewRequests();
    EXPECT_EQ(requests.size(), c.asksRelay ? 1u : 0u) << c.name;
    if (c.asksRelay && !requests.empty()) {
      EXPECT_NE(requests[0].find("\"path\": \"/qxmirror/downloads/900/0\""), std::string::npos) << c.name;
    }
    EXPECT_EQ(decision.relayUrl, c.relaySet ? Base() : "") << c.name;
    EXPECT_EQ(decision.recoveryUrl, c.recoverySet ? Base() : "") << c.name;
    EXPECT_EQ(decision.relayId, c.relaySet ? 900u : 0u) << c.name;
    EXPECT_EQ(decision.recoveryId, c.recoverySet ? 900u : 0u) << c.name;
  }
}

TEST_F(DirectDownload, DirectOnFailThenBuildsTheSourceUrl) {
  RelaySelectionTriggers::Instance().SetUnregistered(true);
  DownloadDecision decision;
  DirectDownloadOptions options;
  options.directOnFail = true;
  options.directRecovery = true;
  options.retryLimit = 4;
  const std::vector<std::string> urls = {"http://files.example.com/a.bin"};
  ASSERT_TRUE(ShouldDownloadDirect(901, decision, urls, nullptr, UText(), options));
  EXPECT_EQ(decision.directEnabled, 1);
  EXPECT_EQ(decision.recoveryAttempts, 4u);
  decision.subnetAllowed = 1;
  std::string url, error;
  bool provider = true;
  EXPECT_TRUE(decision.BuildRelayDownloadUrl(url, true, UText("a.bin"), UText(urls[0]), UText("ab"), UText("sha1"),
                                             provider, error));
  EXPECT_EQ(url, urls[0]);
  EXPECT_FALSE(provider);
  // One URL per ClearFlag.
  EXPECT_FALSE(decision.BuildRelayDownloadUrl(url, true, UText("a.bin"), UText(urls[0]), UText("ab"), UText("sha1"),
                                              provider, error));
  decision.ClearFlag();
  EXPECT_FALSE(decision.BuildRelayDownloadUrl(url, true, UText("f"), UText("ftp://files.example.com/f"), UText("ab"),
                                              UText("sha1"), provider, error));
  EXPECT_EQ(error, "The download ftp://files.example.com/f cannot start from relay or directly");
}

TEST(DownloadUrls, RelayFormsAndHashUrls) {
  DownloadDecision decision;
  decision.Set(UText("http://relay:52311/qxmirror/downloads"), 77);
  std::string url, error;
  bool provider = false;
  EXPECT_TRUE(decision.BuildRelayDownloadUrl(url, true, UText("setup.bin"), UText("http://files/setup.bin"),
                                             UText("abc"), UText("sha256"), provider, error));
  EXPECT_EQ(url, "http://relay:52311/qxmirror/downloads/77/setup.bin");
  decision.ClearFlag();
  EXPECT_TRUE(decision.BuildRelayDownloadUrl(url, false, UText("setup.bin"), UText("http://files/setup.bin"),
                                             UText("abc"), UText("sha256"), provider, error));
  EXPECT_EQ(url, "http://relay:52311/qxmirror/downloads/sha256/abc");
  // A recovery relay wins while attempts are left.
  decision.ClearFlag();
  decision.SetAlternate(UText("http://other/qxmirror/downloads"), 78);
  decision.recoveryAttempts = 1;
  EXPECT_TRUE(decision.BuildRelayDownloadUrl(url, true, UText("s"), UText("http://files/s"), UText("abc"),
                                             UText("sha1"), provider, error));
  EXPECT_EQ(url, "http://other/qxmirror/downloads/78/s");

  EXPECT_TRUE(decision.ExpandHashUrl(url, UText("abc"), UText("sha1")));
  EXPECT_EQ(url, "http://relay:52311/qxmirror/downloads/sha1/abc");
  EXPECT_FALSE(decision.ExpandHashUrl(url, UText("NULL"), UText("sha1")));
  EXPECT_FALSE(decision.ExpandHashUrl(url, UText(), UText("sha1")));
}

TEST(DownloadUrls, DomainListAndSchemes) {
  struct Case {
    const char* list;
    std::uint8_t direct;
    const char* url;
    bool can;
  } cases[] = {
      {"", 1, "http://any.example/x", true},
      {"", 1, "ftp://any.example/x", false},
      {"", 0, "http://any.example/x", false},
      {" *.example.com ; files.net ", 0, "https://a.example.com/x", true},
      {" *.example.com ; files.net ", 0, "http://files.net/x", true},
      {" *.example.com ; files.net ", 0, "http://example.com/x", false},
      {"*", 0, "HTTP://upper.example/x", true},
  };
  for (const Case& c : cases) {
    DownloadDecision decision;
    decision.subnetAllowed = 1;
    decision.directEnabled = c.direct;
    decision.directDomainList = c.list;
    EXPECT_EQ(decision.CanDownloadDirect(UText(c.url)), c.can) << c.list << " / " << c.url;
  }
  DownloadDecision blocked;
  blocked.directEnabled = 1;
  EXPECT_FALSE(blocked.CanDownloadDirect(UText("http://any.example/x"))) << "subnet not allowed";
}

}  // namespace
