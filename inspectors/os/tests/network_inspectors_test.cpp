// The network inspectors over a fixture machine (lo0, hme0 and hme0:1) and inside a network
// namespace of the test's own, where their answers are compared with what `ip` reports.
#include <gtest/gtest.h>

#include <sstream>

#include "fixed_interfaces.h"
#include "inspectors/os/interface_address_list.h"
#include "network_namespace.h"
#include "platform/sys/scoped_source.h"
#include "relevance/types/tests/evaluation_support.h"

namespace {

// Expected from a singular property without a value; the plural form just leaves such objects out.
constexpr const char* kNoValue = "Error: ArgumentDoesNotExist";

class FixtureNetwork {
 public:
  // Takes over the fixture and installs it as the interface source until the object goes out of
  // scope, so it has to be created before the queries are evaluated.
  explicit FixtureNetwork(FixedInterfaceSource source) : source_(std::move(source)), scope_(source_) {}

 private:
  // Declared before scope_, so that it is built first and outlives the installation.
  FixedInterfaceSource source_;
  ScopedSource<InterfaceSource> scope_;
};

TEST(NetworkInspectors, InterfacesAndAdaptersOfASolarisMachine) {
  FixtureNetwork machine(SolarisMachine());
  // Interfaces are numbered from 1: here 1 to 5 exist, while 0, 6 and -1 have no value instead of
  // failing. Two orders appear in the answers: adapters are sorted by name, whereas ip interfaces
  // keep the order of the source, with lo0 first. The families show the same split, the two
  // entries of 25 coming before the three of 2.
  CheckAnswers({
      {"names of adapters of network", "string: hme0; hme0:1; lo0"},
      {"names of any adapters of network", "string: hme0; hme0:1; lo0"},
      {"friendly names of adapters of network", "string: hme0; hme0:1; lo0"},
      {"families of interfaces of network", "integer: 25; 25; 2; 2; 2"},
      {"family of interface 1 of network", "integer: 25"},
      {"family of interface 5 of network", "integer: 2"},
      {"exists interface 0 of network", "boolean: False"},
      {"exists interface 6 of network", "boolean: False"},
      {"exists interface (-1) of network", "boolean: False"},
      {"names of ip interfaces of network", "string: lo0; hme0; hme0:1"},
      {"families of ip interfaces of network", "integer: 2; 2; 2"},
      {"name of ip interface 2 of network", "string: hme0"},
      {"exists ip interface 4 of network", "boolean: False"},
      {"number of ipv6 interfaces of network", "integer: 0"},
      {"number of ipv4or6 interfaces of network", "integer: 3"},
  });
}

TEST(NetworkInspectors, AliasAdapterHasNoMacAddress) {
  FixtureNetwork machine(SolarisMachine());
  // The singular queries report the missing address as an error. The plural one at the end skips
  // lo0 and hme0:1 and is left with a single address.
  CheckAnswers({
      {"mac address of adapter whose (name of it = \"hme0\") of network", "string: 08-00-20-ab-0c-de"},
      {"mac address of adapter whose (name of it = \"hme0:1\") of network", kNoValue},
      {"mac address of ip interface whose (name of it = \"hme0\") of network", "string: 08-00-20-ab-0c-de"},
      {"mac address of ip interface whose (name of it = \"hme0:1\") of network", kNoValue},
      // Loopback interfaces have none, and lo0 answers no hardware request.
      {"mac address of ip interface whose (name of it = \"lo0\") of network", kNoValue},
      {"mac address of adapter whose (name of it = \"lo0\") of network", kNoValue},
      {"mac addresses of ipv4 interfaces of network", "string: 08-00-20-ab-0c-de"},
  });
}

TEST(NetworkInspectors, FindAdapterIgnoresCase) {
  FixtureNetwork machine(SolarisMachine());
  // The search text may be shorter than the name, so "HME" finds both hme0 and hme0:1, and the
  // empty text finds every adapter. A text longer than the name, such as "hme0:1x", finds nothing.
  // Where two adapters match, the singular query needs the `whose` filter to settle on one.
  CheckAnswers({
      {"name of find adapter \"HME0:\" of network", "string: hme0:1"},
      {"exists find adapter \"HME\" whose (name of it = \"hme0\") of network", "boolean: True"},
      {"names of find adapters \"HME\" of network", "string: hme0; hme0:1"},
      {"names of find adapters \"\" of network", "string: hme0; hme0:1; lo0"},
      {"names of find adapters \"Lo0\" of network", "string: lo0"},
      {"exists find adapter \"hme0:1x\" of network", "boolean: False"},
      {"exists find adapter \"x\" of network", "boolean: False"},
  });
}

TEST(NetworkInspectors, AddressesNetmasksAndCidrForms) {
  FixtureNetwork machine(SolarisMachine());
  // The same properties are asked of the ip interface and of the adapter, which must agree on
  // them.
  const std::string hme0 = "ip interface whose (name of it = \"hme0\") of network";
  const std::string lo0 = "ip interface whose (name of it = \"lo0\") of network";
  const std::string adapter = "adapter whose (name of it = \"hme0\") of network";
  CheckAnswers({
      {"address of " + hme0, "ipv4 address: 192.168.1.5"},
      {"subnet mask of " + hme0, "ipv4 address: 255.255.255.0"},
      {"subnet address of " + hme0, "ipv4 address: 192.168.1.0"},
      {"cidr string of " + hme0, "string: 192.168.1.0/24"},
      {"cidr address of " + hme0, "string: 192.168.1.5/24"},
      {"cidr subnet of " + hme0, "cidr subnet: 192.168.1.0/24"},
      {"subnet mask of cidr subnet of " + hme0, "ipv4or6 address: 255.255.255.0"},
      {"broadcast address of " + hme0, "ipv4 address: 192.168.1.255"},
      {"broadcast support of " + hme0, "boolean: True"},
      {"(up of it, loopback of it, multicast support of it, point to point of it, alias of it) of " + hme0,
       "( boolean, boolean, boolean, boolean, boolean ): True, False, True, False, False"},
      // Loopback interfaces fail the broadcast test.
      {"broadcast address of " + lo0, kNoValue},
      {"broadcast support of " + lo0, "boolean: False"},
      {"loopback of " + lo0, "boolean: True"},
      {"address of " + adapter, "ipv4 address: 192.168.1.5"},
      {"subnet mask of " + adapter, "ipv4 address: 255.255.255.0"},
      {"subnet address of " + adapter, "ipv4 address: 192.168.1.0"},
      {"cidr string of " + adapter, "string: 192.168.1.0/24"},
      {"cidr address of " + adapter, "string: 192.168.1.5/24"},
      {"cidr subnet of " + adapter, "cidr subnet: 192.168.1.0/24"},
      {"subnet mask of cidr subnet of " + adapter, "ipv4or6 address: 255.255.255.0"},
      {"(up of it, loopback of it, multicast support of it) of " + adapter,
       "( boolean, boolean, boolean ): True, False, True"},
      {"addresses of ipv4 interfaces of " + adapter, "ipv4or6 address: 192.168.1.5"},
      {"number of ipv6 interfaces of " + adapter, "integer: 0"},
  });
}

// An adapter value stays usable after the "network" and the interface it came from are gone.
TEST(NetworkInspectors, AdapterOutlivesItsNetwork) {
  FixtureNetwork machine(SolarisMachine());
  // In each query the interface is only a step on the way to the adapter whose name is read last.
  // The second one goes from interface to adapter, so its names follow the order of the interfaces
  // and are not sorted.
  CheckAnswers({
      {"name of adapter of ipv4 interface whose (address of it = \"10.0.0.7\") of network", "string: hme0:1"},
      {"names of adapters of ipv4 interfaces of network", "string: lo0; hme0; hme0:1"},
  });
}

TEST(NetworkInspectors, AliasIsTheSameNameAsThePreviousEntry) {
  FixedInterfaceSource source;
  // Two entries that share the name v0 and differ only in their address. Both carry the broadcast
  // address, so a missing one in the answers comes from the alias rule and not from the fixture.
  for (const char* address : {"192.168.1.5", "192.168.1.6"}) {
    FixedInterfaceSource::Interface v0 = IPv4Interface("v0", address, "255.255.255.0", kEthernetFlags);
    v0.broadcast = V4Address("192.168.1.255");
    source.interfaces.push_back(v0);
  }
  FixtureNetwork machine(source);
  // Being an alias depends on the entry before it in the list: the second v0 is one, and it loses
  // its broadcast support and broadcast address. Reached through the adapter, the same two
  // interfaces both support broadcast. The adapters are distinct names, so the two entries make
  // one adapter.
  CheckAnswers({
      {"aliases of ip interfaces of network", "boolean: False; True"},
      {"broadcast supports of ip interfaces of network", "boolean: True; False"},
      {"broadcast addresses of ip interfaces of network", "ipv4 address: 192.168.1.255"},
      {"alias of ip interface 2 of network", "boolean: True"},
      // An adapter's interfaces have no previous entry.
      {"broadcast supports of ipv4 interfaces of adapters of network", "boolean: True; True"},
      {"names of adapters of network", "string: v0"},
  });
}

TEST(NetworkInspectors, IPv6InterfacesHaveNoNetmask) {
  FixedInterfaceSource source;
  source.interfaces.push_back(IPv4Interface("v0", "10.1.1.1", "255.255.255.0", InterfaceFlag::Up));
  // Shares its name with the IPv4 entry, so the queries below must tell the two apart by family.
  source.interfaces.push_back(IPv6Interface("v0", "2001:db8::5", InterfaceFlag::Up | InterfaceFlag::Multicast));
  FixtureNetwork machine(source);
  const std::string v6 = "ipv6 interface of network";
  // Without a netmask the mask and the subnet address are zeros and the prefix is 0. The cidr
  // string and cidr subnet still show the full address 2001:db8::5, where IPv4 would show the
  // subnet address.
  CheckAnswers({
      {"address of " + v6 + " as compressed string", "string: 2001:db8::5"},
      {"subnet mask of " + v6, "ipv4or6 address: 0.0.0.0"},
      {"subnet address of " + v6, "ipv4or6 address: 0.0.0.0"},
      {"cidr address of " + v6, "string: 2001:db8::5/0"},
      {"cidr string of " + v6, "string: 2001:db8::5/0"},
      {"cidr subnet of " + v6, "cidr subnet: 2001:db8::5/0"},
      {"multicast support of " + v6, "boolean: True"},
      {"addresses of ipv4or6 interfaces of network as compressed string", "string: 10.1.1.1; 2001:db8::5"},
  });
}

TEST(NetworkInspectors, EnumerationFailureFailsNetwork) {
  FixedInterfaceSource source;
  // Makes the enumeration itself fail, which is different from a machine that has no interfaces.
  source.openFails = true;
  FixtureNetwork machine(source);
  // The expression is compiled and run step by step so that only First() stands inside
  // EXPECT_THROW: parsing has to succeed, and the failure belongs to the evaluation. Even
  // `exists`, which answers False for an interface number that is not there, must let this error
  // through.
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  guard->Parse(UText("exists network"));
  guard->EndParse();
  EXPECT_THROW(guard->First(), InterfaceInfoError);
}

// --- inside a network namespace, against ip

std::string Python(const std::string& script, const std::string& input) {
  // The script goes through the shell in single quotes, so it must not contain a single quote
  // itself.
  return TestPeer::RunWithStdin("python3 -c '" + script + "'", input);
}

TEST(NetworkInspectors, NamespaceInterfacesMatchIp) {
  // accept_dad is changed before the links are created, because new links take over the default.
  // `brd +` derives the broadcast address from the prefix, and the label gives the second address
  // the name v0:1. The loop waits up to 200 * 0.05 = 10 seconds for link-local addresses on both
  // ends and then goes on regardless.
  const std::string setup =
      // New links skip duplicate address detection, so their link-local addresses settle at once.
      "echo 0 > /proc/sys/net/ipv6/conf/default/accept_dad;"
      "ip link add v0 type veth peer name v1;"
      "ip addr add 192.168.1.5/24 brd + dev v0;"
      "ip addr add 192.168.1.6/24 brd + dev v0 label v0:1;"
      "ip -6 addr add 2001:db8::5/64 dev v0 nodad;"
      "ip link set lo up; ip link set v0 up; ip link set v1 up;"
      // The kernel adds the link-local addresses a moment after the links come up: both
      // snapshots must see them.
      "for i in $(seq 200); do"
      "  [ -n \"$(ip -6 -o addr show dev v0 scope link | grep -v tentative)\" ] &&"
      "  [ -n \"$(ip -6 -o addr show dev v1 scope link | grep -v tentative)\" ] && break;"
      "  sleep 0.05;"
      "done";
  // The answers come back in the order of the questions and are picked by index below, so a new
  // question belongs at the end or moves the indexes.
  const NamespaceAnswers run = RunInNetworkNamespace(
      setup,
      {
          "(name of it, address of it as string, cidr address of it, cidr string of it, "
          "(if broadcast support of it then broadcast address of it as string else \"-\"), "
          "subnet mask of it as string) of ip interfaces of network",
          "(address of it as compressed string, cidr address of it, name of adapter of it) "
          "of ipv6 interfaces of network",
          "(name of it, mac address of it) of adapters whose (exists mac address of it) of network",
          "(name of it, up of it, loopback of it, multicast support of it) of adapters of network",
          "families of interfaces of network",
          "mac address of adapter whose (name of it = \"v0:1\") of network",
      },
      {"ip -j addr", "ip -j link"});
  // Stops here if the namespace could not be used; the indexing below relies on these counts.
  ASSERT_TRUE(run.ran) << run.failure;
  ASSERT_EQ(run.answers.size(), 6u);
  ASSERT_EQ(run.outputs.size(), 2u);
  const std::string& addr = run.outputs[0];
  const std::string& link = run.outputs[1];

  const std::string ipv4 =
      "import json,sys,ipaddress\n"
      "for l in json.load(sys.stdin):\n"
      "  for a in l.get(\"addr_info\",[]):\n"
      "    if a[\"family\"]!=\"inet\": continue\n"
      "    n=ipaddress.ip_interface(a[\"local\"]+\"/\"+str(a[\"prefixlen\"]))\n"
      "    b=\"-\" if \"LOOPBACK\" in l[\"flags\"] else a.get(\"broadcast\",\"0.0.0.0\")\n"
      "    print(\", \".join([a.get(\"label\",l[\"ifname\"]),a[\"local\"],str(n),str(n.network),b,str(n.netmask)]))\n";
  EXPECT_EQ(AnswerLines(run.answers[0]), Python(ipv4, addr));

  // The prefix reported by `ip` is ignored on purpose of the comparison: IPv6 interfaces have no
  // netmask here, so the expected cidr address ends in /0. The adapter is the link, as these
  // addresses have no label.
  const std::string ipv6 =
      "import json,sys\n"
      "for l in json.load(sys.stdin):\n"
      "  for a in l.get(\"addr_info\",[]):\n"
      "    if a[\"family\"]==\"inet6\": print(a[\"local\"]+\", \"+a[\"local\"]+\"/0, \"+l[\"ifname\"])\n";
  EXPECT_EQ(AnswerLines(run.answers[1]), Python(ipv6, addr));

  // Every named interface with an address and a hardware address other than zeros.
  const std::string macs =
      "import json,sys\n"
      "r=[(l[\"ifname\"],l[\"address\"].replace(\":\",\"-\")) for l in json.load(sys.stdin)\n"
      "   if l.get(\"addr_info\") and l.get(\"address\",\"\").strip(\"0:\")]\n"
      "for n,m in sorted(r): print(n+\", \"+m)\n";
  // Stripping zeros and colons leaves nothing of an all-zero address, which drops lo. The script
  // lists links and not labels, so v0:1 must be absent from the answer too. v1 is listed because
  // its link-local address is enough to make it an adapter.
  EXPECT_EQ(AnswerLines(run.answers[2]), Python(macs, addr));

  // Adapters are the distinct labels; their flags are the link's.
  const std::string flags =
      "import json,sys\n"
      "ls,links=json.load(sys.stdin)\n"
      "names=sorted({a.get(\"label\",l[\"ifname\"]) for l in ls for a in l.get(\"addr_info\",[])})\n"
      "byname={l[\"ifname\"]:l[\"flags\"] for l in links}\n"
      "for n in names:\n"
      "  f=byname[n.split(\":\")[0]]\n"
      "  print(\", \".join([n]+[str(x in f) for x in (\"UP\",\"LOOPBACK\",\"MULTICAST\")]))\n";
  // The script reads one JSON document, so both outputs are joined into an array of two. A label
  // is cut at the colon to find its link, which gives v0:1 the flags of v0.
  EXPECT_EQ(AnswerLines(run.answers[3]), Python(flags, "[" + addr + "," + link + "]"));

  // The expected order is by family and not by link: one 25 for each link that has an address,
  // then a 2 for each IPv4 address, then a 26 for each IPv6 address.
  const std::string families =
      "import json,sys\n"
      "ls=json.load(sys.stdin)\n"
      "for l in ls:\n"
      "  if l.get(\"addr_info\"): print(25)\n"
      "for fam,n in ((\"inet\",2),(\"inet6\",26)):\n"
      "  for l in ls:\n"
      "    for a in l.get(\"addr_info\",[]):\n"
      "      if a[\"family\"]==fam: print(n)\n";
  EXPECT_EQ(AnswerLines(run.answers[4]), Python(families, addr));
  // v0 has a hardware address, but the labelled adapter v0:1 must not inherit it. The raw answer
  // is compared, since it is an error text and not a list of values.
  EXPECT_EQ(run.answers[5], kNoValue);
}

}  // namespace
