#include "sites/content/notation_store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "data/streams/const_data_reader.h"
#include "data/streams/data_feeding.h"
#include "sites/content/tests/content_test_support.h"
#include "sites/site_database.h"
#include "sites/site_loading.h"
#include "testsupport/peer.h"

namespace {

using namespace ContentTests;

// Python builds one record of an older layout and the 96-byte record it must become; the
// output is the two in hexadecimal on two lines.
const char* kOlderRecords = R"PY(
import struct, sys
version, mask = int(sys.argv[1]), sys.argv[2] == '1'
flags, start, end, parent, ident = 0x0B, 3, 9, 1, 0x1234
times = [1700000001, 1700000002, 1700000003, 1700000004]
state, b1, b2 = 0xFFFF, 0x21, 0x22
counters = [0x101, 0x102, 0x103, 0x104]
atimes = [1700000005123456, 1700000006123456, 1700000007123456, 1700000008123456]
# offsets of: id (width), times, state (width), byte1, byte2, counters 1-3, counter 4, action times 1-3, time 4
L = {0: (80, 1, 20, 4, 24, 40, 1, 41, None, 42, 56, (48, 64, 72), None),
     1: (80, 4, 16, 4, 20, 40, 1, 41, None, 42, 56, (48, 64, 72), None),
     2: (80, 4, 16, 8, 24, 40, 1, 41, None, 42, 56, (48, 64, 72), None),
     3: (96, 4, 16, 8, 24, 40, 2, 42, 43, 44, 64, (56, 72, 80), 88),
     4: (104, 4, 16, 8, 24, 48, 2, 50, 51, 52, 72, (64, 80, 88), 96)}[version]
size, fw, io, iw, to, so, sw, o1, o2, co, c4, ats, at4 = L
old = bytearray(size)
def put(b, off, width, value): b[off:off + width] = value.to_bytes(width, 'big')
put(old, 0, fw, flags)
for i, v in enumerate((start, end, parent)): put(old, 4 + 4 * i, 4, v)
put(old, io, iw, ident)
for i, t in enumerate(times): put(old, to + 4 * i, 4, t)
put(old, so, sw, state & ((1 << (8 * sw)) - 1))
old[o1] = b1
if o2 is not None: old[o2] = b2
for i in range(3): put(old, co + 2 * i, 2, counters[i])
put(old, c4, 2, counters[3])
for i in range(3): put(old, ats[i], 8, atimes[i])
if at4 is not None: put(old, at4, 8, atimes[3])
new = bytearray(96)
put(new, 0, 4, flags | 0x100)
for i, v in enumerate((start, end, parent)): put(new, 4 + 4 * i, 4, v)
put(new, 16, 8, ident)
for i, t in enumerate(times): put(new, 24 + 4 * i, 4, t)
s = state & ((1 << (8 * sw)) - 1)
put(new, 48, 2, s & 0x7807 if mask else s)
new[50] = b1
if o2 is not None: new[51] = b2
for i in range(4): put(new, 52 + 2 * i, 2, counters[i])
for i in range(3): put(new, 64 + 8 * i, 8, atimes[i])
if at4 is not None: put(new, 88, 8, atimes[3])
print(old.hex()); print(new.hex())
)PY";

std::string Unhex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

std::string Count(std::uint32_t n) {
  return std::string{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                     static_cast<char>(n)};
}

class NotationStoreTest : public ContentTest {
 protected:
  // Sites here have no masthead file; the loader is told not to read one.
  void SetUp() override {
    ContentTest::SetUp();
    SiteLoader::InstallMastheadReader(nullptr);
  }
  void TearDown() override {
    SiteLoader::InstallMastheadReader(SiteLoader::ParseSiteMasthead);
    ContentTest::TearDown();
  }
};

}  // namespace

TEST_F(NotationStoreTest, OlderLayoutsBecomeTheShortLayout) {
  const std::string script = SiteFolder() + "/older.py";
  CoreTests::WriteFile(script, kOlderRecords);
  for (int version = 0; version <= 4; ++version) {
    for (const bool mask : {false, true}) {
      const std::string out = TestPeer::Run("python3 '" + script + "' " + std::to_string(version) + " " +
                                            (mask ? "1" : "0"));
      const std::size_t newline = out.find('\n');
      const std::string old = Unhex(out.substr(0, newline));
      const std::string expected = out.substr(newline + 1, 192);
      const std::string stream = Count(2) + old + old;
      ConstDataReader reader{UText(stream)};
      std::string converted;
      StringReceiver writer(converted);
      StoredRecordIndications indications;
      NotationStore::ConvertStream(reader, writer, version, mask, indications);
      EXPECT_EQ(TestPeer::Hex(converted), TestPeer::Hex(Count(2)) + expected + expected)
          << "version " << version << " mask " << mask;
      // The masked state 0x7807 lacks 0x10 while the record carries action data.
      EXPECT_EQ(indications.actionDataWithoutState, mask) << "version " << version;
    }
  }
}

TEST_F(NotationStoreTest, TheShortLayoutIsCopiedAndCheckedRecordByRecord) {
  NotationRecord record = SampleRecord(1, 4, 8, 0);
  const std::string shortRecord = record.ToStored().Bytes().ToStdString().substr(0, 96);
  NotationRecord bad = SampleRecord(1, 4, 8, 7);
  const std::string badRecord = bad.ToStored().Bytes().ToStdString().substr(0, 96);
  struct Case {
    std::string stream;
    bool valid;
  } cases[] = {{Count(1) + shortRecord, true}, {Count(2) + shortRecord + badRecord, false}};
  for (const Case& c : cases) {
    ConstDataReader reader{UText(c.stream)};
    std::string converted;
    StringReceiver writer(converted);
    StoredRecordIndications indications;
    if (c.valid) {
      NotationStore::ConvertStream(reader, writer, 6, false, indications);
      EXPECT_EQ(converted, c.stream);
    } else {
      EXPECT_THROW(NotationStore::ConvertStream(reader, writer, 6, false, indications), NotationBufferError);
    }
  }
}

TEST_F(NotationStoreTest, StreamRecordsBecomeShortRowsWithTheirCheckValue) {
  SiteDatabase::Shared();
  std::string records;
  for (std::uint32_t i = 0; i < 41; ++i) records += SampleRecord(i, 1, 2).ToStored().Bytes().ToStdString().substr(0, 96);
  const std::string stream = Count(41) + records;
  ConstDataReader reader{UText(stream)};
  StoredRecordIndications indications;
  const std::uint32_t check =
      NotationStore::InsertFromStream(SiteDatabase::Shared().Handle(), reader, UText("lab"), 6, indications);
  EXPECT_EQ(Sql("SELECT COUNT(*), MIN(length(NotationBuffer)), MAX(Sequence_Number) FROM NOTATION_FILE WHERE "
                "File_Id = 6"),
            "41|96|40");
  EXPECT_EQ(Sql("SELECT lower(hex(NotationBuffer)) FROM NOTATION_FILE WHERE Sequence_Number = 40"),
            TestPeer::Hex(records.substr(40 * 96)));
  const std::string python = TestPeer::Run(
      "python3 -c \"import sys\nc=0xffffffff\nfor b in bytes.fromhex(sys.argv[1]):\n  c^=b<<24\n  for _ in "
      "range(8): c=((c<<1)^0x04C11DB7)&0xffffffff if c&0x80000000 else (c<<1)&0xffffffff\nprint(c^0xffffffff)\" " +
      TestPeer::Hex(records));
  EXPECT_EQ(std::to_string(check), TestPeer::TrimTrailingNewlines(python));
}

TEST_F(NotationStoreTest, UpgradedSitesLoadBackWithTheirCheckValue) {
  struct Case {
    const char* version;
    bool shorten;
  } cases[] = {{">Version 1.1.7", true}, {">Version 1.1.6", false}, {">Version 1.1.5", false}};
  for (const Case& c : cases) {
    StartAfresh();
    MessageFile& file = AddFile("content.fxf");
    auto items = ItemsOf(file, 3);
    WriteRecords(file, items);
    items.clear();
    site->Save(0);
    const std::uint32_t stored = file.notationCheckValue;
    const std::string rows = Sql("SELECT group_concat(lower(hex(NotationBuffer)), ' ') FROM NOTATION_FILE");
    Sql(std::string("UPDATE SITEDATA_INFO SET SiteVersion = '") + c.version + "', CheckValue = 0" +
        (c.shorten ? "; UPDATE NOTATION_FILE SET NotationBuffer = substr(NotationBuffer, 1, 96)" : ""));
    Sites::DeleteAll();
    SiteDatabase::CloseShared();

    site = SiteLoader::LoadSite(UText("lab"), nullptr, UText());
    ASSERT_NE(site, nullptr) << c.version;
    EXPECT_EQ(Sql("SELECT SiteVersion FROM SITEDATA_INFO"), ">Version 1.1.8");
    EXPECT_EQ(Sql("SELECT group_concat(lower(hex(NotationBuffer)), ' ') FROM NOTATION_FILE"), rows) << c.version;
    ASSERT_NE(site->FirstItem(), nullptr);
    EXPECT_EQ(site->FirstItem()->notationCheckValue, stored) << c.version;
  }
}
