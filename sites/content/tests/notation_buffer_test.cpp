#include "sites/content/notation_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "sites/content/tests/content_test_support.h"
#include "testsupport/peer.h"
#include "testsupport/read_only_mount.h"

namespace {

using namespace ContentTests;

class NotationBufferTest : public ContentTest {
 protected:
  std::string Dat(MessageFile& file) { return CoreTests::ReadFile(file.NotationFileLocation().NativePath()); }
  static std::string Stored(std::uint32_t seed) {
    return SampleRecord(seed, 1, 2).ToStored().Bytes().ToStdString();
  }
  // Records 3..5 of `notations` held in the buffer, record 0 on disk, and the notation file
  // made read-only (closed first: a descriptor open before would still write).
  void HoldRunOfUnwritableFile(MessageFile& file) {
    NotationFile& notations = file.GetNotationFile();
    notations.Write(SampleRecord(0, 1, 2), 0);
    NotationFileBuffer::SetEnabled(true);
    for (std::uint32_t ordinal = 3; ordinal <= 5; ++ordinal) notations.Write(SampleRecord(ordinal, 1, 2), ordinal);
    notations.RealClose();
    datPath_ = file.NotationFileLocation().NativePath();
    ASSERT_EQ(TestPeer::MountReadOnly(datPath_), "");
  }
  void MakeWritable() {
    if (!datPath_.empty()) {
      ASSERT_EQ(TestPeer::UnmountReadOnly(datPath_), "");
    }
    datPath_.clear();
  }
  void TearDown() override {
    MakeWritable();
    ContentTest::TearDown();
  }
  void ExpectRunHeld(const NotationFile& notations) {
    EXPECT_EQ(NotationFileBuffer::HeldFile(), &notations);
    EXPECT_EQ(NotationFileBuffer::First(), 3u);
    EXPECT_EQ(NotationFileBuffer::Last(), 5u);
  }

  std::string datPath_;
};

}  // namespace

TEST_F(NotationBufferTest, AdjacentWritesCollectInOneRunAndOthersFlushIt) {
  MessageFile& file = AddFile("content.fxf");
  NotationFile& notations = file.GetNotationFile();
  NotationFileBuffer::SetEnabled(true);
  for (const std::uint32_t ordinal : {7u, 8u, 6u, 9u}) notations.Write(SampleRecord(ordinal, 1, 2), ordinal);
  EXPECT_EQ(NotationFileBuffer::HeldFile(), &notations);
  EXPECT_EQ(NotationFileBuffer::First(), 6u);
  EXPECT_EQ(NotationFileBuffer::Last(), 9u);
  EXPECT_EQ(notations.recordCount, 10u);
  EXPECT_EQ(Dat(file), "") << "nothing written yet";

  notations.Write(SampleRecord(20, 1, 2), 20);
  EXPECT_EQ(NotationFileBuffer::First(), 20u);
  const std::string written = Dat(file);
  ASSERT_EQ(written.size(), 10 * kStoredNotationSize);
  EXPECT_EQ(written.substr(6 * kStoredNotationSize), Stored(6) + Stored(7) + Stored(8) + Stored(9));
  EXPECT_EQ(written.substr(0, 6 * kStoredNotationSize), std::string(6 * kStoredNotationSize, '\0'));

  // Another file's record flushes too; disabling writes what is held.
  MessageFile& other = AddFile("other.fxf");
  other.GetNotationFile().Write(SampleRecord(1, 1, 2), 21);
  EXPECT_EQ(Dat(file).substr(20 * kStoredNotationSize), Stored(20));
  NotationFileBuffer::SetEnabled(false);
  EXPECT_EQ(NotationFileBuffer::HeldFile(), nullptr);
  EXPECT_EQ(Dat(other).substr(21 * kStoredNotationSize), Stored(1));
}

TEST_F(NotationBufferTest, TheFortiethRecordFlushesTheThirtyNineHeld) {
  MessageFile& file = AddFile("content.fxf");
  NotationFile& notations = file.GetNotationFile();
  NotationFileBuffer::SetEnabled(true);
  std::string expected;
  // Downwards from 60, then upwards: both ends of the storage are used.
  for (std::uint32_t i = 0; i < 20; ++i) notations.Write(SampleRecord(60 - i, 1, 2), 60 - i);
  for (std::uint32_t i = 61; i < 80; ++i) notations.Write(SampleRecord(i, 1, 2), i);
  EXPECT_EQ(NotationFileBuffer::Last() - NotationFileBuffer::First() + 1, 39u);
  EXPECT_EQ(Dat(file), "");
  notations.Write(SampleRecord(80, 1, 2), 80);
  EXPECT_EQ(NotationFileBuffer::First(), 80u);
  for (std::uint32_t i = 41; i < 80; ++i) expected += Stored(i);
  EXPECT_EQ(TestPeer::Hex(Dat(file).substr(41 * kStoredNotationSize)), TestPeer::Hex(expected));
}

TEST_F(NotationBufferTest, HandlesShareAPrivateRecordOfABufferedOne) {
  MessageFile& file = AddFile("content.fxf");
  auto items = ItemsOf(file, 3);
  NotationFileBuffer::SetEnabled(true);
  WriteRecords(file, items);

  NotationBufferHandle first;
  NotationBufferHandle second;
  first.Open(*items[1]);
  second.Open(*items[1]);
  EXPECT_EQ(&first.Get(), &second.Get());
  EXPECT_EQ(NotationFileBuffer::OutstandingHandles(), 2u);
  EXPECT_EQ(NotationCache::Instance().Count(), 0u) << "the cache is not used";
  EXPECT_THROW(file.GetNotationFile().Write(SampleRecord(0, 1, 2), 3), MessageFileError)
      << "no put while handles are out";

  first.GetForChange().reportMark = 77;
  EXPECT_EQ(second.Get().reportMark, 77u);
  first.Close();
  // The change reaches the buffered record, whichever handle closes last.
  second.Close();
  EXPECT_EQ(NotationFileBuffer::OutstandingHandles(), 0u);
  EXPECT_THROW(first.Get(), InvalidNotationBufferNotation);
  NotationFileBuffer::SetEnabled(false);
  NotationRecord record;
  file.GetNotationFile().Read(record, 1);
  EXPECT_EQ(record.reportMark, 77u);

  // Disabled, a handle goes through the cache.
  NotationBufferHandle cached;
  cached.Open(*items[2]);
  EXPECT_EQ(items[2]->notation, &cached.Get());
}

TEST_F(NotationBufferTest, HeldRecordsAreWhatReadsStoresAndDetachingSee) {
  MessageFile& file = AddFile("content.fxf");
  file.fileId = 2;
  NotationFile& notations = file.GetNotationFile();
  notations.Write(SampleRecord(1, 1, 2), 0);
  NotationFileBuffer::SetEnabled(true);
  notations.Write(SampleRecord(2, 1, 2), 0);
  notations.Write(SampleRecord(3, 1, 2), 1);
  NotationRecord record;
  notations.Read(record, 0);
  EXPECT_EQ(record.reportMark, SampleRecord(2, 1, 2).reportMark) << "not the older record on disk";

  notations.StoreFileInDatabase(2, true);
  EXPECT_EQ(NotationFileBuffer::HeldFile(), nullptr);
  EXPECT_EQ(Sql("SELECT lower(hex(NotationBuffer)) FROM NOTATION_FILE WHERE Sequence_Number = 1"),
            TestPeer::Hex(Stored(3)));

  file.GetNotationFile().Write(SampleRecord(4, 1, 2), 2);
  file.DetachNotationFile(false);
  EXPECT_EQ(NotationFileBuffer::HeldFile(), nullptr);
  EXPECT_EQ(Dat(file).substr(2 * kStoredNotationSize), Stored(4));
}

TEST_F(NotationBufferTest, AFailedFlushKeepsTheRunUntilAFlushWritesIt) {
  struct Trigger {
    const char* name;
    std::function<void()> flush;
  };
  const Trigger triggers[] = {
      {"flush while enabled", [] { NotationFileBuffer::FlushIfEnabled(); }},
      {"disabling", [] { NotationFileBuffer::SetEnabled(false); }},
      {"another file's record", [this] { AddFile("other.fxf").GetNotationFile().Write(SampleRecord(9, 1, 2), 0); }},
  };
  int round = 0;
  for (const Trigger& trigger : triggers) {
    SCOPED_TRACE(trigger.name);
    MessageFile& file = AddFile("content" + std::to_string(round++) + ".fxf");
    NotationFile& notations = file.GetNotationFile();
    HoldRunOfUnwritableFile(file);
    EXPECT_ANY_THROW(trigger.flush());
    ExpectRunHeld(notations);
    NotationRecord record;
    notations.Read(record, 4);
    EXPECT_EQ(record.reportMark, SampleRecord(4, 1, 2).reportMark) << "reads still see the held record";
    EXPECT_ANY_THROW(NotationFileBuffer::Flush()) << "still read-only";
    ExpectRunHeld(notations);

    MakeWritable();
    NotationFileBuffer::SetEnabled(false);
    EXPECT_EQ(NotationFileBuffer::HeldFile(), nullptr);
    EXPECT_EQ(TestPeer::Hex(Dat(file)),
              TestPeer::Hex(Stored(0) + std::string(2 * kStoredNotationSize, '\0') + Stored(3) + Stored(4) + Stored(5)));
  }
}

TEST_F(NotationBufferTest, ADirectWriteAfterAFailedFlushWritesTheHeldRunFirst) {
  MessageFile& file = AddFile("content.fxf");
  NotationFile& notations = file.GetNotationFile();
  HoldRunOfUnwritableFile(file);
  EXPECT_ANY_THROW(NotationFileBuffer::SetEnabled(false));
  EXPECT_FALSE(NotationFileBuffer::IsEnabled());
  EXPECT_THROW(notations.Write(SampleRecord(40, 1, 2), 4), MessageFileError);
  ExpectRunHeld(notations);

  MakeWritable();
  notations.Write(SampleRecord(40, 1, 2), 4);
  EXPECT_EQ(NotationFileBuffer::HeldFile(), nullptr);
  NotationFileBuffer::Flush();
  // The newer record of ordinal 4 is not overwritten by the older one that was held.
  EXPECT_EQ(TestPeer::Hex(Dat(file).substr(3 * kStoredNotationSize)),
            TestPeer::Hex(Stored(3) + SampleRecord(40, 1, 2).ToStored().Bytes().ToStdString() + Stored(5)));
}

TEST_F(NotationBufferTest, AScopeLeftByAFailureKeepsWhatItCouldNotWriteAndLogsIt) {
  MessageFile& file = AddFile("content.fxf");
  NotationFile& notations = file.GetNotationFile();
  CoreTests::NewLogEntries log;
  log.Take();
  try {
    NotationBufferScope scope(true);
    HoldRunOfUnwritableFile(file);
    throw std::runtime_error("the bulk work failed");
  } catch (const std::runtime_error&) {
    // The scope's failed flush did not end the process on the way here.
  }
  EXPECT_FALSE(NotationFileBuffer::IsEnabled());
  ExpectRunHeld(notations);
  const std::vector<std::string> entries = log.Take();
  const std::string kept =
      "NotationFileBuffer kept unwritten notations of " + file.NotationFileLocation().DisplayText() + ": ";
  EXPECT_NE(std::find_if(entries.begin(), entries.end(),
                         [&](const std::string& line) { return line.find(kept) != std::string::npos; }),
            entries.end())
      << testing::PrintToString(entries);

  // Ended on purpose, the same failure reaches the caller.
  {
    NotationBufferScope scope(true);
    EXPECT_ANY_THROW(scope.End());
  }
  ExpectRunHeld(notations);

  MakeWritable();
  notations.StoreFileInDatabase(1, true);
  EXPECT_EQ(NotationFileBuffer::HeldFile(), nullptr);
  EXPECT_EQ(Sql("SELECT lower(hex(NotationBuffer)) FROM NOTATION_FILE WHERE Sequence_Number = 5"),
            TestPeer::Hex(Stored(5)));
}

TEST_F(NotationBufferTest, ANotationFileThatGoesTakesItsUnwritableRunAlong) {
  MessageFile& file = AddFile("content.fxf");
  HoldRunOfUnwritableFile(file);
  CoreTests::NewLogEntries log;
  log.Take();
  file.DetachNotationFile(false);
  EXPECT_EQ(NotationFileBuffer::HeldFile(), nullptr) << "nothing held for a file object that is gone";
  const std::vector<std::string> entries = log.Take();
  ASSERT_FALSE(entries.empty());
  EXPECT_NE(entries.back().find("NotationFile lost buffered notations of " + file.NotationFileLocation().DisplayText()),
            std::string::npos)
      << entries.back();
  // Buffering goes on with other files.
  MessageFile& other = AddFile("other.fxf");
  other.GetNotationFile().Write(SampleRecord(7, 1, 2), 2);
  NotationFileBuffer::SetEnabled(false);
  EXPECT_EQ(Dat(other).substr(2 * kStoredNotationSize), Stored(7));
}
