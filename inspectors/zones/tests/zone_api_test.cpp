#include "inspectors/zones/zone_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "data/tests/scratch_folder.h"
#include "inspectors/zones/kernel_zone_standin.h"
#include "relevance/engine/no_such_object.h"
#include "testsupport/peer.h"
#include "text/strings/binary_strings.h"

namespace {

using KernelZoneStandIn::Call;
using KernelZoneStandIn::ErrnoAnswer;
using KernelZoneStandIn::Table;

KernelZoneStandIn::Zone MakeZone(std::int32_t id, std::string name, std::int32_t rawStatus) {
  KernelZoneStandIn::Zone zone;
  zone.id = id;
  zone.name = std::move(name);
  zone.rawStatus = rawStatus;
  return zone;
}

std::string Hex(const std::string& bytes) { return BytesToHexText(bytes).AsUText().ToStdString(); }

// Each test starts with a kernel of its own and no numbering chosen, and leaves the
// stand-in answering from its table file again.
struct ZoneAPITest : ::testing::Test {
  ZoneAPITest() { ZoneAPI::ResetStatusNumberingForTesting(); }
  ~ZoneAPITest() override {
    KernelZoneStandIn::SetTable(std::nullopt);
    ZoneAPI::ResetStatusNumberingForTesting();
  }
  // The global zone with `globalStatus`, and one zone (id 5) for each given raw status.
  void SetKernel(std::int32_t globalStatus, std::vector<KernelZoneStandIn::Zone> zones = {},
                 std::vector<ErrnoAnswer> answers = {}) {
    zones.insert(zones.begin(), MakeZone(0, "global", globalStatus));
    KernelZoneStandIn::SetTable(Table{std::move(zones), std::move(answers)});
  }
  void SetZoneStatus(std::int32_t globalStatus, std::int32_t rawStatus) {
    SetKernel(globalStatus, {MakeZone(5, "z5", rawStatus)});
  }
  std::vector<std::size_t> BufferSizes(Call call) {
    std::vector<std::size_t> sizes;
    for (const auto& record : KernelZoneStandIn::Calls()) {
      if (record.call == call) sizes.push_back(record.size);
    }
    return sizes;
  }
  const ZoneAPI& zones = ZoneAPI::Instance();
};

TEST_F(ZoneAPITest, StatusInTheNineStateNumbering) {
  const std::pair<std::int32_t, ZoneState> cases[] = {
      {0, ZoneState::Uninitialized}, {1, ZoneState::Ready},        {2, ZoneState::Booting},
      {3, ZoneState::Running},       {4, ZoneState::ShuttingDown}, {5, ZoneState::Empty},
      {6, ZoneState::Down},          {7, ZoneState::Dying},        {8, ZoneState::Dead}};
  for (const auto& [raw, state] : cases) {
    SetZoneStatus(3, raw);
    EXPECT_EQ(zones.ZoneStatus(5), state) << raw;
  }
  for (std::int32_t raw : {9, -1}) {
    SetZoneStatus(3, raw);
    EXPECT_THROW(zones.ZoneStatus(5), CanNotInterpretZoneStatus) << raw;
  }
}

TEST_F(ZoneAPITest, StatusInTheTenStateNumbering) {
  for (std::int32_t raw = 0; raw <= 9; ++raw) {
    SetZoneStatus(4, raw);
    EXPECT_EQ(zones.ZoneStatus(5), static_cast<ZoneState>(raw));
  }
  for (std::int32_t raw : {10, -1, INT32_MIN}) {
    SetZoneStatus(4, raw);
    EXPECT_THROW(zones.ZoneStatus(5), CanNotInterpretZoneStatus) << raw;
  }
}

TEST_F(ZoneAPITest, TheFirstGoodGlobalStatusFixesTheNumbering) {
  SetZoneStatus(5, 1);
  try {
    zones.ZoneStatus(5);
    FAIL() << "a global zone that is not running chose a numbering";
  } catch (const ZoneAPIAccessFailure& failure) {
    EXPECT_EQ(failure.GetErrorText().ToStdString(), "Can not interpret Solaris zone status value");
  }
  SetZoneStatus(3, 1);
  EXPECT_EQ(zones.ZoneStatus(5), ZoneState::Ready);
  SetZoneStatus(4, 1);  // the kernel's answer changes; the numbering does not
  EXPECT_EQ(zones.ZoneStatus(5), ZoneState::Ready);
  SetZoneStatus(4, 9);
  EXPECT_THROW(zones.ZoneStatus(5), CanNotInterpretZoneStatus);
}

TEST_F(ZoneAPITest, AZoneTheKernelDoesNotKnow) {
  SetKernel(4);
  std::int32_t raw = 0;
  EXPECT_THROW(zones.GetAttribute(9, ZoneAttribute::Status, &raw, sizeof raw), NoSuchObject);
  EXPECT_THROW(zones.StringAttribute(9, ZoneAttribute::Brand), NoSuchObject);
  EXPECT_THROW(zones.ZoneName(9), NoSuchObject);
  EXPECT_THROW(zones.ZoneStatus(9), NoSuchObject);
  EXPECT_FALSE(zones.ZoneExists(9));
  EXPECT_TRUE(zones.ZoneExists(0));
  EXPECT_LT(zones.ZoneIdByName("nowhere"), 0);
  EXPECT_EQ(zones.ZoneIdByName("global"), 0);
}

TEST_F(ZoneAPITest, OtherKernelFailuresAreAttributeErrors) {
  SetKernel(4, {MakeZone(5, "z5", 4)},
            {{Call::ZoneGetattr, EIO, 5}, {Call::GetZoneNameById, EPERM, 5}, {Call::ZoneGetattr, EFAULT, 0, 11}});
  std::int32_t raw = 0;
  EXPECT_THROW(zones.GetAttribute(5, ZoneAttribute::Status, &raw, sizeof raw), ZoneGetattrError);
  EXPECT_THROW(zones.StringAttribute(5, ZoneAttribute::BootArguments), ZoneGetattrError);
  EXPECT_THROW(zones.ZoneExists(5), ZoneGetattrError);
  EXPECT_THROW(zones.ZoneStatus(5), ZoneGetattrError);
  try {
    zones.ZoneName(5);
    FAIL() << "a refused name read succeeded";
  } catch (const ZoneAPIAccessFailure& failure) {
    EXPECT_EQ(failure.GetErrorText().ToStdString(), "Can not get Solaris zone attribute");
  }
  EXPECT_THROW(zones.StringAttribute(0, ZoneAttribute::Brand), ZoneGetattrError);
  EXPECT_EQ(zones.ZoneName(0), "global");
}

TEST_F(ZoneAPITest, FixedSizeAttributes) {
  KernelZoneStandIn::Zone zone = MakeZone(7, "db", 4);
  zone.initProcessId = 4242;
  zone.physicalCap = 0x1'0000'0000ull;
  zone.flags = 0x8001;
  SetKernel(4, {zone});
  std::int32_t pid = 0;
  zones.GetAttribute(7, ZoneAttribute::InitProcessId, &pid, sizeof pid);
  EXPECT_EQ(pid, 4242);
  std::uint64_t cap = 0;
  zones.GetAttribute(7, ZoneAttribute::PhysicalCap, &cap, sizeof cap);
  EXPECT_EQ(cap, 0x1'0000'0000ull);
  std::uint16_t flags = 0;
  zones.GetAttribute(7, ZoneAttribute::Flags, &flags, sizeof flags);
  EXPECT_EQ(flags, 0x8001);
}

TEST_F(ZoneAPITest, TextAttributesGrowTheirBufferUntilTheTextFits) {
  const struct {
    std::size_t length;
    std::vector<std::size_t> sizes;
  } cases[] = {{0, {4096}}, {4095, {4096}}, {4096, {4096, 8192}}, {10000, {4096, 8192, 16384}}};
  for (const auto& c : cases) {
    KernelZoneStandIn::Zone zone = MakeZone(5, "z5", 4);
    zone.schedulingClass.assign(c.length, 'F');
    if (c.length) zone.schedulingClass.back() = 'S';
    SetKernel(4, {zone});
    EXPECT_EQ(zones.StringAttribute(5, ZoneAttribute::SchedulingClass), zone.schedulingClass);
    EXPECT_EQ(BufferSizes(Call::ZoneGetattr), c.sizes) << c.length;
  }
}

TEST_F(ZoneAPITest, ZoneNameIsCutToItsBuffer) {
  SetKernel(4, {MakeZone(5, std::string(63, 'n'), 4), MakeZone(6, std::string(80, 'm'), 4)});
  EXPECT_EQ(zones.ZoneName(5), std::string(63, 'n'));
  EXPECT_EQ(zones.ZoneName(6), std::string(63, 'm'));
  EXPECT_EQ(BufferSizes(Call::GetZoneNameById), (std::vector<std::size_t>{64, 64}));
}

TEST_F(ZoneAPITest, ZoneListGrowsToHoldEveryZone) {
  const struct {
    std::int32_t count;
    std::vector<std::size_t> rooms;
  } cases[] = {{1, {1024}}, {1024, {1024}}, {1500, {1024, 2048}}, {2048, {1024, 2048}}, {5000, {1024, 5000}}};
  for (const auto& c : cases) {
    std::vector<KernelZoneStandIn::Zone> table;
    for (std::int32_t id = 1; id < c.count; ++id) table.push_back(MakeZone(id * 3, "z" + std::to_string(id), 4));
    SetKernel(4, table);
    const std::vector<ZoneId> ids = zones.ZoneIds();
    ASSERT_EQ(ids.size(), static_cast<std::size_t>(c.count));
    EXPECT_EQ(ids.front(), 0);
    EXPECT_EQ(ids.back(), (c.count - 1) * 3);
    EXPECT_EQ(BufferSizes(Call::ZoneList), c.rooms) << c.count;
    EXPECT_EQ(zones.ZoneCount(), static_cast<std::uint32_t>(c.count));
  }
}

TEST_F(ZoneAPITest, AFailingZoneListIsReported) {
  SetKernel(4, {}, {{Call::ZoneList, EFAULT}});
  EXPECT_THROW(zones.ZoneIds(), ZoneListGetFailure);
  try {
    zones.ZoneCount();
    FAIL() << "a refused zone count succeeded";
  } catch (const ZoneAPIAccessFailure& failure) {
    EXPECT_EQ(failure.GetErrorText().ToStdString(), "Can not get Solaris zone list");
  }
}

TEST_F(ZoneAPITest, BootArgumentsAreCutIntoWords) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {}},
      {" \t\n\v\f\r ", {}},
      {"-m  verbose", {"-m", "verbose"}},
      {"\t-s\n", {"-s"}},
  };
  for (const auto& [text, words] : cases) {
    KernelZoneStandIn::Zone zone = MakeZone(5, "z5", 4);
    zone.bootArguments = text;
    SetKernel(4, {zone});
    EXPECT_EQ(zones.BootArguments(5), words) << text;
  }
}

// The words of random texts, against Python's bytes.split(), which cuts at the same six bytes.
TEST_F(ZoneAPITest, BootArgumentWordsMatchPythonBytesSplit) {
  if (!TestPeer::Available("python3")) GTEST_SKIP() << "python3 not installed";
  std::mt19937 random(102);
  const char alphabet[] = {'a', '-', '=', ' ', '\t', '\n', '\v', '\f', '\r', '\xa0', '\x1c'};
  ScratchFolder folder;
  std::string input;
  std::vector<std::string> texts;
  for (int i = 0; i < 200; ++i) {
    std::string text(random() % 30, ' ');
    for (char& c : text) c = alphabet[random() % sizeof alphabet];
    texts.push_back(text);
    input += Hex(text) + "\n";
  }
  const std::string file = folder.Write("texts", input);
  const std::string expected = TestPeer::Run(
      "python3 -c \"import sys\n"
      "for h in open(sys.argv[1]).read().split('\\n')[:-1]:\n"
      "    print(','.join(w.hex() for w in bytes.fromhex(h).split()))\" " + file);

  std::string actual;
  for (const std::string& text : texts) {
    KernelZoneStandIn::Zone zone = MakeZone(5, "z5", 4);
    zone.bootArguments = text;
    SetKernel(4, {zone});
    std::string row;
    for (const std::string& word : zones.BootArguments(5)) {
      if (!row.empty()) row += ",";
      row += Hex(word);
    }
    actual += row + "\n";
  }
  ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), 200);
  EXPECT_EQ(actual, expected);
}

// Without a test table the stand-in kernel answers from the table file under TVK_ROOT, else
// with the global zone alone.
TEST_F(ZoneAPITest, StandInKernelReadsItsTableFile) {
  ScratchFolder root;
  ::setenv("TVK_ROOT", root.Path().c_str(), 1);
  EXPECT_EQ(zones.ZoneIds(), std::vector<ZoneId>{0});
  EXPECT_EQ(zones.ZoneName(0), "global");
  EXPECT_EQ(zones.ZoneStatus(0), ZoneState::Running);

  std::filesystem::create_directories(root.Path() + "/etc/zones");
  root.Write("etc/zones/kernel-zones",
             "# id\tname\tstatus\tinit pid\tboot arguments\tbrand\tcap\tclass\tflags\n"
             "0\tglobal\t4\t1\n"
             "\n"
             "3\tweb01\t2\t812\t-m verbose\tsolaris\t1073741824\tFSS\t1\r\n"
             "x\tbroken\t4\n"
             "8\tdb\t9\n");
  EXPECT_EQ(zones.ZoneIds(), (std::vector<ZoneId>{0, 3, 8}));
  EXPECT_EQ(zones.ZoneName(3), "web01");
  EXPECT_EQ(zones.ZoneIdByName("db"), 8);
  EXPECT_EQ(zones.ZoneStatus(3), ZoneState::Ready);
  EXPECT_EQ(zones.BootArguments(3), (std::vector<std::string>{"-m", "verbose"}));
  EXPECT_EQ(zones.StringAttribute(3, ZoneAttribute::SchedulingClass), "FSS");
  EXPECT_EQ(zones.StringAttribute(8, ZoneAttribute::Brand), "");
  std::uint64_t cap = 0;
  zones.GetAttribute(3, ZoneAttribute::PhysicalCap, &cap, sizeof cap);
  EXPECT_EQ(cap, 1073741824u);
  ::unsetenv("TVK_ROOT");
}

}  // namespace
