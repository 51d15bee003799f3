// An action's download lists registered with a real Ombrel core: the file and action tables
// after each call, a failing core operation, and, in a network namespace of the test's own,
// the download requests a python3 receiver on the peer group hears.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "actions/downloads/itemized_download_request.h"
#include "actions/ombrel_download_preparation.h"
#include "agent/core/client_state.h"
#include "agent/core/tests/core_test_support.h"
#include "data/system/tests/scratch_tree.h"
#include "testsupport/http_peers.h"

namespace {

struct Download {
  const char* algorithm;
  const char* hash;
};

DownloadList MakeList(const std::vector<Download>& downloads) {
  DownloadList list;
  for (const Download& d : downloads) {
    DownloadItem& item = list.AddNumbered(UText("http://relay.test/f"), UText("size:1024"), UText(""), UText(""),
                                          true, false);
    item.hashAlgorithm = UText(d.algorithm);
    item.hashValue = UText(d.hash);
  }
  return list;
}

class OmbrelPreparation : public CoreTests::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    ClientSettings::SetComputerId(42);
    CoreTests::UseClientSettings({{"_TVKClient_Ombrel_Enabled", "1"}});
    core.Configure();
    core.ConfigurePeerGroup();
  }

  std::set<std::uint64_t> ActionsOf(const char* hash) {
    const auto entry = core.FileEntry(hash);
    return entry ? entry->actionIds : std::set<std::uint64_t>{};
  }

  Ombrel core;
};

TEST_F(OmbrelPreparation, DownloadListsAgainstTheCoreTables) {
  OmbrelCoreTables tables(core);
  OmbrelDownloadPreparation preparation(tables);
  struct Step {
    const char* name;
    std::uint64_t action;
    std::vector<Download> downloads;
    std::uint32_t stateBefore;  // 0: as the last step left it
    bool settled;
    std::size_t fileEntries;
    std::uint32_t stateAfter;
    std::uint32_t fileCount;
  };
  const Download aa{"sha1", "aa11"}, bb{"sha1", "bb22"}, cc{"sha256", "cc33"};
  const Step steps[] = {
      {"two hashed items on a first call", 1, {aa, bb}, 0, false, 2, 1, 2},
      // State 2 survives: the list was not registered again.
      {"the same list again", 1, {aa, bb}, 2, false, 2, 2, 2},
      {"a third item is registered afresh", 1, {aa, bb, cc}, 2, false, 3, 1, 3},
      // Nothing to wait for but an unshareable item: settled at once, with own downloads.
      {"a lone null item", 2, {{"sha1", "null"}}, 0, false, 3, 1, 1},
      {"the null item again finds no change", 2, {{"sha1", "null"}}, 0, true, 3, 2, 1},
      {"an empty algorithm name", 3, {{"", "dd44"}}, 0, false, 3, 1, 1},
      {"an empty hash text", 3, {{"sha1", ""}}, 2, true, 3, 2, 1},
      {"a hash another action has", 4, {aa}, 0, false, 3, 1, 1},
      {"one hash named twice", 5, {{"sha1", "ee55"}, {"sha1", "ee55"}}, 0, false, 4, 1, 2},
      {"one hash named twice, again", 5, {{"sha1", "ee55"}, {"sha1", "ee55"}}, 2, false, 4, 2, 2},
      {"state 5 ignores a new list", 4, {{"sha1", "ff66"}}, 5, false, 4, 5, 1},
      {"state 6 ignores a new list", 4, {{"sha1", "ff66"}, bb}, 6, false, 4, 6, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    if (s.stateBefore != 0) core.SetActionDownloadState(s.action, s.stateBefore);
    EXPECT_EQ(preparation.PrepareActionDownload(s.action, MakeList(s.downloads)), s.settled);
    EXPECT_EQ(core.FileTable().size(), s.fileEntries);
    EXPECT_EQ(core.GetActionDownloadState(s.action), s.stateAfter);
    EXPECT_EQ(core.GetActionFileCount(s.action), s.fileCount);
  }
  EXPECT_FALSE(core.FileEntry("dd44"));
  EXPECT_FALSE(core.FileEntry("ff66"));
  EXPECT_EQ(core.FileEntry("cc33")->size, 1024u);
  EXPECT_EQ(ActionsOf("aa11"), (std::set<std::uint64_t>{1, 4}));
  // Clearing one action keeps the shared entry for the other and drops the rest of its files.
  core.ClearActionFiles(1);
  EXPECT_EQ(ActionsOf("aa11"), (std::set<std::uint64_t>{4}));
  EXPECT_FALSE(core.FileEntry("bb22"));
  EXPECT_FALSE(core.FileEntry("cc33"));
  EXPECT_TRUE(preparation.HaveActionFilesChanged(1, MakeList({aa})));
  EXPECT_TRUE(preparation.HaveActionFilesChanged(99, MakeList({aa})));  // an action the core does not know
  EXPECT_FALSE(preparation.HaveActionFilesChanged(99, MakeList({})));
}

TEST_F(OmbrelPreparation, RegisterReportsWhetherAnythingIsShared) {
  OmbrelCoreTables tables(core);
  OmbrelDownloadPreparation preparation(tables);
  core.RegisterActionDownload(7);
  EXPECT_FALSE(preparation.RegisterActionFiles(7, MakeList({{"sha1", "null"}, {"", "aa11"}})));
  EXPECT_EQ(core.GetActionFileCount(7), 2u);
  EXPECT_TRUE(preparation.RegisterActionFiles(7, MakeList({{"", "aa11"}, {"sha1", "bb22"}})));
  EXPECT_EQ(core.CollectActionFileHashes(7, true), (std::vector<std::string>{"bb22"}));
  EXPECT_FALSE(preparation.HaveActionFilesChanged(7, MakeList({{"sha1", "null"}, {"sha1", "bb22"}})));
  EXPECT_TRUE(preparation.HaveActionFilesChanged(7, MakeList({{"sha1", "null"}, {"sha1", "cc33"}})));
}

// The real core, except that its second request for a file fails.
class FailingTables : public OmbrelCoreTables {
 public:
  using OmbrelCoreTables::OmbrelCoreTables;
  void AskForFile(const OmbrelFileEntry& entry, std::uint64_t actionId) override {
    if (++asked == 2) throw std::runtime_error("table full");
    OmbrelCoreTables::AskForFile(entry, actionId);
  }
  int asked = 0;
};

TEST_F(OmbrelPreparation, FailingCoreOperationKeepsEarlierRegistrations) {
  FailingTables tables(core);
  OmbrelDownloadPreparation preparation(tables);
  try {
    preparation.PrepareActionDownload(3, MakeList({{"sha1", "aa11"}, {"sha1", "bb22"}, {"sha1", "cc33"}}));
    FAIL() << "no failure";
  } catch (const ErrorPreparingDownloadRequestPostFile& failure) {
    EXPECT_STREQ(failure.what(), "Error preparing itemized download request.");
    EXPECT_EQ(failure.GetMessage().ToStdString(), "Error preparing itemized download request.");
  }
  EXPECT_EQ(ActionsOf("aa11"), (std::set<std::uint64_t>{3}));
  EXPECT_FALSE(core.FileEntry("bb22"));
  EXPECT_FALSE(core.FileEntry("cc33"));
  EXPECT_EQ(core.GetActionDownloadState(3), 1u);
  EXPECT_EQ(core.GetActionFileCount(3), 1u);
}

// Prints "{kind} {hash}" for every peer datagram that reaches the group port, until its input ends.
const char kGroupReceiver[] =
    "import json, os, socket, struct, sys, threading\n"
    "threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()\n"
    "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
    "s.bind(('0.0.0.0', 0))\n"
    "s.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP, struct.pack('4s4s', socket.inet_aton('224.0.0.75'),"
    " socket.inet_aton('10.77.0.5')))\n"
    "print(json.dumps({'port': s.getsockname()[1]}), flush=True)\n"
    "out = open(sys.argv[1], 'a')\n"
    "while True:\n"
    "    d, sender = s.recvfrom(1024)\n"
    "    t, i, c, l1, l2 = struct.unpack('>5sIIII', d[:21])\n"
    "    payload = d[21 + l1:21 + l1 + l2].decode()\n"
    "    out.write(d[21:21 + l1].decode() + ' ' + payload.split(',')[0] + '\\n')\n"
    "    out.flush()\n";

TEST_F(OmbrelPreparation, DISABLED_RequestsOnThePeerGroupInNamespace) {
  ScratchTree tree;
  const std::string script = tree.Write("receiver.py", kGroupReceiver);
  TestPeer::HttpPeerProcess receiver(script, {tree.At("heard")});
  ASSERT_TRUE(receiver.Ready());
  ClientSettings::SetListenPort(static_cast<std::uint16_t>(receiver.Port()), UText(std::to_string(receiver.Port())));
  core.ConfigurePeerGroup();
  core.SelectInterface(UText("10.77.0.5"));
  core.SetListenerEnabled(true);
  OmbrelCoreTables tables(core);
  OmbrelDownloadPreparation preparation(tables);
  const DownloadList first = MakeList({{"sha1", "aa11"}, {"sha1", "null"}, {"sha1", "bb22"}});
  preparation.PrepareActionDownload(1, first);
  preparation.PrepareActionDownload(1, first);                  // unchanged: nothing asked
  preparation.PrepareActionDownload(2, MakeList({{"sha1", "aa11"}}));  // already asked for
  core.SendMessage(UText("end"), 1, 1, false);
  std::string heard;
  for (int i = 0; i < 1000 && heard.find("1 end\n") == std::string::npos; ++i) {
    usleep(10000);
    heard = CoreTests::ReadFile(tree.At("heard"));
  }
  EXPECT_EQ(heard, "1 aa11\n1 bb22\n1 end\n");
}

TEST_F(OmbrelPreparation, RequestsOnThePeerGroup) {
  const std::string setup =
      "ip link set lo up && ip link add v0 type veth peer name v1 && ip link set v0 up && ip link set v1 up && "
      "ip addr add 10.77.0.5/24 broadcast 10.77.0.255 dev v0 && ip route add 224.0.0.0/4 dev v0";
  const CoreTests::ChildResult child = CoreTests::RunChild("OmbrelPreparation.DISABLED_*InNamespace", {},
                                                           "unshare -rn sh -c '" + setup + " && exec \"$0\" \"$@\"'");
  EXPECT_EQ(child.status, 0) << child.out << child.err;
  EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
}

}  // namespace
