// Ombrel's manager: its configuration from the client settings, the relay text, the interface
// chosen in a network namespace of the test's own (ip(8) as the oracle), the debug log, and
// the file entries: the cache-fit decision on a small tmpfs (df as the oracle) and the weighted
// choice among peer candidates.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "agent/core/option_groups.h"
#include "agent/core/tests/core_test_support.h"
#include "agent/peers/ombrel.h"
#include "agent/peers/ombrel_debug_log.h"
#include "agent/peers/ombrel_file_entry.h"
#include "data/system/tests/scratch_tree.h"
#include "testsupport/peer.h"

namespace {

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

class OmbrelManager : public CoreTests::CoreTest {
 protected:
  // Ombrel configured as start-up does, with these settings besides "_TVKClient_Ombrel_Enabled".
  void Start(std::vector<std::pair<std::string, std::string>> settings, bool enabled = true) {
    settings.push_back({"_TVKClient_Ombrel_Enabled", enabled ? "1" : "0"});
    CoreTests::UseClientSettings(settings);
    log.Take();
    ombrel.Configure();
    ombrel.ConfigurePeerGroup();
  }
  Ombrel ombrel;
  CoreTests::NewLogEntries log;
};

TEST_F(OmbrelManager, SettingsFillTheConfiguration) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
    std::uint32_t priority, responseTimeout, waitingRemote, sendDownload;
    bool passive;
    const char* line;  // a line the configuration logs
  };
  const Case cases[] = {
      {"defaults", {}, 100, 30, 300, 120, false,
       "Ombrel: configure ombrel: Enabled: True; MulticastDisabled: False; IsPassive: False; Priority: 100; Timeout: 30"},
      {"values clamped to their ranges",
       {{"_TVKClient_Ombrel_Priority", "5000"}, {"_TVKClient_Ombrel_ResponseTimeoutSeconds", "1"}}, 1000, 5, 300, 120,
       false, "Priority: 1000; Timeout: 5"},
      {"timeouts taken together",
       {{"_TVKClient_Ombrel_SendDownloadTimeoutSeconds", "140"}, {"_TVKClient_Ombrel_WaitingRemoteTimeoutSeconds", "600"}},
       100, 30, 600, 140, false, "Ombrel: configure ombrel:"},
      {"twice the send timeout not below the waiting one",
       {{"_TVKClient_Ombrel_SendDownloadTimeoutSeconds", "150"}, {"_TVKClient_Ombrel_WaitingRemoteTimeoutSeconds", "300"}},
       100, 30, 300, 120, false, "Ombrel: WaitingRemote and SendDownloadTimeout set to invalid values: ignoring."},
      {"passive, with excluded subnets",
       {{"_TVKClient_Ombrel_IsPassive", "1"}, {"_TVKClient_Ombrel_ExcludedSubnetList", "10.1.0.0/16;10.2.0.0/16"}}, 100,
       30, 300, 120, true, "Ombrel: Excluded Subnet List: 10.1.0.0/16;10.2.0.0/16"},
      {"relay mode without the listener falls back",
       {{"_TVKClient_Ombrel_DisableMulticast", "1"}}, 100, 30, 300, 120, false,
       "Ombrel: Client is running unregistered, enabling multicast until next register."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ombrel fresh;
    CoreTests::UseClientSettings([&] {
      auto settings = c.settings;
      settings.push_back({"_TVKClient_Ombrel_Enabled", "1"});
      return settings;
    }());
    log.Take();
    fresh.Configure();
    fresh.ConfigurePeerGroup();
    EXPECT_TRUE(fresh.Enabled());
    EXPECT_EQ(fresh.Priority(), c.priority);
    EXPECT_EQ(fresh.ResponseTimeout(), c.responseTimeout);
    EXPECT_EQ(fresh.WaitingRemoteTimeout(), c.waitingRemote);
    EXPECT_EQ(fresh.SendDownloadTimeout(), c.sendDownload);
    EXPECT_EQ(fresh.Passive(), c.passive);
    EXPECT_EQ(fresh.IsActive(), !c.passive);
    EXPECT_FALSE(fresh.RelayMode());
    const std::vector<std::string> lines = log.Take();
    EXPECT_TRUE(Contains(lines, c.line)) << lines.size();
    EXPECT_TRUE(Contains(lines, "Ombrel: Unable to retrieve Deployment ID. Continuing without it."));
  }
}

TEST_F(OmbrelManager, DisabledChangesNothing) {
  Start({{"_TVKClient_Ombrel_Priority", "7"}}, false);
  EXPECT_FALSE(ombrel.Enabled());
  EXPECT_EQ(ombrel.Priority(), 5u);
  ombrel.RefreshSettings();
  ombrel.SelectInterface(UText("127.0.0.1"));
  EXPECT_EQ(ombrel.Priority(), 5u);
  EXPECT_EQ(ombrel.InterfaceIndex(), 0u);
  EXPECT_TRUE(log.Take().empty());
}

TEST_F(OmbrelManager, RefreshTakesOnlyTheChangingSettings) {
  Start({{"_TVKClient_Ombrel_Priority", "7"}, {"_TVKClient_Ombrel_ExcludedSubnetList", "10.1.0.0/16"}});
  CoreTests::UseClientSettings({{"_TVKClient_Ombrel_Enabled", "1"},
                                {"_TVKClient_Ombrel_Priority", "9"},
                                {"_TVKClient_Ombrel_IsPassive", "1"},
                                {"_TVKClient_Ombrel_ExcludedSubnetList", "10.9.0.0/16"}});
  ClientSettings::RefreshOmbrelSettings();
  ombrel.RefreshSettings();
  EXPECT_EQ(ombrel.Priority(), 9u);
  EXPECT_TRUE(ombrel.Passive());
  EXPECT_EQ(ombrel.ExcludedSubnets(), "10.1.0.0/16");
}

TEST_F(OmbrelManager, RelayTexts) {
  struct Case {
    const char* text;
    bool parsed;
    const char* host;
    std::uint32_t port;
    const char* line;
  };
  const Case cases[] = {
      {"10.1.2.3:52311", true, "10.1.2.3", 52311, nullptr},
      {"relay.example:80", true, "relay.example", 80, nullptr},
      {"[fe80::1%eth0]:52311", true, "fe80::1%eth0", 52311, nullptr},
      {"[::1]:4", true, "::1", 4, nullptr},
      {"", false, "", 0,
       "Ombrel: Relay address and port are not correctly set; the OptionsManager returned an empty string."},
      {"10.1.2.3", false, "", 0,
       "Ombrel: Relay address and port are not correctly set; this is what the address and port string looks like: "
       "\"10.1.2.3\"."},
      {"a:b:c", false, "", 0,
       "Ombrel: Relay address and port are not correctly set; this is what the address and port string looks like: "
       "\"a:b:c\"."},
      {"host:52x", false, "", 0,
       "Ombrel: Invalid relay port value (ReadNumeralResult value = 1); this is what the address and port string "
       "looks like: \"host:52x\"."},
      {"host:99999999999", false, "", 0, "(ReadNumeralResult value = 2)"},
      {"[fe80::1]52311", false, "", 0, "Ombrel: Relay address and port are not correctly set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    log.Take();
    OmbrelRelayAddress address;
    EXPECT_EQ(ombrel.ParseRelayAddress(UText(c.text), address), c.parsed);
    EXPECT_EQ(address.host, c.host);
    EXPECT_EQ(address.port, c.port);
    const std::vector<std::string> lines = log.Take();
    if (c.line) {
      EXPECT_TRUE(Contains(lines, c.line)) << (lines.empty() ? "" : lines.back());
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
}

TEST_F(OmbrelManager, DebugLogNeedsAFolderAndASize) {
  ScratchTree tree;
  struct Case {
    const char* name;
    std::string path;
    std::uint64_t limit;
    bool written;
  };
  tree.Folder("logs");
  tree.Link("linked", tree.At("logs"));
  const Case cases[] = {
      {"a file in a folder", tree.At("logs/a.log"), 1000, true},
      {"through a link to a folder", tree.At("linked/b.log"), 1000, true},
      {"size limit 0", tree.At("logs/c.log"), 0, false},
      {"no such folder", tree.At("missing/d.log"), 1000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OmbrelDebugLog::Configure(FileLocation(), 0);
    OmbrelDebugLog::Configure(FileLocation(c.path), c.limit);
    ombrel.DebugLog(UText("Ombrel: a debug line"));
    const std::string text = CoreTests::ReadFile(c.path);
    EXPECT_EQ(text.find("Ombrel: a debug line \n") != std::string::npos, c.written) << text;
    EXPECT_EQ(text.find('\n'), c.written ? text.size() - 1 : std::string::npos);
  }
  // What a peer or the relay sent stays within its line, escaped.
  const std::string path = tree.At("logs/e.log");
  OmbrelDebugLog::Configure(FileLocation(path), 100000);
  ombrel.DebugLog(UText("Ombrel: hash=ab\r\n   Successful Synchronization with site 'INJECTED'"));
  const std::string text = CoreTests::ReadFile(path);
  EXPECT_NE(text.find("Ombrel: hash=ab\\r\\n   Successful Synchronization with site 'INJECTED' \n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
  OmbrelDebugLog::Configure(FileLocation(), 0);
}

// Run in a network namespace of the test's own (InterfaceSelectionInANamespace sets it up).
TEST_F(OmbrelManager, DISABLED_SelectInterfaceInNamespace) {
  Start({});
  struct Case {
    const char* address;
    const char* device;  // the selected interface, or null
    const char* subnet;
  };
  const Case cases[] = {
      {"10.77.0.5", "v0", "10.77.0.0/24"},  {"::ffff:10.77.0.5", "v0", "10.77.0.0/24"},
      {"fd77::5", "v0", "::/0"},            {"10.78.0.5", nullptr, nullptr},
      {"127.0.0.1", nullptr, nullptr},      {"10.99.0.1", nullptr, nullptr},
      {"not an address", nullptr, nullptr}, {"", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    ombrel.SelectInterface(UText(c.address));
    if (!c.device) {
      EXPECT_EQ(ombrel.InterfaceIndex(), 0u);
      EXPECT_FALSE(ombrel.InterfaceSubnet().has_value());
      continue;
    }
    // The namespace's own index of the device, as ip(8) numbers it.
    const std::string index = TestPeer::Run(std::string("ip -o link show dev ") + c.device + " | cut -d: -f1");
    EXPECT_EQ(std::to_string(ombrel.InterfaceIndex()) + "\n", index);
    ASSERT_TRUE(ombrel.InterfaceSubnet().has_value());
    EXPECT_EQ(FormatCidrText(*ombrel.InterfaceSubnet()).Text().ToStdString(), c.subnet);
    // ip(8) names the same IPv4 prefix for the device; IPv6 entries of the interface list carry
    // no netmask, so their subnet is the whole family.
    if (std::string(c.address).find("10.") != std::string::npos) {
      EXPECT_NE(TestPeer::Run(std::string("ip -o -4 addr show dev ") + c.device).find("/24"), std::string::npos);
    }
  }
}

TEST_F(OmbrelManager, InterfaceSelectionInANamespace) {
  // v0 with multicast and two addresses, v2 with multicast off, lo up.
  const std::string setup =
      "ip link set lo up && ip link add v0 type veth peer name v1 && ip link set v0 up && ip link set v1 up && "
      "ip addr add 10.77.0.5/24 dev v0 && ip addr add fd77::5/64 dev v0 nodad && "
      "ip link add v2 type veth peer name v3 && ip link set v2 multicast off && ip link set v2 up && "
      "ip link set v3 up && ip addr add 10.78.0.5/24 dev v2";
  const CoreTests::ChildResult child =
      CoreTests::RunChild("OmbrelManager.DISABLED_SelectInterfaceInNamespace", {},
                          "unshare -rn sh -c '" + setup + " && exec \"$0\" \"$@\"'");
  EXPECT_EQ(child.status, 0) << child.out << child.err;
  EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
}

TEST(OmbrelCache, FitDecisions) {
  constexpr std::uint64_t MiB = 1 << 20;
  struct Case {
    std::uint64_t size, limit, minimumFree;
    std::optional<std::uint64_t> free;
    bool fits;
  };
  const Case cases[] = {
      {~0ull, 0, 0, 0, true},                      // no limits at all
      {100 * MiB, 100 * MiB, 0, 100 * MiB + 1, true},
      {100 * MiB, 100 * MiB, 0, 100 * MiB, false},  // nothing would be left
      {100 * MiB + 1, 100 * MiB, 0, ~0ull >> 1, false},
      {10, 100, 0, 5, false},                      // larger than the free space
      {0, 0, 20, 100, true},                       // only an empty file fits a zero limit
      {1, 0, 20, 100, false},
      {10, 100, 20, std::nullopt, true},           // free space unknown: the limit alone
  };
  for (const Case& c : cases)
    EXPECT_EQ(OmbrelFitsCache(c.size, c.limit, c.minimumFree, c.free), c.fits) << c.size << " " << c.limit;
}

// Run with the storage folder on a 4 MiB tmpfs (CacheFitOnASmallFileSystem mounts it).
TEST_F(OmbrelManager, DISABLED_CacheFitOnTmpfs) {
  CoreTests::UseClientSettings({{"_TVKClient_Ombrel_DownloadsCacheLimitMB", "100"},
                                {"_TVKClient_Ombrel_MinimumDiskFreeMB", "1"}});
  const std::uint64_t free = std::stoull(
      TestPeer::Run("df -B1 --output=avail '" + CoreTests::StorageFolder() + "' | tail -1"));
  ASSERT_LT(free, 5u << 20);
  const std::uint64_t floor = 1 << 20;
  EXPECT_TRUE(OmbrelFileEntry(UText("aa"), free - floor - 1, 1).cacheable);
  EXPECT_FALSE(OmbrelFileEntry(UText("aa"), free - floor, 1).cacheable);
  EXPECT_FALSE(OmbrelFileEntry(UText("aa"), free + 1, 1).cacheable);
  CoreTests::UseClientSettings({{"_TVKClient_Ombrel_DownloadsCacheLimitMB", "0"},
                                {"_TVKClient_Ombrel_MinimumDiskFreeMB", "0"}});
  EXPECT_TRUE(OmbrelFileEntry(UText("aa"), free * 4, 1).cacheable);
}

TEST_F(OmbrelManager, CacheFitOnASmallFileSystem) {
  const std::string storage = CoreTests::StorageFolder();
  const CoreTests::ChildResult child = CoreTests::RunChild(
      "OmbrelManager.DISABLED_CacheFitOnTmpfs", {},
      "unshare -rm sh -c 'mount -t tmpfs -o size=4m tmpfs \"" + storage + "\" && exec \"$0\" \"$@\"'");
  EXPECT_EQ(child.status, 0) << child.out << child.err;
  EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
}

OmbrelFileEntry EntryWith(const std::vector<std::pair<const char*, std::uint32_t>>& candidates) {
  OmbrelFileEntry entry(UText("abcd"), 10, 1);
  std::uint64_t id = 100;
  for (const auto& [address, priority] : candidates) EXPECT_TRUE(entry.AddCandidate(id++, UText(address), priority));
  return entry;
}

// How often each address is picked in 10,000 draws.
std::map<std::string, int> Draws(const OmbrelFileEntry& entry) {
  std::map<std::string, int> counts;
  for (int i = 0; i < 10000; ++i) {
    const std::optional<OmbrelPeerCandidate> picked = entry.PickCandidate();
    if (!picked) return counts;
    ++counts[IPAddress::Format(picked->address).ToStdString()];
  }
  return counts;
}

TEST_F(OmbrelManager, PickCandidateWeightsByPriority) {
  {
    const std::map<std::string, int> counts = Draws(EntryWith({{"10.0.0.1", 1}, {"10.0.0.2", 3}, {"::1", 6}}));
    EXPECT_NEAR(counts.at("10.0.0.1"), 1000, 150);
    EXPECT_NEAR(counts.at("10.0.0.2"), 3000, 250);
    EXPECT_NEAR(counts.at("::1"), 6000, 300);
  }
  EXPECT_EQ(Draws(EntryWith({{"10.0.0.2", 5}, {"10.0.0.1", 0}})), (std::map<std::string, int>{{"10.0.0.2", 10000}}));
  EXPECT_EQ(Draws(EntryWith({{"10.0.0.3", 0}, {"10.0.0.9", 0}, {"10.0.0.2", 0}})),
            (std::map<std::string, int>{{"10.0.0.2", 10000}}));
  EXPECT_TRUE(Draws(EntryWith({})).empty());
  // Of twenty candidates only the fifteen lowest addresses take part.
  std::vector<std::pair<const char*, std::uint32_t>> twenty;
  static const std::vector<std::string> addresses = [] {
    std::vector<std::string> list;
    for (int i = 20; i >= 1; --i) list.push_back("10.0.1." + std::to_string(i));
    return list;
  }();
  for (const std::string& address : addresses) twenty.push_back({address.c_str(), 10});
  const std::map<std::string, int> counts = Draws(EntryWith(twenty));
  EXPECT_EQ(counts.size(), 15u);
  EXPECT_EQ(counts.count("10.0.1.16"), 0u);
  EXPECT_EQ(counts.count("10.0.1.15"), 1u);
}

TEST_F(OmbrelManager, CandidatesAreUniqueByAddress) {
  OmbrelFileEntry entry(UText("abcd"), 10, 1);
  EXPECT_TRUE(entry.AddCandidate(7, UText("10.0.0.1"), 5));
  EXPECT_TRUE(entry.AddCandidate(8, UText("10.0.0.1"), 9));  // known: kept as it was
  EXPECT_FALSE(entry.AddCandidate(9, UText("not an address"), 5));
  EXPECT_TRUE(entry.AddCandidate(10, UText("fe80::1%v0"), 5));
  ASSERT_EQ(entry.candidates.size(), 2u);
  EXPECT_EQ(entry.FindCandidate(UText("10.0.0.1"))->clientId, 7u);
  EXPECT_EQ(entry.FindCandidate(UText("10.0.0.1"))->priority, 5u);
  EXPECT_FALSE(entry.FindCandidate(UText("fe80::1")).has_value());  // the zone counts
  EXPECT_FALSE(entry.FindCandidate(UText("nonsense")).has_value());
  EXPECT_EQ(IPAddress::Format(entry.candidates.begin()->address).ToStdString(), "10.0.0.1");  // IPv4 first
  entry.RemoveCandidate(UText("10.0.0.1"));
  ASSERT_EQ(entry.candidates.size(), 1u);
  entry.RemoveCandidate(UText("fe80::1%v0"));  // the last one stays
  EXPECT_EQ(entry.candidates.size(), 1u);

  entry.AddActionId(2);
  entry.AddActionId(2);
  EXPECT_EQ(entry.actionIds.size(), 2u);
  entry.RemoveActionId(1);
  entry.RemoveActionId(2);
  EXPECT_FALSE(entry.HasActionIds());
  EXPECT_EQ(entry.state, 1u);
  EXPECT_FALSE(entry.availableOnRelay);
}

}  // namespace
