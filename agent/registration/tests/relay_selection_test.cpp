#include "agent/registration/relay_selection.h"

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "agent/core/client_state.h"
#include "agent/core/control_manager.h"
#include "agent/core/proxy_settings.h"
#include "agent/core/relay_urls.h"
#include "agent/core/selected_relay.h"
#include "agent/probes/relay_records.h"
#include "agent/registration/register_once.h"
#include "agent/registration/tests/registration_test_support.h"
#include "settings/settings_notices.h"

using namespace RegistrationTests;

namespace {

const std::string kCgi = "/cgi-bin/qxmastrel/clientregister.exe";

// The further relays of these tests, each with its own ports.
TestPeer::FakeRelay& OtherRelay(int which) {
  static std::unique_ptr<TestPeer::FakeRelay> relays[3];
  if (!relays[which]) {
    const std::string folder = CoreTests::Root() + "/relay" + std::to_string(which);
    std::filesystem::create_directories(folder);
    relays[which] = std::make_unique<TestPeer::FakeRelay>(folder);
  }
  return *relays[which];
}

std::string At(TestPeer::FakeRelay& relay) { return "127.0.0.1:" + std::to_string(relay.TlsPort()); }

std::string Registered(const std::string& id) {
  return Routes({"{\"prefix\": \"" + kCgi + "\", \"headers\": {\"x-vantor-zozureva-computerid\": \"" + id +
                 ",1,52311\"}}"});
}
std::string Rejecting() {
  return Routes({"{\"prefix\": \"" + kCgi + "\", \"headers\": {\"x-vantor-clientregister-status\": "
                 "\"RelayRejectClient\"}}"});
}

// The stored selection of a relay at 127.0.0.1.
HostEntry SelectedAt(TestPeer::FakeRelay& relay) {
  HostEntry selected;
  selected.name = AutoUString<UTF8>(UText("127.0.0.1"));
  selected.address = IPAddress::V4(127, 0, 0, 1);
  selected.portNumber = static_cast<std::uint16_t>(relay.TlsPort());
  return selected;
}

std::size_t Registrations(TestPeer::FakeRelay& relay, std::size_t& seen) {
  const std::vector<std::string> all = relay.Requests();
  std::size_t count = 0;
  for (std::size_t i = seen; i < all.size(); ++i) count += all[i].find(kCgi) != std::string::npos;
  seen = all.size();
  return count;
}

// The services the machine runs, as the relevance texts answer; everything else is evaluated.
std::set<std::string> services;
bool ServiceAnswers(UText expression, std::string& result) {
  const std::string text = expression.ToStdString();
  if (text.rfind("exists ", 0) == 0 && text.find(" service") != std::string::npos) {
    result = services.count(text) ? "True" : "False";
    return true;
  }
  return EvaluateInQueryContext(expression, result);
}

std::int64_t fakeNow = 0;
std::int64_t FakeClock() { return fakeNow; }

// A probe that hands the candidates back in the order given.
std::vector<std::vector<HostCandidate>> probed;
class ListProbe final : public RelayHostProbe {
 public:
  explicit ListProbe(std::vector<HostCandidate> candidates) : candidates_(std::move(candidates)) {}
  HostEntry SelectNext() override {
    if (next_ >= candidates_.size()) throw NoMoreHosts();
    return ToHostEntry(candidates_[next_++]);
  }

 private:
  std::vector<HostCandidate> candidates_;
  std::size_t next_ = 0;
};
std::unique_ptr<RelayHostProbe> MakeListProbe(std::vector<HostCandidate> candidates, const RelayProbeParameters&) {
  probed.push_back(candidates);
  return std::make_unique<ListProbe>(std::move(candidates));
}

class RelaySelection : public RelayTest {
 protected:
  void SetUp() override {
    RelayTest::SetUp();
    ControlManager::Instance().SetNoWait(true);
    ClientSettings::SetComputerId(0);
    ClientSettings::SetLastRegistrationServerVersion(UText("9.5.0.0"));
    root_ = "http://127.0.0.1:" + std::to_string(Relay().TlsPort()) + "/cgi-bin/bfgather.exe/actionsite";
    ClientSettings::SetServerFromUrl(UText(root_));
    services.clear();
    TheRegistrationHooks() = RegistrationHooks();
    TheRegistrationHooks().evaluateAsText = ServiceAnswers;
    SetRelayProbeFactory(MakeListProbe);
    probed.clear();
    RestoreSelectedRelay(HostEntry());
    ResetAndCloseRelaySelection();
    SetRelaySelectionClock(nullptr);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(OtherRelay(i).Ready());
    for (int i = 0; i < 3; ++i) Registrations(OtherRelay(i), seen_[i]);
    Registrations(Relay(), rootSeen_);
  }
  void TearDown() override {
    ClientSettings::SetComputerId(0);
    ClientSettings::SetCurrentRelay(false, UText());
    ClearClientResetRequests();
    SetIPListChangeSource(nullptr);
    ControlManager::Instance().SetNoWait(false);
    TheRegistrationHooks() = RegistrationHooks();
    SetRelayProbeFactory(nullptr);
    SetRelaySelectionClock(nullptr);
    ResetAndCloseRelaySelection();
  }
  // The registrations each relay received since the last call: A, B, C and the root.
  std::vector<std::size_t> Received() {
    return {Registrations(OtherRelay(0), seen_[0]), Registrations(OtherRelay(1), seen_[1]),
            Registrations(OtherRelay(2), seen_[2]), Registrations(Relay(), rootSeen_)};
  }
  bool RunOnce(bool& finished) { return RelaySelector::Instance().Run(finished, nullptr); }

  std::string root_;
  std::size_t seen_[3] = {};
  std::size_t rootSeen_ = 0;
};

TEST(RelayHostText, HostPortAddressPortAndUrlParts) {
  HostEntry record;
  record.address = IPAddress::V4(10, 1, 2, 3);
  record.portNumber = 52311;
  const struct {
    const char* name;
    const char* text;
  } names[] = {{"10_1_2_3.", "10.1.2.3:52311"}, {"relay.example.", "relay.example:52311"},
               {"relay", "relay:52311"}, {"10_1_2_4.example", "10_1_2_4.example:52311"}};
  for (const auto& c : names) {
    record.name = AutoUString<UTF8>(UText(c.name));
    EXPECT_EQ(HostPortText(record), c.text) << c.name;
  }
  record.portNumber = 0;
  record.name = AutoUString<UTF8>(UText("relay."));
  EXPECT_EQ(HostPortText(record), "relay");
  const std::uint8_t loopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  record.address = IPAddress::V6(loopback6);
  record.portNumber = 80;
  record.name = AutoUString<UTF8>(UText(InventedAddressLabel(record.address) + ".relays."));
  EXPECT_EQ(HostPortText(record), "[::1]:80");
  EXPECT_EQ(FormatAddressPort(IPAddress::V6(loopback6), 52311), "[::1]:52311");
  EXPECT_EQ(FormatAddressPort(IPAddress::V4(127, 0, 0, 1), 1), "127.0.0.1:1");

  const struct {
    const char* url;
    const char* domain;
    const char* label;
  } urls[] = {
      {"http://server.corp.example:52311/cgi-bin/bfgather.exe/actionsite", "corp.example", "server"},
      {"http://server/cgi-bin", "", "server"},
      {"http://server./x", "", "server"},
      {"http://10.1.2.3:52311/x", "", "TVK10_1_2_3"},
      {"http://[::1]:52311/x", "", "TVK0000_0000_0000_0000_0000_0000_0000_0001"},
      {"nohost", "", ""},
  };
  for (const auto& c : urls) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(UrlHostDomain(c.url), c.domain);
    EXPECT_EQ(UrlHostDnsLabel(c.url), c.label);
  }
}

TEST(RelayHostText, SeparatedListDropsItsFirstEntry) {
  SeparatedList list(" a ; b;;c ", ';');
  EXPECT_EQ(list.First(), " a");
  list.DropFirst();
  EXPECT_EQ(list.First(), "b");
  list.DropFirst();
  EXPECT_EQ(list.First(), "");
  EXPECT_FALSE(list.IsEmpty());
  list.DropFirst();
  EXPECT_EQ(list.First(), "c");
  list.DropFirst();
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_TRUE(SeparatedList(" ; ;", ';').IsEmpty());
}

TEST(RelaySelectedLine, EachModeNamesItsSetting) {
  HostEntry record;
  record.name = AutoUString<UTF8>(UText("relay.example"));
  record.address = IPAddress::V4(10, 1, 2, 3);
  record.portNumber = 52311;
  const struct {
    unsigned mode;
    const char* setting;
  } modes[] = {{0, "IPV4ThenIPV6)"}, {1, "IPV6ThenIPV4)"}, {2, "OnlyIPV6)"}, {3, "OnlyIPV4)"}};
  for (const auto& c : modes)
    EXPECT_EQ(RelaySelectedLine(record, false, c.mode),
              std::string("Relay selected: relay.example at: 10.1.2.3:52311 on: IPV4 (Using setting ") + c.setting);
  record.address = IPAddress::V4(127, 0, 0, 1);
  EXPECT_EQ(RelaySelectedLine(record, true, 0),
            "Using localhost. Parent Relay selected: localhost on: IPV4 (Using setting IPV4ThenIPV6)");
}

TEST(RelayRetryRule, DecisionTable) {
  const struct {
    bool attemptsRemain, rejectRelay, badResponse, useLocalRelay;
    RetryDecision decision;
  } cases[] = {
      {true, false, false, false, RetryDecision::Stay},
      {true, false, true, true, RetryDecision::Stay},
      {true, true, true, true, RetryDecision::StayWithoutLocalRelay},
      {true, true, true, false, RetryDecision::GiveUp},
      {true, true, false, true, RetryDecision::GiveUp},
      {false, false, true, true, RetryDecision::StayWithoutLocalRelay},
      {false, true, false, false, RetryDecision::GiveUp},
      {false, false, false, false, RetryDecision::NextRoute},
      {false, false, true, false, RetryDecision::NextRoute},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecideAfterFailure(c.attemptsRemain, c.rejectRelay, c.badResponse, c.useLocalRelay), c.decision)
        << c.attemptsRemain << c.rejectRelay << c.badResponse << c.useLocalRelay;
}

TEST(AutomaticCandidates, OwnAddressesOutAndGatewayAdjustments) {
  auto candidate = [](std::uint8_t last, std::uint8_t floor, std::uint8_t distance) {
    HostCandidate c;
    c.Address = IPAddress::V4(10, 0, 0, last);
    c.Floor = floor;
    c.Distance = distance;
    return c;
  };
  std::vector<HostCandidate> candidates = {candidate(5, 0, 255), candidate(7, 0, 255), candidate(9, 0, 3)};
  RemoveOwnAddresses(candidates, {IPAddress::V4(10, 0, 0, 7)});
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(IPAddress::Format(candidates[1].Address).ToStdString(), "10.0.0.9");

  std::vector<HostCandidate> adjusted = {candidate(5, 0, 255),      // inside the /24: distances 0
                                         candidate(5, 0, 0),        // already 0
                                         candidate(200, 0, 255)};   // outside: at least one hop
  adjusted[2].Address = IPAddress::V4(10, 0, 1, 200);
  AdjustForGateway(adjusted, IPAddress::V4(10, 0, 0, 1), IPAddress::V4(255, 255, 255, 0));
  EXPECT_EQ(adjusted[0].Floor, 0);
  EXPECT_EQ(adjusted[0].Distance, 0);
  EXPECT_EQ(adjusted[1].Distance, 0);
  EXPECT_EQ(adjusted[2].Floor, 1);
  EXPECT_EQ(adjusted[2].Distance, 255);
  EXPECT_EQ(IPAddress::Format(adjusted[2].Hops[0]).ToStdString(), "10.0.0.1");
}

TEST_F(RelaySelection, RouteListByProxyAndTryDirect) {
  const struct {
    const char* proxy;
    const char* tryDirect;
    std::vector<std::string> routes;
  } cases[] = {
      {"", "2", {":"}},
      {"proxy.example", "0", {"proxy.example:3128"}},
      {"proxy.example", "1", {"proxy.example:3128", ":"}},
      {"proxy.example", "2", {":", "proxy.example:3128"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.proxy) + " " + c.tryDirect);
    CoreTests::UseClientSettings({{"_TVKClient_Comm_ProxyServer", c.proxy},
                                  {"_TVKClient_Comm_ProxyPort", "3128"},
                                  {"_TVKClient_Comm_ProxyManualTryDirect", c.tryDirect}});
    ProxySettings::Refresh();
    RelayRouteList routes;
    BuildRouteList("http://relay.example:52311/", routes);
    EXPECT_TRUE(routes.IsBuilt());
    EXPECT_EQ(routes.Routes(), c.routes);
  }
  CoreTests::UseClientSettings({});
  ProxySettings::Refresh();
  EXPECT_EQ(SetRouteTunnelRedirectionPorts(80, 0), 0u);
  EXPECT_EQ(SetRouteTunnelRedirectionPorts(80, 443), 80u);
  SetRouteTunnelRedirectionPorts(0, 0);
}

TEST_F(RelaySelection, PrimaryRejectsThenSecondaryRegisters) {
  CoreTests::UseClientSettings({{"__RelayServer1", "http://" + At(OtherRelay(0)) + "/qxmirror/downloads"},
                                {"__RelayServer2", "http://" + At(OtherRelay(1)) + "/qxmirror/downloads"}});
  OtherRelay(0).SetScript(Rejecting());
  OtherRelay(1).SetScript(Registered("41"));
  RelaySelector::Instance().Start(root_, FileLocation(CoreTests::Root()), false, false);
  bool finished = false;
  EXPECT_FALSE(RunOnce(finished));
  EXPECT_EQ(InnerRelaySelector::Instance().GetState(), InnerRelaySelector::Secondary);
  EXPECT_EQ(Received(), (std::vector<std::size_t>{1, 0, 0, 0}));
  // A failed step waits for the attempt schedule; the test moves on at once.
  RelaySelector::Instance().ForceStep();
  EXPECT_TRUE(RunOnce(finished));
  EXPECT_TRUE(finished);
  EXPECT_EQ(Received(), (std::vector<std::size_t>{0, 1, 0, 0}));
  EXPECT_EQ(ClientSettings::GetComputerId(), 41);
  EXPECT_EQ(ClientSettings::GetCurrentRelay(), At(OtherRelay(1)));
  const std::vector<std::string> lines = log_.Take();
  EXPECT_TRUE(Contains(lines, "Relay selected: localhost on: IPV4 (Using setting IPV4ThenIPV6)"));
}

TEST_F(RelaySelection, ManualListEntriesAndAnEmptyEntryMovingOn) {
  const struct {
    std::string list;
    std::vector<std::size_t> second;  // registrations at the second step
    InnerRelaySelector::State after;
  } cases[] = {
      {At(OtherRelay(0)) + ";" + At(OtherRelay(1)), {0, 1, 0, 0}, InnerRelaySelector::Finished},
      // The empty entry after the first relay ends the list: the failover list (empty) and the root.
      {At(OtherRelay(0)) + ";;" + At(OtherRelay(1)), {0, 0, 0, 1}, InnerRelaySelector::Finished},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    CoreTests::UseClientSettings({{"_TVKClient_RelaySelect_TertiaryRelayList", c.list}});
    OtherRelay(0).SetScript(Rejecting());
    OtherRelay(1).SetScript(Registered("42"));
    Relay().SetScript(Registered("43"));
    ResetAndCloseRelaySelection();
    RelaySelector::Instance().Start(root_, FileLocation(CoreTests::Root()), false, false);
    bool finished = false;
    EXPECT_FALSE(RunOnce(finished));
    EXPECT_EQ(Received(), (std::vector<std::size_t>{1, 0, 0, 0}));
    RelaySelector::Instance().ForceStep();
    EXPECT_TRUE(RunOnce(finished));
    EXPECT_EQ(Received(), c.second);
    EXPECT_EQ(InnerRelaySelector::Instance().GetState(), c.after);
  }
}

std::vector<std::string>& Told() {
  static std::vector<std::string> lines;
  return lines;
}
void Tell(UText line) { Told().push_back(line.ToStdString()); }

// An entry no relay URL can be made from is said once for the setting's value and passed over,
// in the manual list and in the failover list: the next entry registers.
TEST_F(RelaySelection, AnEntryNamingNoRelayIsToldOnceAndPassedOver) {
  const struct {
    const char* setting;
    std::string list;
    std::string entries;
  } cases[] = {
      {"_TVKClient_RelaySelect_TertiaryRelayList", "127.0.0.1:notaport; :80;" + At(OtherRelay(1)),
       "the entries \"127.0.0.1:notaport\", \":80\" name no relay and are passed over"},
      {"_TVKClient_RelaySelect_FailoverRelayList", "127.0.0.1:99999;" + At(OtherRelay(1)),
       "the entry \"127.0.0.1:99999\" names no relay and is passed over"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    CoreTests::UseClientSettings({{c.setting, c.list}});
    OtherRelay(1).SetScript(Registered("42"));
    Relay().SetScript(Rejecting());
    Received();
    SettingsNotices::Install(&Tell);
    Told().clear();
    bool registered = false;
    for (int start = 0; start < 2; ++start) {
      ResetAndCloseRelaySelection();
      RelaySelector::Instance().Start(root_, FileLocation(CoreTests::Root()), false, false);
      bool finished = false;
      for (int step = 0; step < 6 && !registered && !finished; ++step) {
        registered = RunOnce(finished);
        RelaySelector::Instance().ForceStep();
      }
    }
    SettingsNotices::Install(nullptr);
    EXPECT_TRUE(registered) << ::testing::PrintToString(log_.Take());
    EXPECT_EQ(Received(), (std::vector<std::size_t>{0, 1, 0, 0}));
    EXPECT_EQ(Told(), std::vector<std::string>{"The setting " + std::string(c.setting) + " holds \"" + c.list +
                                               "\", which is not a list of relay addresses: " + c.entries + "."});
  }
}

TEST_F(RelaySelection, EmptyFailoverGoesToRootInOneStepAndFailingRootFinishes) {
  Relay().SetScript(Rejecting());
  RelaySelector::Instance().Start(root_, FileLocation(CoreTests::Root()), false, false);
  bool finished = false;
  EXPECT_FALSE(RunOnce(finished));
  EXPECT_EQ(Received(), (std::vector<std::size_t>{0, 0, 0, 1}));
  const std::vector<std::string> lines = log_.Take();
  EXPECT_TRUE(finished);
  EXPECT_EQ(RelaySelector::Instance().GetState(), RelaySelector::Finished);
  EXPECT_EQ(InnerRelaySelector::Instance().GetState(), InnerRelaySelector::Finished);
}

TEST_F(RelaySelection, TheCurrentRelayIsTriedFirst) {
  RestoreSelectedRelay(SelectedAt(OtherRelay(2)));
  OtherRelay(2).SetScript(Registered("44"));
  bool stepRunning = false;
  EXPECT_TRUE(BeginRelaySelect(root_, FileLocation(CoreTests::Root()), true, nullptr, false, stepRunning));
  EXPECT_FALSE(stepRunning);
  EXPECT_EQ(Received(), (std::vector<std::size_t>{0, 0, 1, 0}));
  EXPECT_EQ(ClientSettings::GetComputerId(), 44);

  // Rejected, the inner selector follows at the next step (the root here).
  OtherRelay(2).SetScript(Rejecting());
  Relay().SetScript(Registered("45"));
  RelaySelector::Instance().Start(root_, FileLocation(CoreTests::Root()), true, false);
  bool finished = false;
  EXPECT_FALSE(RunOnce(finished));
  EXPECT_EQ(RelaySelector::Instance().GetState(), RelaySelector::PrepareInner);
  RelaySelector::Instance().ForceStep();
  EXPECT_TRUE(RunOnce(finished));
  EXPECT_EQ(Received(), (std::vector<std::size_t>{0, 0, 1, 1}));
}

// The current relay is asked the way the last registration went, the stored automatic proxy,
// before any route list exists; a registration through it keeps it stored. (A relay named by a
// loopback address is reached without the proxy, as every loopback name is.)
TEST_F(RelaySelection, TheCurrentRelayIsAskedThroughTheStoredProxy) {
  AutoProxy::StoreServer(UText("proxy.example"), 3128);
  RestoreSelectedRelay(SelectedAt(OtherRelay(2)));
  OtherRelay(2).SetScript(Registered("47"));
  bool stepRunning = false;
  EXPECT_TRUE(BeginRelaySelect(root_, FileLocation(CoreTests::Root()), true, nullptr, false, stepRunning));
  EXPECT_EQ(Received(), (std::vector<std::size_t>{0, 0, 1, 0}));
  EXPECT_EQ(AutoProxy::GetServer(), "proxy.example");
  EXPECT_EQ(AutoProxy::GetPort(), 3128);
  AutoProxy::StoreServer(UText(), 0);
}

TEST_F(RelaySelection, DelayedStartWaitsAMinuteUnlessTheClockWentBack) {
  Relay().SetScript(Registered("46"));
  fakeNow = 1'800'000'000'000'000;
  SetRelaySelectionClock(FakeClock);
  const struct {
    std::int64_t after;
    bool registers;
  } cases[] = {{59'000'000, false}, {61'000'000, true}, {-1'000'000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after);
    fakeNow = 1'800'000'000'000'000;
    RelaySelector::Instance().Start(root_, FileLocation(CoreTests::Root()), false, true);
    fakeNow += c.after;
    bool finished = false;
    EXPECT_EQ(RunOnce(finished), c.registers);
    EXPECT_EQ(RelaySelector::Instance().GetState(),
              c.registers ? RelaySelector::Finished : RelaySelector::DelayedStart);
    EXPECT_EQ(Received()[3], c.registers ? 1u : 0u);
  }
}

TEST_F(RelaySelection, TheLocalRelayIsProbedThreeTimesThenDirect) {
  services = {"exists relay service"};
  Relay().SetScript(Registered("47"));
  fakeNow = 1'800'000'000'000'000;
  SetRelaySelectionClock(FakeClock);
  // The probe asks the loopback address at the root's port: the root answers no Version query.
  RelaySelector::Instance().Start(root_, FileLocation(CoreTests::Root()), false, false);
  bool finished = false;
  std::vector<std::string> lines;
  // First probe fails: no registration.
  EXPECT_FALSE(RunOnce(finished));
  EXPECT_EQ(RelaySelector::Instance().LocalProbeCount(), 1u);
  EXPECT_EQ(Received()[3], 0u);
  EXPECT_EQ(RelaySelector::Instance().GetState(), RelaySelector::LocalRelay);
  // Before the next probe is due (at least 30 s), the step registers directly.
  fakeNow += 10'000'000;
  Relay().SetScript(Rejecting());
  RelaySelector::Instance().ForceStep();
  EXPECT_FALSE(RunOnce(finished));
  EXPECT_EQ(RelaySelector::Instance().LocalProbeCount(), 1u);
  EXPECT_EQ(Received()[3], 1u);
  // Two minutes later the second and then the third probe.
  for (std::uint32_t probe = 2; probe <= 3; ++probe) {
    fakeNow += 121'000'000;
    RelaySelector::Instance().ForceStep();
    RunOnce(finished);
    EXPECT_EQ(RelaySelector::Instance().LocalProbeCount(), probe);
  }
  lines = log_.Take();
  std::size_t direct = 0;
  for (const std::string& line : CoreTests::LogEntries(CoreTests::TodaysLogPath()))
    direct += line.find("RegisterOnce: Attempting secure registration") != std::string::npos;
  EXPECT_GE(direct, 2u);
}

TEST_F(RelaySelection, ADmzChildWithoutParentEndsTheSelection) {
  services = {"exists relay service"};
  CoreTests::UseClientSettings({{"_TVKRelay_DMZ_ChildEnable", "1"}});
  // The local relay answers the probe: the fake relay's plain port stands in for it.
  OtherRelay(0).SetScript(Routes({Route(kCgi + "?RequestType=Version", 200,
                                        "\"x-vantor-zozureva-status\": \"ok\", \"x-tarnel-site-gather-url\": \"" +
                                            std::string("http://127.0.0.1:") + std::to_string(OtherRelay(0).HttpPort()) +
                                            "/cgi-bin/bfgather.exe/actionsite\"",
                                        "")}));
  const std::string root =
      "http://127.0.0.1:" + std::to_string(OtherRelay(0).HttpPort()) + "/cgi-bin/bfgather.exe/actionsite";
  RelaySelector::Instance().Start(root, FileLocation(CoreTests::Root()), false, false);
  bool finished = false;
  CoreTests::UseEventLog(10000, {{"_TVKRelay_DMZ_ChildEnable", "1"}});
  EXPECT_FALSE(RunOnce(finished));
  EXPECT_TRUE(finished);
  EXPECT_EQ(RelaySelector::Instance().GetState(), RelaySelector::NotStarted);
  EXPECT_NE(CoreTests::ReadFile(CoreTests::EventLogPath())
                .find("Unable to register with the parent relay until it estabilishes a connection."),
            std::string::npos);
}

TEST_F(RelaySelection, AutomaticSelectionSeeksTheAffiliationThenUnaffiliated) {
  CoreTests::UseClientSettings({{"__RelaySelect_Automatic", "1"}, {"_TVKClient_Register_Affiliation_SeekList", "A.b;*"}});
  // The registration list names relays A and B under "a_b".
  std::string reply(32768, '\0');
  MutableUText free(reply.data(), reply.size());
  MakeDNSReplyFromServiceURLs(free, UText("a_b"),
                              {{"http://" + At(OtherRelay(0)) + "/", 1, 0, "", 255},
                               {"http://" + At(OtherRelay(1)) + "/", 1, 0, "", 255}},
                              80, UText(), IANANamedTextEncoding("UTF-8"));
  reply.resize(static_cast<std::size_t>(free.begin - reply.data()));
  const std::string folder = CoreTests::Root() + "/registration-list";
  CoreTests::WriteFile(folder + "/Relays.dat", reply);
  OtherRelay(0).SetScript(Rejecting());
  OtherRelay(1).SetScript(Registered("48"));
  RelaySelector::Instance().Start(root_, FileLocation(folder), false, false);
  EXPECT_EQ(InnerRelaySelector::Instance().GetState(), InnerRelaySelector::NotStarted);
  bool finished = false;
  // A rejects: the next step takes B.
  EXPECT_FALSE(RunOnce(finished));
  EXPECT_TRUE(InnerRelaySelector::Instance().IsAutomatic());
  EXPECT_EQ(InnerRelaySelector::Instance().SeekList(), "a_b;*");
  EXPECT_EQ(InnerRelaySelector::Instance().CurrentAffiliation(), "a_b");
  ASSERT_EQ(probed.size(), 1u);
  EXPECT_EQ(probed[0].size(), 2u);
  EXPECT_EQ(Received(), (std::vector<std::size_t>{1, 0, 0, 0}));
  RelaySelector::Instance().ForceStep();
  EXPECT_TRUE(RunOnce(finished));
  EXPECT_EQ(Received(), (std::vector<std::size_t>{0, 1, 0, 0}));

  // Both reject: the group is used up and the unaffiliated search has no candidates.
  OtherRelay(1).SetScript(Rejecting());
  Relay().SetScript(Registered("49"));
  CoreTests::UseEventLog(10000, {{"__RelaySelect_Automatic", "1"},
                                 {"_TVKClient_Register_Affiliation_SeekList", "A.b;*"}});
  ResetAndCloseRelaySelection();
  RelaySelector::Instance().Start(root_, FileLocation(folder), false, false);
  for (int step = 0; step < 6 && RelaySelector::Instance().GetState() != RelaySelector::Finished; ++step) {
    RelaySelector::Instance().ForceStep();
    RunOnce(finished);
  }
  const std::string events = CoreTests::ReadFile(CoreTests::EventLogPath());
  EXPECT_LT(events.find("Seeking 'a_b' affiliated relay."), events.find("Seeking unaffiliated relay."));
  EXPECT_NE(events.find("Empty host list. Possible name resolution problem."), std::string::npos);
  EXPECT_NE(events.find("InnerRelaySelector FAILOVER skipped: failover address list empty."), std::string::npos);
  EXPECT_EQ(ClientSettings::GetComputerId(), 49);
}

}  // namespace

namespace {

TEST_F(RelaySelection, TheLoopCheckRejectsADescendantOrAnUnknownId) {
  // The root's port is where the relay service on this machine answers IsDescendant.
  const std::string root =
      "http://127.0.0.1:" + std::to_string(Relay().HttpPort()) + "/cgi-bin/bfgather.exe/actionsite";
  const std::string candidate = "127.0.0.1:" + std::to_string(OtherRelay(0).HttpPort());
  const struct {
    const char* id;
    const char* descendant;
    const char* line;
  } cases[] = {{"777", "true", "This relay is a descendant.  Rejecting."}, {"0", "false", "ID of potential relay is 0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    OtherRelay(0).SetScript(Routes(
        {Route(kCgi + "?RequestType=Version", 200,
               "\"x-vantor-zozureva-status\": \"ok\", \"x-tarnel-site-gather-url\": \"" + root + "\"", ""),
         Route(kCgi + "?RequestType=GetComputerID", 200,
               std::string("\"x-vantor-zozureva-getcomputerid-result\": \"") + c.id + "\"", "")}));
    Relay().SetScript(Routes({Route(kCgi + "?RequestType=IsDescendant&ComputerID=777", 200,
                                    std::string("\"x-vantor-zozureva-isdescendant-result\": \"") + c.descendant +
                                        "\"",
                                    "")}));
    CoreTests::UseEventLog(10000);
    const std::size_t before = OtherRelay(0).Requests().size();
    HostEntry host;
    host.name = AutoUString<UTF8>(UText("127.0.0.1"));
    host.address = IPAddress::V4(127, 0, 0, 1);
    host.portNumber = static_cast<std::uint16_t>(OtherRelay(0).HttpPort());
    bool rejectRelay = false, forwardRegistration = false, badResponse = false;
    HttpConnectionSettings settings = DirectConnectionSettings();
    EXPECT_FALSE(AttemptSelect(true, true, host, root, rejectRelay, forwardRegistration, badResponse, nullptr,
                               settings));
    EXPECT_FALSE(rejectRelay || forwardRegistration || badResponse);
    const std::string events = CoreTests::ReadFile(CoreTests::EventLogPath());
    EXPECT_NE(events.find("Attempt to select " + candidate), std::string::npos) << events;
    EXPECT_NE(events.find(c.line), std::string::npos) << events;
    EXPECT_NE(events.find("Rejecting relay because it would introduce a loop."), std::string::npos);
    // No registration request reached the candidate.
    const std::vector<std::string> records = OtherRelay(0).Requests();
    ASSERT_GE(records.size(), before + 2);
    for (std::size_t i = before; i < records.size(); ++i)
      EXPECT_EQ(records[i].find("RequestType=RegisterMe"), std::string::npos);
  }
}

}  // namespace

namespace {

std::int64_t ipStamp = 0;
std::int64_t ChangingIPList(std::int64_t) { return ipStamp; }

TEST_F(RelaySelection, SixIPListChangesResetFiveTimes) {
  SetIPListChangeSource(ChangingIPList);
  const struct {
    const char* delay;
    std::uint32_t resets;
  } cases[] = {{"1", 5}, {"0", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delay);
    CoreTests::UseClientSettings({{"_TVKClient_RelaySelect_DelayOnIPChange", c.delay}});
    RelayIPChangeWatch::ResetCount();
    InnerRelaySelector::Instance().Initialise(false, root_, FileLocation(CoreTests::Root()));
    std::uint32_t thrown = 0;
    for (int change = 0; change < 6; ++change) {
      ++ipStamp;
      try {
        InnerRelaySelector::Instance().CheckIPListChange();
      } catch (const ResetRelaySelection&) {
        ++thrown;
      }
    }
    EXPECT_EQ(thrown, c.resets);
    EXPECT_EQ(RelayIPChangeWatch::Count(), c.resets);
  }
  // The reset ends the running selection; the next pass starts anew.
  CoreTests::UseClientSettings({});
  RelayIPChangeWatch::ResetCount();
  Relay().SetScript(Rejecting());
  RelaySelector::Instance().Start(root_, FileLocation(CoreTests::Root()), false, false);
  ++ipStamp;
  SetIPListChangeSource(+[](std::int64_t) { return ++ipStamp; });
  bool finished = false;
  EXPECT_FALSE(RunOnce(finished));
  EXPECT_TRUE(finished);
  EXPECT_EQ(RelaySelector::Instance().GetState(), RelaySelector::NotStarted);
  EXPECT_EQ(InnerRelaySelector::Instance().GetState(), InnerRelaySelector::NotStarted);
  SetIPListChangeSource(nullptr);
}

}  // namespace
