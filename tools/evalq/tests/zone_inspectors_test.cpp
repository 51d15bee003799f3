// The zone inspectors as a user of evalq meets them, over a fixture machine: a kernel-zone
// table, the zone index and configuration files under the data root, and the XML library
// where the agent looks for it (or not).
#include <gtest/gtest.h>

#include <filesystem>

#include "program_run.h"

namespace {

// A root with a stand-in kernel of zones a (1, booted with three words) and c (3), and index
// lines for a and b.
struct ZoneMachine {
  // Must stay declared before root, whose initializer calls folder.Path(): members are initialized
  // in declaration order.
  TemporaryFolder folder;
  std::string root = folder.Path() + "/root";

  // The two numbers go into the third column of the kernel table; zoneRaw applies to both a and c.
  explicit ZoneMachine(bool withXmlLibrary = true, int globalRaw = 3, int zoneRaw = 3) {
    std::filesystem::create_directories(root + "/var/opt/TVKClient");
    std::filesystem::create_directories(root + "/etc/zones");
    std::filesystem::create_directories(root + "/usr/lib");
    if (withXmlLibrary) {
      // The link leads out of the root to the host's own libxml2. Creating it succeeds even where
      // that target is absent, so such a host fails only later, in the answers that need the
      // library.
      std::filesystem::create_symlink("/usr/lib/x86_64-linux-gnu/libxml2.so.2", root + "/usr/lib/libxml2.so");
    }
    // Columns are separated by tabs. The row of c stops after its state, and b has no row at all,
    // which is why b has no id in the answers.
    folder.Write("root/etc/zones/kernel-zones", "0\tglobal\t" + std::to_string(globalRaw) + "\n" +
                                                    "1\ta\t" + std::to_string(zoneRaw) +
                                                    "\t101\t-s -m verbose\tsolaris\n"
                                                    "3\tc\t" + std::to_string(zoneRaw) + "\n");
    // The quotes keep the colon inside b's path from ending the field: the path reads back as
    // /zones/b:1. The UUID of a is in capitals here and is asked for in small letters.
    folder.Write("root/etc/zones/index",
                 "# zone:state:path:uuid\n"
                 "global:installed:/\n"
                 "a:running:/zones/a:0011AABB-4455-6677-8899-AABBCCDDEEFF\n"
                 "b:installed:\"/zones/b:1\"\n");
    folder.Write("root/etc/zones/a.xml", "<zone name=\"a\" zonepath=\"/zones/a\" autoboot=\"true\"/>");
    folder.Write("root/etc/zones/b.xml", "<zone name=\"b\" zonepath=\"/zones/b:1\" autoboot=\"false\"/>");
    // Where the global zone's file would be: it must never be read.
    folder.Write("root/etc/zones/global.xml", "<zone name=\"global\" autoboot=\"true\"/>");
  }

  // Each call overwrites in.qna and starts a new evalq process, so files changed under root
  // between calls are seen by the next one. A bad status is recorded but the output is still
  // returned for comparison.
  std::string Ask(const std::string& questions) {
    const std::string file = folder.Write("in.qna", questions);
    const ProgramResult result = RunEvalq({file}, "", root, folder.Path(), {{"LANG", "C.UTF-8"}});
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
  }
};

// Zones are expected as global, c, b, a, an order found in neither the table nor the index, and a,
// present in both, appears once. Boot arguments count from 1, so 0 and 4 do not exist for three
// words. Zone -1 is merely absent, while 2147483648, one past the largest 32-bit integer, is an
// error. Autoboot has two values because only b and a yield one.
TEST(EvalqZones, ListsAndFindsZones) {
  ZoneMachine machine;
  EXPECT_EQ(machine.Ask("Q: names of zones\n"
                        "Q: exists id of zone \"b\"\n"
                        "Q: path of zone \"b\"\n"
                        "Q: name of zone (uuid \"0011aabb-4455-6677-8899-aabbccddeeff\")\n"
                        "Q: boot arguments of zone \"a\"\n"
                        "Q: boot argument 3 of zone \"a\"\n"
                        "Q: exists boot argument 0 of zone \"a\"\n"
                        "Q: exists boot argument 4 of zone \"a\"\n"
                        "Q: autoboot values of zones\n"
                        "Q: exists zone (-1)\n"
                        "Q: zone 2147483648\n"),
            "Q: names of zones\nA: global\nA: c\nA: b\nA: a\n\n"
            "Q: exists id of zone \"b\"\nA: False\n\n"
            "Q: path of zone \"b\"\nA: /zones/b:1\n\n"
            "Q: name of zone (uuid \"0011aabb-4455-6677-8899-aabbccddeeff\")\nA: a\n\n"
            "Q: boot arguments of zone \"a\"\nA: -s\nA: -m\nA: verbose\n\n"
            "Q: boot argument 3 of zone \"a\"\nA: verbose\n\n"
            "Q: exists boot argument 0 of zone \"a\"\nA: False\n\n"
            "Q: exists boot argument 4 of zone \"a\"\nA: False\n\n"
            "Q: autoboot values of zones\nA: False\nA: True\n\n"
            "Q: exists zone (-1)\nA: False\n\n"
            "Q: zone 2147483648\nE: The expression could not be evaluated: 26RequiredValueWouldOverflow\n\n");
}

// State 8 still has a name, dead, while 9 gives an error instead of an answer. Each machine has
// its own folder, so the two runs share no files.
TEST(EvalqZones, ExecutionStatesInTheKernelsNumbering) {
  ZoneMachine dead(true, 3, 8);
  EXPECT_EQ(dead.Ask("Q: execution state of zone \"a\"\n"),
            "Q: execution state of zone \"a\"\nA: dead\n\n");
  ZoneMachine beyond(true, 3, 9);
  EXPECT_EQ(beyond.Ask("Q: execution state of zone \"a\"\n"),
            "Q: execution state of zone \"a\"\nE: Can not interpret Solaris zone status value\n\n");
}

// The brand comes from the kernel table and needs no XML. For the global zone the answer is False
// rather than the library error, so that zone is settled before the library is needed.
TEST(EvalqZones, WithoutTheXmlLibrary) {
  ZoneMachine machine(false);
  EXPECT_EQ(machine.Ask("Q: brand of zone \"a\"\n"
                        "Q: autoboot value of zone \"a\"\n"
                        "Q: exists autoboot value of zone \"global\"\n"),
            "Q: brand of zone \"a\"\nA: solaris\n\n"
            "Q: autoboot value of zone \"a\"\nE: Can not open libxml2 library\n\n"
            "Q: exists autoboot value of zone \"global\"\nA: False\n\n");
}

TEST(EvalqZones, NetworkInterfaceTextsInComposedForm) {
  ZoneMachine machine;
  // Replaces the constructor's a.xml before evalq runs. Both texts hold an e followed by the
  // combining accent U+0301, once with the e itself written as a character reference.
  machine.folder.Write("root/etc/zones/a.xml",
                       "<zone name=\"a\" zonepath=\"/zones/a\">"
                       "<network physical=\"ne&#x301;t0\" address=\"caf&#x65;&#x301;.example\"/></zone>");
  // The pair is expected as the single character U+00E9, bytes C3 A9, not as 65 CC 81. A hex
  // escape takes in every hex digit after it; here t and the full stop end it.
  EXPECT_EQ(machine.Ask("Q: names of network interfaces of zone \"a\"\n"
                        "Q: address of network interface of zone \"a\"\n"),
            "Q: names of network interfaces of zone \"a\"\nA: n\xC3\xA9t0\n\n"
            "Q: address of network interface of zone \"a\"\nA: caf\xC3\xA9.example\n\n");
}

}  // namespace
