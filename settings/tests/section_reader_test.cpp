/*
 * Checks SectionReader, which limits a reader to a number of bytes, and the monitoring readers,
 * which tell a monitor about each read. They read through the reader they are given, so several
 * tests go on reading from the inner one to see how far it was moved.
 */
#include "settings/section_reader.h"

#include <gtest/gtest.h>

#include <vector>

#include "data/streams/const_data_reader.h"
#include "platform/files/file_paths.h"
#include "settings/monitoring_readers.h"
#include "settings/tests/settings_test_support.h"
#include "platform/files/computer_files.h"

namespace {

const char kBytes[] = "0123456789abcdefghij";

// What one ReadSome of `size` bytes delivers.
std::string ReadSome(DataReader& reader, std::size_t size) {
  std::string buffer(size, '\0');
  // ReadSome moves the start of the range past the bytes it filled, so the distance from the
  // buffer's start is the number delivered.
  MutableUText range(buffer.data(), size);
  reader.ReadSome(range);
  buffer.resize(static_cast<std::size_t>(range.begin - buffer.data()));
  return buffer;
}

struct CountingMonitor : RepetitiveOperationMonitor {
  int calls = 0;
  void OnRepetition() override { ++calls; }
};

}  // namespace

TEST(SectionReader, DeliversItsLengthInPiecesAndLeavesTheInnerReaderAfterIt) {
  ConstDataReader inner(kBytes);
  SectionReader section(inner, 10);
  std::vector<std::string> pieces;
  while (!section.AtEnd()) pieces.push_back(ReadSome(section, 4));
  // The third read asks for 4 but gets the last 2, so the inner reader stands at its eleventh
  // byte.
  EXPECT_EQ(pieces, (std::vector<std::string>{"0123", "4567", "89"}));
  EXPECT_EQ(ReadSome(inner, 1), "a");

  inner.Rewind();
  section.Rewind();
  EXPECT_EQ(section.Remaining(), 10u);
  char buffer[10];
  section.ReadExactly(MutableUText(buffer, sizeof buffer));
  EXPECT_EQ(std::string(buffer, 10), "0123456789");
  // The inner reader still has bytes here, so it is the section's own limit that throws.
  EXPECT_THROW(section.ReadExactly(MutableUText(buffer, 1)), NoMoreData);
}

TEST(SectionReader, EmptyLongAndNestedSections) {
  ConstDataReader inner(kBytes);
  SectionReader empty(inner, 0);
  EXPECT_TRUE(empty.AtEnd());
  EXPECT_EQ(ReadSome(empty, 5), "");

  // Longer than what is left: it ends with the inner reader.
  ReadSome(inner, 15);
  // Five letters are left, so a read of 8 fails although the section would allow 100.
  SectionReader tooLong(inner, 100);
  char buffer[8];
  EXPECT_THROW(tooLong.ReadExactly(MutableUText(buffer, sizeof buffer)), NoMoreData);
  EXPECT_TRUE(tooLong.AtEnd());

  ConstDataReader again(kBytes);
  SectionReader outer(again, 12);
  SectionReader nested(outer, 5);
  EXPECT_EQ(ReadSome(nested, 20), "01234");
  EXPECT_TRUE(nested.AtEnd());
  // The nested section used 5 of the outer one's 12 bytes, which leaves 7.
  EXPECT_EQ(ReadSome(outer, 20), "56789ab");
}

TEST(MonitoringReaders, CallTheMonitorOnceBeforeEveryRead) {
  ConstDataReader inner(kBytes);
  CountingMonitor monitor;
  MonitoringDataReader reader(inner, monitor);
  EXPECT_EQ(ReadSome(reader, 3), "012");
  char buffer[2];
  reader.ReadExactly(MutableUText(buffer, 2));
  EXPECT_EQ(monitor.calls, 2);
  reader.Rewind();
  EXPECT_FALSE(reader.AtEnd());
  // Rewind and AtEnd are not reads, so the count stays.
  EXPECT_EQ(monitor.calls, 2);

  TestFolder folder;
  const std::string path = folder.At("/f");
  // The unnamed stream is closed at the end of this statement, so the bytes are in the file before
  // it is opened for reading.
  std::ofstream(path) << kBytes;
  UnixPlatform::FileReadingPath file;
  ComputerFiles::Open(FileLocation(path), file);
  CountingMonitor fileMonitor;
  MonitoringFileReader fileReader(file, fileMonitor);
  EXPECT_EQ(ReadSome(fileReader, 4), "0123");
  char rest[16];
  fileReader.ReadExactly(MutableUText(rest, sizeof rest));
  EXPECT_EQ(std::string(rest, 16), "456789abcdefghij");
  EXPECT_TRUE(fileReader.AtEnd());
  EXPECT_EQ(fileMonitor.calls, 2);
}
