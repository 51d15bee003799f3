/*
 * Builds legacy site data files byte by byte and checks how the loader and the header reader treat
 * them. Header() starts a LegacyFile, Statistics() and Version116() add the later items, and End()
 * closes it with a check value. The bytes go to SiteDataPath() before SiteLoader::LoadSite runs,
 * and the tests then look at the Site object, the database rows and the files left on disk. The
 * items must be appended in file order, since the builder adds no positions or names of its own.
 * Two further tests check the block sizes that DataBufferer passes on.
 */
#include "sites/legacy_site_data.h"

#include <gtest/gtest.h>

#include "data/files/format_error.h"
#include "data/files/string_record.h"
#include "data/streams/data_feeding.h"
#include "sites/site_check_value.h"
#include "sites/tests/site_test_support.h"

namespace {

using namespace SiteTests;

// The bytes of a legacy file, built with the system's own record writer.
class LegacyFile {
 public:
  LegacyFile& Record(const std::string& text) {
    std::string record;
    StringReceiver receiver(record);
    WriteStringRecord(UText(text), receiver);
    bytes += record;
    return *this;
  }
  LegacyFile& B4(std::uint32_t value) {
    // Highest byte first: 0x01020304 is stored as 01 02 03 04. The cast to char keeps the low
    // eight bits of each shifted value.
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(value >> shift);
    return *this;
  }
  LegacyFile& B2(std::uint16_t value) {
    bytes += static_cast<char>(value >> 8);
    bytes += static_cast<char>(value);
    return *this;
  }
  LegacyFile& B1(std::uint8_t value) {
    bytes += static_cast<char>(value);
    return *this;
  }
  LegacyFile& L8(std::uint64_t value) {
    // Lowest byte first, the reverse of B4 and B2: 0x0102030405060708 is stored as 08 07 06 down
    // to 01.
    for (int shift = 0; shift < 64; shift += 8) bytes += static_cast<char>(value >> shift);
    return *this;
  }
  // The closing record and the complement of the CRC of everything before the value.
  LegacyFile& End() {
    // The record goes in before the CRC is taken, so the check value covers it too. Nothing may be
    // appended after End(), because the value has to be the last four bytes.
    Record(">End");
    ChecksumReceiver crc;
    crc.Begin();
    crc.Receive(UText(bytes));
    return B4(~crc.crc);
  }

  std::string bytes;
};

// Items 1 to 9 of any version, then a many-part version when `many` is given.
LegacyFile Header(const std::string& version, const std::string& url = "http://sites.example/lab") {
  // The values return in the assertions below: position 3, start date 1700000000 (the first of the
  // three dates), schedule option 1, user repeat 3600 and publisher repeat 7200. Callers append
  // the many-part version themselves where the version has one.
  LegacyFile file;
  file.Record(">MastrelClient Site Data File").Record(version).Record(">Tarnel Remote Site").Record(url);
  file.B4(3).Record("reply").B4(1700000000).B4(1700000100).B4(1700000200);
  file.B4(1).B4(3600).B4(7200).B4(42);
  return file;
}

// Items 11 to 15 with one side-lined file.
void Statistics(LegacyFile& file) {
  // The total evaluation time is the one item in low-byte-first order; the later B4(2) is the
  // failure count that the first test reads back.
  file.L8(0x0102030405060708ull).B4(17).B1(1).B1(0).B4(2).B4(3);
  file.B4(1).Record("sidelined.qvf").B4(4).B4(1700000000).B4(2);
  // The four fingerprint words differ, so a swapped order would show in the hex text read back
  // from SIDELINED_STATE.
  file.B4(1).B4(0xA1).B4(0xB2).B4(0xC3).B4(0xD4);
}

std::string SiteDataPath(const char* site = "lab") { return Storage() + "/" + site + "/__Local/SiteData"; }

class LegacySiteDataTest : public StorageTest {};

TEST_F(LegacySiteDataTest, OldFileIsConvertedImportedMovedAndUpgraded) {
  // Version 1.0.7 is loaded here without a many-part version, an originating client version or a
  // closing record, so the first two must come out as zeros.
  LegacyFile file = Header(">Version 1.0.7");
  Statistics(file);
  file.Record(">LastCountedtag").B4(55).Record(">SiteFlagsTag").B4(0x66);
  WriteFile(SiteDataPath(), file.bytes);

  Site* site = SiteLoader::LoadSite(UText("lab"), nullptr, UText());
  ASSERT_NE(site, nullptr);
  // The import leaves three traces to check: the file has moved to .bak, no SiteTemp remains, and
  // the database row carries 1.1.8 although the moved file says 1.1.6.
  EXPECT_FALSE(Exists(SiteDataPath()));
  EXPECT_TRUE(Exists(SiteDataPath() + ".bak"));
  EXPECT_FALSE(Exists(Storage() + "/lab/__Local/SiteTemp"));
  EXPECT_EQ(QueryText("SELECT SiteVersion || '|' || OriginatingClientVersion || '|' || Position FROM SITEDATA_INFO"),
            ">Version 1.1.8|0.0.0.0|3");
  EXPECT_EQ(site->URL(), "http://sites.example/lab");
  EXPECT_EQ(site->statistics.totalEvaluationTime, 0x0102030405060708ll);
  EXPECT_EQ(site->statistics.failuresCount, 2u);
  EXPECT_EQ(site->userRepeat, 3600u);
  // The file holds whole seconds and the site holds millionths of a second, so 55 becomes
  // 55000000.
  EXPECT_EQ(site->lastCounted, 55 * 1000000ll);
  EXPECT_EQ(site->siteFlags, 0x66u);
  EXPECT_EQ(site->manyVersion.components[0], 0u);
  EXPECT_EQ(QueryText("SELECT hex(Inspection_Fingerprint) FROM SIDELINED_STATE"),
            "000000A1000000B2000000C3000000D4");

  // The rewritten file before its move: version 1.1.6 with a zero many-part version.
  std::ifstream moved(SiteDataPath() + ".bak", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(moved), {}};
  EXPECT_NE(bytes.find(">Version 1.1.6"), std::string::npos);
  // The closing ">End" record (11 bytes) and its check value.
  EXPECT_EQ(bytes.substr(bytes.size() - 9, 4), ">End");
}

TEST_F(LegacySiteDataTest, UnknownVersionWipesTheSite) {
  // An unsupported version does more than fail the load: the site's whole directory is removed and
  // the site is not left in the list.
  LegacyFile file = Header(">Version 1.0.4");
  Statistics(file);
  WriteFile(SiteDataPath(), file.bytes);
  EXPECT_THROW(SiteLoader::LoadSite(UText("lab"), nullptr, UText()), FormatError);
  EXPECT_FALSE(Exists(Storage() + "/lab"));
  EXPECT_EQ(SiteDataList::FindByName(UText("lab")), nullptr);
}

LegacyFile Version116(bool lastCountedTag) {
  LegacyFile file = Header(">Version 1.1.6");
  file.Record("4, 0, 9");
  Statistics(file);
  file.B4(11).B4(2).B4(3).B4(4).B4(4).B1(0);
  file.Record(lastCountedTag ? ">LastCountedtag" : ">Something").B4(55).Record(">SiteFlagsTag").B4(0x66);
  return file;
}

TEST_F(LegacySiteDataTest, CurrentFileImportsWithItsCheckValue) {
  WriteFile(SiteDataPath(), Version116(true).End().bytes);
  Site* site = SiteLoader::LoadSite(UText("lab"), nullptr, UText());
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(site->manyVersion.components[2], 9u);
  EXPECT_EQ(Version::FormatText(site->originatingClientVersion), "11.2.3.4");
  EXPECT_EQ(site->lastCounted, 55 * 1000000ll);
}

TEST_F(LegacySiteDataTest, MissingLastCountedTagConsumesItsRecord) {
  // ">Something" stands where the last-counted tag would: it is consumed and the next
  // record is taken as the site-flags tag.
  LegacyFile file = Header(">Version 1.1.6");
  file.Record("4, 0, 9");
  Statistics(file);
  file.B4(11).B4(2).B4(3).B4(4).B4(4).B1(0);
  // No number follows ">Something", unlike a real last-counted tag with its value: the next record
  // has to be the site-flags tag itself. The last-counted time then stays 0.
  file.Record(">Something").Record(">SiteFlagsTag").B4(0x66).End();
  WriteFile(SiteDataPath(), file.bytes);
  Site* site = SiteLoader::LoadSite(UText("lab"), nullptr, UText());
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(site->lastCounted, 0);
  EXPECT_EQ(site->siteFlags, 0x66u);
}

TEST_F(LegacySiteDataTest, DamagedFileFailsItsCheckValueAndImportsNothing) {
  std::string bytes = Version116(true).End().bytes;
  // Changing one letter of the URL keeps its length, so the records still line up and just the
  // check value can reveal the damage.
  bytes[bytes.find("sites.example")] = 'S';
  WriteFile(SiteDataPath(), bytes);
  EXPECT_THROW(SiteLoader::LoadSite(UText("lab"), nullptr, UText()), InvalidCRC);
  // Neither table may keep a row from the refused file, and the site's directory goes as well.
  EXPECT_EQ(QueryText("SELECT COUNT(*) FROM SITEDATA_INFO"), "0");
  EXPECT_EQ(QueryText("SELECT COUNT(*) FROM MESSAGEFILE_INFO"), "0");
  EXPECT_FALSE(Exists(Storage() + "/lab"));
}

TEST_F(LegacySiteDataTest, FileWithoutItsEndIsRefused) {
  // Version 1.1.6 needs its closing record, whereas the 1.0.7 file above loads without one.
  WriteFile(SiteDataPath(), Version116(true).bytes);
  EXPECT_THROW(SiteLoader::LoadSite(UText("lab"), nullptr, UText()), FormatError);
}

TEST_F(LegacySiteDataTest, NotationBlocksNeedTheContentLayer) {
  LegacyFile file = Header(">Version 1.1.6");
  file.Record("1");
  file.L8(0).B4(0).B1(1).B1(0).B4(0).B4(0);
  // The last value is 0 where Statistics() writes 2 ahead of a fingerprint. The load stops at this
  // item, so the file needs no later items and no closing record.
  file.B4(1).Record("content.qvf").B4(4).B4(1700000000).B4(0);
  WriteFile(SiteDataPath(), file.bytes);
  EXPECT_THROW(SiteLoader::LoadSite(UText("lab"), nullptr, UText()), NotationStoreUnavailable);
}

TEST_F(LegacySiteDataTest, HeaderReaderAcceptsOnlyFileVersions) {
  struct Case {
    const char* version;
    bool accepted;
  } cases[] = {{">Version 1.0.5", true}, {">Version 1.1.0", true}, {">Version 1.1.6", true},
               {">Version 1.1.7", false}, {">Version 1.0.4", false}};
  for (const Case& c : cases) {
    LegacyFile file = Header(c.version);
    // Added for every version, but the header reader takes it as the many-part version from 1.1.0
    // on; for 1.0.5 the components stay 0.
    file.Record("5, 6");
    WriteFile(SiteDataPath(), file.bytes);
    SiteHeader header;
    EXPECT_EQ(LegacySiteData::ReadHeader(FileLocation(SiteDataPath()), header), c.accepted) << c.version;
    if (!c.accepted) continue;
    EXPECT_EQ(header.url, "http://sites.example/lab");
    EXPECT_EQ(header.position, 3u);
    EXPECT_EQ(header.startDate, 1700000000ll * 1000000);
    EXPECT_EQ(header.scheduleOption, 1u);
    EXPECT_EQ(header.publisherRepeat, 7200u);
    // Comparing the versions as text works because the strings have equal length and one digit in
    // each place.
    EXPECT_EQ(header.manyVersion.components[1], std::string(c.version) >= ">Version 1.1.0" ? 6u : 0u) << c.version;
  }
}

TEST(DataBufferer, ForwardsFullBlocksAndTheRestAtItsEnd) {
  struct Sizes : DataReceiver {
    std::vector<std::size_t> sizes;
    void Receive(UText bytes) override { sizes.push_back(bytes.Length()); }
  } sizes;
  DataBufferer<512> bufferer(sizes);
  bufferer.Begin();
  const std::string bytes(1300, 'b');
  // After 700 bytes one block of 512 has gone out and 188 bytes are held. The next 600 make 788,
  // which gives a second block and leaves 276 for End().
  bufferer.Receive(UText(bytes.data(), bytes.data() + 700));
  bufferer.Receive(UText(bytes.data() + 700, bytes.data() + bytes.size()));
  bufferer.End();
  EXPECT_EQ(sizes.sizes, (std::vector<std::size_t>{512, 512, 276}));
}

TEST(DataBufferer, AFullBlockWaitsForMoreBytesOrTheEnd) {
  struct Case {
    std::vector<std::size_t> calls;
    std::vector<std::size_t> beforeEnd, afterEnd;
  } cases[] = {
      {{512}, {}, {512}},
      {{513}, {512}, {512, 1}},
      {{256, 256}, {}, {512}},
      {{512, 1}, {512}, {512, 1}},
      {{}, {}, {}},
  };
  for (const Case& c : cases) {
    struct Sizes : DataReceiver {
      std::vector<std::size_t> sizes;
      void Receive(UText bytes) override { sizes.push_back(bytes.Length()); }
    } sizes;
    DataBufferer<512> bufferer(sizes);
    bufferer.Begin();
    for (const std::size_t n : c.calls) {
      const std::string bytes(n, 'b');
      bufferer.Receive(UText(bytes));
    }
    // Checked before End() to show that exactly 512 bytes are still held, while a 513th byte
    // releases the block. With no input, End() forwards nothing, not even an empty block.
    EXPECT_EQ(sizes.sizes, c.beforeEnd) << ::testing::PrintToString(c.calls);
    bufferer.End();
    EXPECT_EQ(sizes.sizes, c.afterEnd) << ::testing::PrintToString(c.calls);
  }
}

}  // namespace
