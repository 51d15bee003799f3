// The statistics files read, written and kept in shape, with python's struct module building
// the old formats and reading what is written.
#include "inspectors/misc/app_usage_stat_file.h"

#include <gtest/gtest.h>

#include "data/binary/binary_primitives.h"
#include "inspectors/misc/app_usage_stat_folder.h"
#include "inspectors/misc/tests/app_usage_test_support.h"
#include "testsupport/peer.h"

namespace {

// The bytes python's struct.pack gives for `expression`.
std::string Pack(const std::string& expression) {
  return TestPeer::Run("python3 -c \"import struct,sys; sys.stdout.buffer.write(" + expression + ")\"");
}

AppUsageStatRecord MakeRecord(std::uint32_t runs, std::int64_t first, std::int64_t size, const char* version,
                              const char* path = nullptr) {
  AppUsageStatRecord record;
  record.runCount = runs;
  record.firstStartTime = first;
  record.lastStartTime = first + 10;
  record.lastTimeSeen = first + 20;
  record.totalDuration = 30;
  record.executableSize = size;
  record.SetVersion(version);
  if (path) record.path = path;
  return record;
}

class StatFileTest : public ::testing::Test {
 protected:
  TemporaryFolder temp;
  FileLocation folder{temp.At("UsageData")};
  std::string File(const std::string& name) { return temp.At("UsageData/" + name); }
};

TEST_F(StatFileTest, WrittenFileReadsBackInPythonAndHere) {
  AppUsageStatBlock block;
  block.records.push_back(MakeRecord(3, -5, 1024, "1.2.3", "/opt/app/bin/app"));
  // A version of exactly 32 bytes has no terminator; a longer one is cut.
  block.records.push_back(MakeRecord(1, 1700000000000000, 7, "abcdefghijklmnopqrstuvwxyz0123456789"));
  ASSERT_TRUE(AppUsageStatFile::Write(folder, "app", block, true));
  EXPECT_EQ(FolderNames(temp.At("UsageData")), std::vector<std::string>{"app.stat"}) << "no temporary file left";
  EXPECT_EQ(PythonRecords(File("app.stat")),
            "3 -5 5 15 30 1024 1.2.3 /opt/app/bin/app\n"
            "1 1700000000000000 1700000000000010 1700000000000020 30 7 abcdefghijklmnopqrstuvwxyz012345 -\n");

  std::uint32_t format = 0;
  ASSERT_EQ(AppUsageStatFile::Read(folder, "app", &format), 2u);
  EXPECT_EQ(format, 5u);
  AppUsageStatBlock back;
  AppUsageStatFile::Load(folder, "app", 2, back);
  ASSERT_EQ(back.records.size(), 2u);
  EXPECT_EQ(back.records[0].path.value_or(""), "/opt/app/bin/app");
  EXPECT_FALSE(back.records[1].path.has_value());
  EXPECT_EQ(back.records[1].VersionText().ToStdString(), "abcdefghijklmnopqrstuvwxyz012345");

  // Outside path mode every path entry is empty.
  ASSERT_TRUE(AppUsageStatFile::Write(folder, "app", block, false));
  EXPECT_EQ(PythonRecords(File("app.stat")).find("/opt"), std::string::npos);
}

TEST_F(StatFileTest, HeaderSizesAndFormatNumbers) {
  struct Case {
    const char* what;
    std::string bytes;
    std::uint32_t count;
    std::uint32_t format;
    bool invalid;
  };
  const std::string oneRecord = Pack("struct.pack('>II',5,1)+bytes(88)");
  const Case cases[] = {
      {"empty", "", 0, 0, true},
      {"39 bytes", std::string(39, '\0'), 0, 0, true},
      {"version 3", Pack("struct.pack('>II',3,0)+bytes(32)"), 1, 3, false},
      {"version 4 of one record", Pack("struct.pack('>II',4,0)+bytes(80)"), 1, 4, false},
      {"95 bytes", std::string(95, '\0'), 0, 0, true},
      {"version 5", oneRecord + Pack("struct.pack('>I',0)"), 1, 5, false},
      {"version 4 of three records", Pack("struct.pack('>II',4,0)+bytes(240)"), 3, 4, false},
      {"unknown format", Pack("struct.pack('>II',6,1)+bytes(92)"), 0, 0, true},
      // The header's count is capped by the records the file can hold.
      {"lying count", Pack("struct.pack('>II',5,4000000000)+bytes(180)"), 2, 5, false},
      {"version 5 without records", Pack("struct.pack('>II',5,0)"), 0, 0, true},
  };
  for (const Case& c : cases) {
    WriteBytes(File("x.stat"), c.bytes);
    std::uint32_t format = 0;
    if (c.invalid) {
      EXPECT_THROW(AppUsageStatFile::Read(folder, "x", &format), InvalidStatFile) << c.what;
      continue;
    }
    EXPECT_EQ(AppUsageStatFile::Read(folder, "x", &format), c.count) << c.what;
    EXPECT_EQ(format, c.format) << c.what;
  }
  EXPECT_EQ(AppUsageStatFile::Read(folder, "missing"), 0u);
  EXPECT_EQ(AppUsageStatFile::Read(FileLocation(), "x"), 0u);
  EXPECT_EQ(AppUsageStatFile::Read(folder, ""), 0u);
}

TEST_F(StatFileTest, BrokenPathSectionOrShortFileLoadsEmpty) {
  const std::string record = Pack("struct.pack('>I4xqqqqq32s8x',2,1,2,3,4,5,b'v')");
  const std::string cases[] = {
      Pack("struct.pack('>II',5,1)") + record + Pack("struct.pack('>I',9)") + "abc",  // path past the end
      Pack("struct.pack('>II',5,1)") + record + std::string(2, '\0'),                  // length cut short
  };
  for (const std::string& bytes : cases) {
    WriteBytes(File("b.stat"), bytes);
    AppUsageStatBlock block;
    block.records.resize(3);
    AppUsageStatFile::Load(folder, "b", AppUsageStatFile::Read(folder, "b"), block);
    EXPECT_TRUE(block.records.empty());
  }
  WriteBytes(File("b.stat"), Pack("struct.pack('>II',5,1)") + record + Pack("struct.pack('>I',1)") + "p");
  AppUsageStatBlock block;
  AppUsageStatFile::Load(folder, "b", 1, block);
  ASSERT_EQ(block.records.size(), 1u);
  EXPECT_EQ(block.records[0].runCount, 2u);
  EXPECT_EQ(block.records[0].totalDuration, 4);
  EXPECT_EQ(block.records[0].executableSize, 5);
  EXPECT_EQ(block.records[0].path.value_or(""), "p");
  AppUsageStatFile::Load(folder, "b", 2, block);
  EXPECT_TRUE(block.records.empty()) << "file shorter than its count";
}

TEST_F(StatFileTest, UpgradeRewritesOldVersionsAndDeletesUnreadableFiles) {
  WriteBytes(File("three.stat"), Pack("struct.pack('>II',3,0)+struct.pack('>I4xqqq',7,100,200,300)"));
  WriteBytes(File("four.stat"),
             Pack("struct.pack('>II',4,0)+struct.pack('>I4xqqqqq32s',2,1,2,3,40,50,b'1.0')"
                  "+struct.pack('>I4xqqqqq32s',5,6,7,8,90,100,b'2.0')"));
  const std::string five = Pack("struct.pack('>II',5,1)+struct.pack('>I4xqqqqq32s8x',1,1,1,1,1,1,b'')+bytes(4)");
  WriteBytes(File("five.stat"), five);
  WriteBytes(File("bad.stat"), std::string(39, 'x'));
  WriteBytes(File("odd.stat"), Pack("struct.pack('>II',9,1)+bytes(92)"));
  WriteBytes(File("notes.txt"), "kept");

  AppUsageStatFolder::UpgradeStatFiles(folder);
  EXPECT_EQ(FolderNames(temp.At("UsageData")),
            (std::vector<std::string>{"five.stat", "four.stat", "notes.txt", "three.stat"}));
  EXPECT_EQ(PythonRecords(File("three.stat")), "7 100 200 300 0 0  -\n");
  EXPECT_EQ(PythonRecords(File("four.stat")), "2 1 2 3 40 50 1.0 -\n5 6 7 8 90 100 2.0 -\n");
  EXPECT_EQ(ReadBytes(File("five.stat")), five);
}

TEST_F(StatFileTest, CollapseMergesRecordsBySizeAndVersionAndDropsPaths) {
  AppUsageStatBlock block;
  block.records.push_back(MakeRecord(1, 500, 10, "1.0", "/a/app"));
  block.records.push_back(MakeRecord(2, 100, 20, "1.0", "/b/app"));
  AppUsageStatRecord later = MakeRecord(4, 300, 10, "1.0", "/c/app");
  later.lastStartTime = 900;
  block.records.push_back(later);
  ASSERT_TRUE(AppUsageStatFile::Write(folder, "app", block, true));
  WriteBytes(File("short.stat"), Pack("struct.pack('>II',5,3)+bytes(100)"));
  WriteBytes(File("old.stat"), Pack("struct.pack('>II',4,0)+bytes(80)"));

  AppUsageStatFolder::CollapsePathRecords(folder);
  EXPECT_EQ(FolderNames(temp.At("UsageData")), std::vector<std::string>{"app.stat"});
  // Runs and durations add up; the first start is the earlier, the last start the later.
  EXPECT_EQ(PythonRecords(File("app.stat")), "5 300 900 520 60 10 1.0 -\n2 100 110 120 30 20 1.0 -\n");
}

// Durations read from damaged files wrap when added instead of overflowing.
TEST_F(StatFileTest, CollapsedDurationsWrapInSixtyFourBits) {
  AppUsageStatBlock block;
  block.records.push_back(MakeRecord(1, 500, 10, "1.0", "/a/app"));
  block.records.push_back(MakeRecord(1, 600, 10, "1.0", "/b/app"));
  block.records[0].totalDuration = INT64_MAX;
  block.records[1].totalDuration = 2;
  ASSERT_TRUE(AppUsageStatFile::Write(folder, "app", block, true));
  AppUsageStatFolder::CollapsePathRecords(folder);
  EXPECT_EQ(PythonRecords(File("app.stat")), "2 500 610 620 " + std::to_string(INT64_MIN + 1) + " 10 1.0 -\n");
}

TEST_F(StatFileTest, WriteFailsWithoutFolderOrName) {
  AppUsageStatBlock block;
  block.records.push_back(MakeRecord(1, 1, 1, ""));
  EXPECT_FALSE(AppUsageStatFile::Write(FileLocation(), "app", block, false));
  EXPECT_FALSE(AppUsageStatFile::Write(folder, "", block, false));
  // A file where the folder should be goes aside by the stored-things rule, kept whole, and the
  // folder is made in its place.
  WriteBytes(temp.At("plain"), "a file where the folder should be");
  EXPECT_TRUE(AppUsageStatFile::Write(FileLocation(temp.At("plain")), "app", block, false));
  EXPECT_EQ(ReadBytes(temp.At("plain.bak")), "a file where the folder should be");
  EXPECT_TRUE(FileExists(temp.At("plain/app.stat")));
  // The folder itself is made when missing.
  ASSERT_TRUE(AppUsageStatFile::Write(folder, "app", block, false));
  EXPECT_TRUE(FileExists(File("app.stat")));
}

}  // namespace
