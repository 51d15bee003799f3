// The "retry" file against python3's struct reading of it, and the back-off test.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "actions/downloads/download_retry_record.h"
#include "actions/downloads/tests/stored_action_folder.h"
#include "platform/files/file_error.h"
#include "testsupport/peer.h"

namespace {

// The four numbers as the file holds them, big-endian.
std::string Packed(std::uint32_t format, std::uint32_t count, std::uint32_t minute, std::uint32_t previous) {
  std::string bytes;
  for (std::uint32_t value : {format, count, minute, previous})
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(value >> shift);
  return bytes;
}

// The four numbers packed by python3, big-endian.
void WriteRecord(const StoredActionFolder& folder, std::uint32_t format, std::uint32_t count, std::uint32_t minute,
                 std::uint32_t previous) {
  const std::string script = "import struct,sys; open(sys.argv[1],'wb').write(struct.pack('>4I'," +
                             std::to_string(format) + "," + std::to_string(count) + "," + std::to_string(minute) +
                             "," + std::to_string(previous) + "))";
  TestPeer::Run("python3 -c \"" + script + "\" '" + folder.Path() + "/retry'");
}

std::string ReadByPython(const StoredActionFolder& folder) {
  return TestPeer::TrimTrailingNewlines(TestPeer::Run(
      "python3 -c \"import struct,sys; d=open(sys.argv[1],'rb').read(); print(len(d), *struct.unpack('>4I', d))\" '" +
      folder.Path() + "/retry'"));
}

}  // namespace

TEST(DownloadRetryRecord, SavedFileReadsBackThroughPythonStruct) {
  StoredActionFolder folder;
  const FileLocation location(folder.Path());
  WriteRecord(folder, 7, 3, 1234567, 9);
  DownloadRetryRecord record(location);
  ASSERT_TRUE(record.Load());
  EXPECT_EQ(record.formatValue, 7u);  // taken as read
  EXPECT_EQ(record.failureCount, 3u);
  EXPECT_EQ(record.lastFailureMinute, 1234567u);
  EXPECT_EQ(record.previousFailureCount, 9u);

  record.failureCount = 0x01020304;
  record.lastFailureMinute = 0xFFFFFFF0;
  record.Save();
  EXPECT_EQ(ReadByPython(folder), "16 20 16909060 4294967280 9");
  struct stat status {};
  ASSERT_EQ(::stat((folder.Path() + "/retry").c_str(), &status), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(status.st_mode & 0777, 0666u & ~mask);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);  // no scratch file left

  record.Delete();
  EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/retry"));
  record.Delete();  // nothing there: nothing happens
}

TEST(DownloadRetryRecord, MissingOrShortFileMakesARetryDue) {
  StoredActionFolder folder;
  const FileLocation location(folder.Path());
  DownloadRetryRecord record(location);
  std::uint32_t interval = 77;
  EXPECT_TRUE(record.IsRetryDue(10, 60, interval));
  EXPECT_EQ(interval, 77u);

  folder.Write("retry", std::string(15, '\x05'));
  record.failureCount = 4;
  EXPECT_FALSE(record.Load());
  EXPECT_EQ(record.formatValue, 20u);
  EXPECT_EQ(record.failureCount, 0u);
  EXPECT_EQ(record.lastFailureMinute, 0u);
  EXPECT_EQ(record.previousFailureCount, 0u);
  EXPECT_TRUE(record.IsRetryDue(10, 60, interval));
  EXPECT_EQ(interval, 77u);

  const FileLocation empty;
  DownloadRetryRecord nowhere(empty);
  EXPECT_THROW(nowhere.Delete(), EmptyFileLocationError);
}

TEST(DownloadRetryRecord, IntervalDoublesPerFailureUpToTheMaximum) {
  StoredActionFolder folder;
  const FileLocation location(folder.Path());
  const struct {
    std::uint32_t failures;
    std::uint32_t maximum;
    std::int64_t minutesAgo;  // negative: ahead of now
    std::uint32_t interval;
    bool due;
  } cases[] = {
      {3, 60, 39, 40, false},  {3, 60, 40, 40, true},   {3, 30, 29, 30, false}, {3, 30, 30, 30, true},
      {0, 60, 5, 10, false},   {1, 60, 10, 10, true},   {2, 60, 19, 20, false}, {3, 60, -100, 40, true},
      {3, 60, -39, 40, false}, {40, 60, 59, 60, false},
  };
  const std::uint32_t now = CurrentLocalMinute();
  for (const auto& c : cases) {
    folder.Write("retry", Packed(20, c.failures, static_cast<std::uint32_t>(now - c.minutesAgo), 0));
    DownloadRetryRecord record(location);
    std::uint32_t interval = 0;
    EXPECT_EQ(record.IsRetryDueAt(now, 10, c.maximum, interval), c.due) << c.failures << " " << c.minutesAgo;
    EXPECT_EQ(interval, c.interval) << c.failures << " " << c.maximum;
  }
  // The clock itself: a failure stamped a day ago is long past.
  folder.Write("retry", Packed(20, 3, now - 1440, 0));
  DownloadRetryRecord record(location);
  std::uint32_t interval = 0;
  EXPECT_TRUE(record.IsRetryDue(10, 60, interval));
  EXPECT_EQ(interval, 40u);
}

TEST(DownloadRetryRecord, MinutesCountTheLocalWallClock) {
  const std::uint32_t before = CurrentLocalMinute();
  const std::string python = TestPeer::TrimTrailingNewlines(TestPeer::Run(
      "python3 -c \"import time; print(int((time.time() + time.localtime().tm_gmtoff) // 60) % 2**32)\""));
  const std::uint32_t after = CurrentLocalMinute();
  const auto minute = static_cast<std::uint32_t>(std::stoul(python));
  EXPECT_LE(before, minute);
  EXPECT_LE(minute, after);
}
