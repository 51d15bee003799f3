// Property schedule files written and read back with python3's struct, and restored into a
// report property list.
#include <gtest/gtest.h>

#include <filesystem>

#include "agent/core/tests/core_test_support.h"
#include "agent/reports/property_schedule_file.h"
#include "testsupport/peer.h"

namespace {

constexpr std::int64_t kSecond = 1000000;

// Reads a schedule file into "header base | key last reference sequence | ... | end".
constexpr char kReader[] = R"(import struct, sys
d = open(sys.argv[1], 'rb').read()
def record(at):
    assert d[at:at+1] == b'[' and d[at+5:at+6] == b']', 'bad record'
    n = struct.unpack('>I', d[at+1:at+5])[0]
    return d[at+6:at+6+n-1].decode(), at + 6 + n
head, at = record(0)
base = struct.unpack('>I', d[at:at+4])[0]; at += 4
out = ['%s %d' % (head, base)]
while True:
    key, at = record(at)
    if key == 'PropertyListEnd': break
    fields = struct.unpack('>III', d[at:at+12]); at += 12
    out.append('%s %d %d %d' % ((key,) + fields))
assert at == len(d), 'trailing bytes'
print(' | '.join(out + ['end']), end='')
)";

class PropertyScheduleFileTest : public CoreTests::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    CoreTests::UseEventLog(10000);
    folder = CoreTests::Root() + "/schedules";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    file = FileLocation(UText(folder + "/__PropertyList"));
    CoreTests::WriteFile(folder + "/reader.py", kReader);
  }
  static void Fill(ReportPropertyList& list) {
    list.AddEntry(501, UText("actionsite"), 10, 1, false, 0);
    list.AddEntry(502, UText("actionsite"), 10, 2, false, 0);
    auto& entries = list.Entries();
    entries[0].lastTime = 1700000100 * kSecond + 999999;
    entries[0].fileStamp = 1600000000ull * kSecond + 250000;
    entries[0].data = 7;
    entries[1].lastTime = 0;
    entries[1].fileStamp = 1600000500ull * kSecond;
    entries[1].data = 9;
  }
  std::string Read() const { return TestPeer::Run("python3 '" + folder + "/reader.py' '" + file.NativePath() + "'"); }
  std::string folder;
  FileLocation file;
};

TEST_F(PropertyScheduleFileTest, EntriesAreWrittenInWholeSecondsBigEndian) {
  ReportPropertyList list;
  Fill(list);
  WritePropertyListFile(file, list, 1690000000 * kSecond + 5);
  EXPECT_EQ(Read(), "PropertyListStart-2 1690000000 | 501 1700000100 1600000000 7 | 502 0 1600000500 9 | end");

  list.mode = 0;
  WritePropertyListFile(file, list, 1690000000 * kSecond);
  EXPECT_EQ(Read(), "PropertyListStart-2 1690000000 | 1 1700000100 1600000000 7 | 2 0 1600000500 9 | end")
      << "a context site's list keys its entries by property id";
}

TEST_F(PropertyScheduleFileTest, RestoringKeepsTheEvaluationTimeOnlyForUnchangedContent) {
  ReportPropertyList saved;
  Fill(saved);
  WritePropertyListFile(file, saved, 1690000000 * kSecond);

  ReportPropertyList list;
  Fill(list);
  list.Entries()[0].lastTime = 0;
  list.Entries()[0].fileStamp = 1600000000ull * kSecond + 7;  // the same second
  list.Entries()[1].fileStamp = 1600000600ull * kSecond;      // changed content
  list.Entries()[1].lastTime = 123;
  std::int64_t base = 0;
  RestorePropertyList(file, list, base);
  EXPECT_EQ(base, 1690000000 * kSecond);
  EXPECT_EQ(list.Entries()[0].lastTime, 1700000100 * kSecond);
  EXPECT_EQ(list.Entries()[0].fileStamp, 1600000000ull * kSecond + 7) << "compared in whole seconds";
  EXPECT_EQ(list.Entries()[0].data, 7u);
  EXPECT_EQ(list.Entries()[1].lastTime, 0) << "evaluated again";
  EXPECT_EQ(list.Entries()[1].fileStamp, 1600000500ull * kSecond);
  EXPECT_EQ(list.Entries()[1].data, 9u);
  EXPECT_EQ(CoreTests::ReadFile(CoreTests::EventLogPath()).find("Saved property list merge error"), std::string::npos);
}

// The file python writes: `header`, base 5, then the given records.
void WriteWithPython(const std::string& path, const std::string& header, const std::string& body) {
  TestPeer::Run("python3 -c \"import struct,sys\n"
                "r=lambda t: b'[' + struct.pack('>I', len(t) + 1) + b']' + t + b'\\\\0'\n"
                "n=lambda *v: struct.pack('>' + 'I' * len(v), *v)\n"
                "open(sys.argv[1],'wb').write(r(b'" + header + "') + n(5) + " + body + ")\" '" + path + "'");
}

TEST_F(PropertyScheduleFileTest, OlderFilesAndDamagedRecords) {
  ReportPropertyList list;
  Fill(list);
  std::int64_t base = 0;
  WriteWithPython(file.NativePath(), "PropertyListStart-1",
                  "r(b'501') + n(1700000200, 1600000000) + r(b'PropertyListEnd')");
  RestorePropertyList(file, list, base);
  EXPECT_EQ(base, 5 * kSecond);
  EXPECT_EQ(list.Entries()[0].lastTime, 1700000200 * kSecond);
  EXPECT_EQ(list.Entries()[0].data, 0u) << "no change sequence in the first form";

  Fill(list);
  WriteWithPython(file.NativePath(), "PropertyListStart-2",
                  "r(b'501') + n(1700000300, 1600000000, 4) + r(b'x5') + n(1, 2, 3) + r(b'PropertyListEnd')");
  RestorePropertyList(file, list, base);
  EXPECT_NE(CoreTests::ReadFile(CoreTests::EventLogPath()).find("Saved property list merge error"), std::string::npos);
  EXPECT_EQ(list.Entries()[0].lastTime, 1700000300 * kSecond) << "what came before the bad record stays";
  EXPECT_EQ(list.Entries()[0].data, 4u);

  std::filesystem::remove(CoreTests::EventLogPath());
  WriteWithPython(file.NativePath(), "PropertyListStart-3", "r(b'PropertyListEnd')");
  base = 0;
  RestorePropertyList(file, list, base);
  EXPECT_EQ(base, 0) << "an unknown header restores nothing";
  EXPECT_NE(CoreTests::ReadFile(CoreTests::EventLogPath()).find("Saved property list merge error"), std::string::npos);
}

struct DueCase {
  std::int64_t period, last, now;
  bool due;
  std::int64_t aligned;
};

TEST(PropertySchedule, IsDueAndAlignToPeriodAsATable) {
  const std::int64_t base = 1000;
  const DueCase cases[] = {
      {0, 5000, 5000, true, 7000},         // no period: always due, aligned to now
      {100, 1050, 1099, false, 1000},      // the same slot
      {100, 1050, 1100, true, 1100},       // the next slot
      {100, 0, 1000, true, 1000},          // never evaluated
      {100, 1150, 1050, true, 1000},       // the clock went back a slot
      {100, 900, 950, false, 900},         // before the base: floored, not truncated
  };
  for (const DueCase& c : cases) {
    ReportPropertyList::PropertyEntry entry;
    entry.period = c.period;
    entry.lastTime = c.last;
    EXPECT_EQ(entry.IsDue(c.now, base), c.due) << c.period << " " << c.last << " " << c.now;
    entry.AlignToPeriod(c.period == 0 ? 7000 : c.now, base);
    EXPECT_EQ(entry.lastTime, c.aligned) << c.period << " " << c.now;
  }
}

}  // namespace
