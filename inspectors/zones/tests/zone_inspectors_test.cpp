// The zone inspectors through the relevance engine, over a fixture index, configuration
// files and the stand-in kernel: which source answers each property, and what has no value.
#include <gtest/gtest.h>

#include "inspectors/zones/zone.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/tests/evaluation_support.h"
#include "zone_test_root.h"

namespace {

using KernelZoneStandIn::Call;

// The answer text expected wherever a property ends in NoSuchObject.
constexpr const char* kNoValue = "Error: ArgumentDoesNotExist";

// Zone 7 as the kernel describes it. Brand, boot arguments, scheduling class, IP type and memory
// cap all differ from kWebConfiguration, so each answer shows which source gave it. Flags 8 is the
// bit that IsExclusiveIP tests, while the file says shared.
KernelZoneStandIn::Zone RunningZone() {
  KernelZoneStandIn::Zone zone = KernelZone(7, "web");
  zone.bootArguments = "-s -m verbose";
  zone.brand = "solaris";
  zone.physicalCap = 0;
  zone.schedulingClass = "FSS";
  zone.flags = 8;
  zone.initProcessId = 4242;
  return zone;
}

// The file's side of the comparison. Of the properties set here, autoboot is one the kernel is
// never asked for, so it comes from this file even while web runs.
const char* kWebConfiguration =
    "<zone name=\"web\" zonepath=\"/zones/web\" brand=\"solaris10\" ip-type=\"shared\" bootargs=\"-x\""
    " autoboot=\"true\" scheduling-class=\"TS\"><mcap physcap=\"1024\"/></zone>";

// Boot arguments are numbered from 1: the kernel's "-s -m verbose" gives three words, so 1 and 3
// exist while 0, 4 and -1 have no value. The file's "-x" and its cap of 1024 must not show
// through.
TEST(ZoneInspectors, KernelAnswersFirstForARunningZone) {
  ZoneTestRoot root;
  root.SetKernel({KernelZone(0, "global"), RunningZone()});
  root.WriteIndex("web:running:/zones/web\n");
  root.WriteZone("web", kWebConfiguration);
  CheckAnswers({
      {"brand of zone \"web\"", "string: solaris"},
      {"exclusive ip of zone \"web\"", "boolean: True"},
      {"scheduling class of zone \"web\"", "string: FSS"},
      {"boot arguments of zone \"web\"", "string: -s; -m; verbose"},
      {"boot argument 1 of zone \"web\"", "string: -s"},
      {"boot argument 3 of zone \"web\"", "string: verbose"},
      {"boot argument 0 of zone \"web\"", kNoValue},
      {"boot argument 4 of zone \"web\"", kNoValue},
      {"boot argument (-1) of zone \"web\"", kNoValue},
      // No cap in the kernel is no cap, whatever the file says.
      {"physical memory cap of zone \"web\"", kNoValue},
      {"autoboot value of zone \"web\"", "boolean: True"},
      {"id of zone \"web\"", "integer: 7"},
      {"execution state of zone \"web\"", "string: running"},
      {"configuration state of zone \"web\"", "string: running"},
      {"path of zone \"web\"", "string: /zones/web"},
  });
}

// EIO on zone 7 becomes ZoneGetattrError, which KernelAnswer turns into a fall back to the file.
// ExecutionState has no second source and lets the error out. The zone inst has no kernel id, so
// its id and state have no value rather than an error.
TEST(ZoneInspectors, ConfigurationAnswersWhenTheKernelCannot) {
  ZoneTestRoot root;
  // web runs but will not give its attributes; inst is installed only.
  root.SetKernel({KernelZone(0, "global"), RunningZone()}, {{Call::ZoneGetattr, EIO, 7}});
  root.WriteIndex("web:running:/zones/web\ninst:installed:/zones/inst\n");
  root.WriteZone("web", kWebConfiguration);
  // The capital E matters: the ip-type is compared exactly with "exclusive", so this zone answers
  // False. With no brand attribute the brand becomes "native".
  root.WriteZone("inst", "<zone name=\"inst\" zonepath=\"/zones/inst\" ip-type=\"Exclusive\"/>");
  CheckAnswers({
      {"brand of zone \"web\"", "string: solaris10"},
      {"exclusive ip of zone \"web\"", "boolean: False"},
      {"scheduling class of zone \"web\"", "string: TS"},
      {"boot arguments of zone \"web\"", "string: -x"},
      {"physical memory cap of zone \"web\"", "integer: 1024"},
      {"execution state of zone \"web\"", "Error: ZoneGetattrError"},
      {"brand of zone \"inst\"", "string: native"},
      {"exclusive ip of zone \"inst\"", "boolean: False"},
      {"scheduling class of zone \"inst\"", kNoValue},
      {"boot arguments of zone \"inst\"", "string:"},
      {"id of zone \"inst\"", kNoValue},
      {"execution state of zone \"inst\"", kNoValue},
      {"uuid of zone \"inst\"", kNoValue},
  });
}

// A global.xml is put on disk on purpose: autoboot and comment still have no value, which shows
// that the file is not used for this zone. Single properties then fail as missing, whereas the
// list properties answer as empty lists.
TEST(ZoneInspectors, TheGlobalZoneHasNoConfiguration) {
  ZoneTestRoot root;
  KernelZoneStandIn::Zone global = KernelZone(0, "global");
  global.brand = "solaris";
  root.SetKernel({global});
  root.WriteZone("global", "<zone name=\"global\" autoboot=\"true\"><attr name=\"comment\" value=\"x\"/></zone>");
  CheckAnswers({
      {"id of zone \"global\"", "integer: 0"},
      {"brand of zone \"global\"", "string: solaris"},
      {"autoboot value of zone \"global\"", kNoValue},
      {"comment of zone \"global\"", kNoValue},
      {"number of inherited package directories of zone \"global\"", "integer: 0"},
      {"exists network interfaces of zone \"global\"", "boolean: False"},
      {"path of zone \"global\"", kNoValue},
  });
}

// Zone a is in both sources, b only in the index and c only in the kernel, so b lacks an id and c
// lacks a state and uuid. Uuids match in either case and print in lower case, but zone names are
// case-sensitive. 2147483647 still fits a zone id and is merely not found; one more is an overflow
// error.
TEST(ZoneInspectors, FindingZones) {
  ZoneTestRoot root;
  root.SetKernel({KernelZone(0, "global"), KernelZone(1, "a"), KernelZone(3, "c")});
  root.WriteIndex("a:running:/zones/a:0011AABB-4455-6677-8899-aabbccddeeff\nb:installed:/zones/b\n");
  CheckAnswers({
      {"names of zones", "string: global; c; b; a"},
      {"zones as string", "string: global; c; b; a"},
      {"exists id of zone \"b\"", "boolean: False"},
      {"exists configuration state of zone \"c\"", "boolean: False"},
      {"exists uuid of zone \"c\"", "boolean: False"},
      {"uuid of zone \"a\" as string", "string: 0011aabb-4455-6677-8899-aabbccddeeff"},
      {"name of zone (uuid \"0011aabb-4455-6677-8899-AABBCCDDEEFF\")", "string: a"},
      {"exists zone (uuid \"00000000-0000-0000-0000-000000000000\")", "boolean: False"},
      {"name of zone 3", "string: c"},
      {"exists zone (-1)", "boolean: False"},
      {"zone 2147483648", "Error: RequiredValueWouldOverflow"},
      {"exists zone 2147483647", "boolean: False"},
      {"exists zone \"nowhere\"", "boolean: False"},
      {"exists zone \"A\"", "boolean: False"},
  });
}

// The kernel knows only the global zone here, so everything comes from the file, in file order.
// Interface names match by case: "net1" does not find "Net1". An interface without an address
// gives an empty text, not a missing value.
TEST(ZoneInspectors, NetworkInterfaces) {
  ZoneTestRoot root;
  root.WriteIndex("web:installed:/zones/web\n");
  root.WriteZone("web",
                 "<zone name=\"web\" zonepath=\"/zones/web\"><network physical=\"net0\" address=\"10.0.0.1\"/>"
                 "<network physical=\"Net1\"/><inherited-pkg-dir directory=\"/lib\"/>"
                 "<inherited-pkg-dir directory=\"/usr\"/></zone>");
  CheckAnswers({
      {"names of network interfaces of zone \"web\"", "string: net0; Net1"},
      {"network interfaces of zone \"web\" as string", "string: net0; Net1"},
      {"address of network interface \"net0\" of zone \"web\"", "string: 10.0.0.1"},
      {"address of network interface \"Net1\" of zone \"web\"", "string: "},
      {"exists network interface \"net1\" of zone \"web\"", "boolean: False"},
      {"inherited package directories of zone \"web\"", "string: /lib; /usr"},
  });
}

// Every text a zone gives leaves in composed form, the interface's name and address as well.
TEST(ZoneInspectors, InterfaceTextsAreNormalised) {
  ZoneTestRoot root;
  root.WriteIndex("web:installed:/zones/web\n");
  // The accent is written as a character reference, so the XML parser yields "e" followed by
  // U+0301. The expected bytes C3 A9 are the single composed character U+00E9.
  root.WriteZone("web",
                 "<zone name=\"web\" zonepath=\"/zones/web\">"
                 "<network physical=\"ne&#x301;t0\" address=\"caf&#x65;&#x301;.example\"/></zone>");
  CheckAnswers({
      {"name of network interface of zone \"web\"", "string: n\xC3\xA9t0"},
      {"address of network interface of zone \"web\"", "string: caf\xC3\xA9.example"},
      {"network interface of zone \"web\" as string", "string: n\xC3\xA9t0"},
  });
}

// A global zone with raw status 3 selects the nine-state numbering, which has no "initialized".
// Raw 1 is therefore "ready" and raw 4 "shutting down", where ten states would make 4 "running".
// Raw 9 is past the end and must fail.
TEST(ZoneInspectors, ExecutionStatesAndTheirNumbering) {
  ZoneTestRoot root;
  const char* words[] = {"uninitialized", "ready", "booting", "running", "shutting down",
                         "empty",         "down",  "dying",   "dead"};
  for (int raw = 0; raw < 9; ++raw) {
    // The numbering is kept for the whole process, so it is cleared to make each pass derive it
    // again from the global zone.
    ZoneAPI::ResetStatusNumberingForTesting();
    root.SetKernel({KernelZone(0, "global", 3), KernelZone(2, "z", raw)});
    CheckAnswers({{"execution state of zone \"z\"", std::string("string: ") + words[raw]}});
  }
  ZoneAPI::ResetStatusNumberingForTesting();
  root.SetKernel({KernelZone(0, "global", 3), KernelZone(2, "z", 9)});
  CheckAnswers({{"execution state of zone \"z\"", "Error: CanNotInterpretZoneStatus"}});
}

// Only properties that need the file fail without the library. Brand is settled by the kernel
// first, and the global zone still reports no value instead of the library error.
TEST(ZoneInspectors, WithoutTheXmlLibrary) {
  ZoneTestRoot root;
  root.SetKernel({KernelZone(0, "global"), RunningZone()});
  root.WriteIndex("web:running:/zones/web\n");
  root.WriteZone("web", kWebConfiguration);
  root.RemoveLibXML2();
  CheckAnswers({
      {"brand of zone \"web\"", "string: solaris"},
      {"autoboot value of zone \"web\"", "Error: LibXML2APIOpenError"},
      {"comment of zone \"web\"", "Error: LibXML2APIOpenError"},
      {"autoboot value of zone \"global\"", kNoValue},
  });
}

// The cap is unsigned 64-bit but the language's integers are signed: 2^63 is the first value that
// must be refused and 2^63 - 1 the last that passes.
TEST(ZoneInspectors, MemoryCapBeyondTheIntegers) {
  ZoneTestRoot root;
  KernelZoneStandIn::Zone big = RunningZone();
  big.physicalCap = 9223372036854775808u;
  KernelZoneStandIn::Zone largest = KernelZone(8, "largest");
  largest.physicalCap = 9223372036854775807u;
  root.SetKernel({KernelZone(0, "global"), big, largest});
  CheckAnswers({
      {"physical memory cap of zone \"web\"", "Error: RequiredValueWouldOverflow"},
      {"physical memory cap of zone \"largest\"", "integer: 9223372036854775807"},
  });
}

TEST(ZoneValue, KeepsItsConfigurationOnceLoadedAndRetriesUntilThen) {
  ZoneTestRoot root;
  root.WriteIndex("web:installed:/zones/web\n");
  ZoneIndexEntry entry;
  ASSERT_EQ(ZoneIndex::FindZoneByName(UText("web"), entry), 0);
  const Zone zone("web", entry);
  // No file exists yet. The failed load must leave the configuration unloaded, so that the same
  // value finds the file on its next call.
  EXPECT_THROW(zone.Comment(), NoSuchObject);
  root.WriteZone("web", "<zone name=\"web\" zonepath=\"/zones/web\"><attr name=\"comment\" value=\"one\"/></zone>");
  EXPECT_EQ(zone.Comment(), "one");
  root.WriteZone("web", "<zone name=\"web\" zonepath=\"/zones/web\"><attr name=\"comment\" value=\"two\"/></zone>");
  // The value answers from what it loaded, so the rewritten file is seen only by a new Zone.
  EXPECT_EQ(zone.Comment(), "one");
  EXPECT_EQ(Zone("web", entry).Comment(), "two");
}

}  // namespace
