/*
 * Checks how readers and writers keep their place in a file opened through a path object. A reader
 * measures the file when it is bound and judges by that size whether more is left, so growth goes
 * unseen until it is opened again, while a file that shrank must still end a read loop. Writers
 * start at the end of the file and count their own position, and a receiver passes its data on to
 * a writer.
 */
#include "platform/files/file_streams.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/files/file_error.h"
#include "platform/files/lower_level.h"
#include "platform/files/tests/test_root.h"

namespace {

using UnixPlatform::FileReadingPath;
using UnixPlatform::FileWritingPath;

class FileStreamsTest : public FileTests::ScratchTest {};

TEST_F(FileStreamsTest, ReaderFromAStartPosition) {
  FileTests::WriteFile(Path("f"), "0123456789abcdefghijklmno");
  FileReadingPath path;
  FileLayerAccess::Open(path, At("f"));
  FileReader reader(path, 10);
  EXPECT_TRUE(reader.HasMore());
  char buffer[100];
  MutableUText range(buffer, sizeof buffer);
  reader.ReadSome(range);
  // ReadSome moves range.begin past the bytes it stored, so the difference is the count read: 25
  // bytes less the start at 10 is 15.
  EXPECT_EQ(range.begin - buffer, 15);
  EXPECT_EQ(std::string(buffer, 15), "abcdefghijklmno");
  EXPECT_FALSE(reader.HasMore());
  EXPECT_TRUE(reader.AtEnd());
  // Rewind goes to the start of the file, not back to the 10 the reader was opened at.
  reader.Rewind();
  EXPECT_EQ(reader.position, 0u);
}

TEST_F(FileStreamsTest, ReadExactlyPastTheEnd) {
  FileTests::WriteFile(Path("f"), std::string(25, 'z'));
  FileReadingPath path;
  FileLayerAccess::Open(path, At("f"));
  FileReader reader(path, 10);
  char buffer[16];
  // Sixteen bytes are wanted and 15 are left. The 15 are consumed before the exception, which is
  // why position is 25 afterwards; asking for nothing at the end is no error.
  EXPECT_THROW(reader.ReadExactly(MutableUText(buffer, sizeof buffer)), EndOfFileError);
  EXPECT_EQ(reader.position, 25u);
  EXPECT_NO_THROW(reader.ReadExactly(MutableUText()));
}

TEST_F(FileStreamsTest, ReaderKeepsTheSizeTakenWhenBound) {
  FileTests::WriteFile(Path("f"), "abc");
  FileReadingPath path;
  FileLayerAccess::Open(path, At("f"));
  FileReader reader(path, 3);
  FileTests::WriteFile(Path("f"), "abcdef");
  EXPECT_FALSE(reader.HasMore());
  reader.Open(path, 3);
  EXPECT_TRUE(reader.HasMore());
  FileReadingPath closed;
  EXPECT_THROW(FileReader(closed, 0), FileNotOpenError);
}

// A file cut short after it was measured ends where it now ends: a read loop stops.
TEST_F(FileStreamsTest, ReaderOfAFileThatShrankEnds) {
  FileTests::WriteFile(Path("f"), std::string(100, 'x'));
  FileReadingPath path;
  FileLayerAccess::Open(path, At("f"));
  FileReader reader(path, 0);
  ASSERT_EQ(::truncate(Path("f").c_str(), 10), 0);
  std::size_t total = 0;
  for (int reads = 0; reader.HasMore(); ++reads) {
    // The size taken earlier still says 100. The first read brings 10 bytes and a later one none,
    // which has to end the loop; the limit turns an endless loop into a failure.
    ASSERT_LT(reads, 3);
    char buffer[64];
    MutableUText range(buffer, sizeof buffer);
    reader.ReadSome(range);
    total += static_cast<std::size_t>(range.begin - buffer);
  }
  EXPECT_EQ(total, 10u);
}

TEST_F(FileStreamsTest, WritersAppendAndReceiversForward) {
  FileTests::WriteFile(Path("f"), std::string(100, '.'));
  FileWritingPath path;
  FileLayerAccess::OpenWriting(path, At("f"), FileWritingPath::Mode::OpenExisting);
  FileWriter first(path);
  EXPECT_EQ(first.Position(), 100u);
  first.WriteBytes(UText("A"));
  FileWriter second(path);
  EXPECT_EQ(second.Position(), 101u);
  FileDataReceiver receiver(second);
  DataReceiver::ReceiveWhole(receiver, UText("BC"));
  first.Write(UText());
  // The receiver added two bytes through the second writer, so the file is 103 long, yet the first
  // still reports 101: a position is the writer's own and not the end of the file.
  EXPECT_EQ(first.Position(), 101u);
  EXPECT_EQ(FileTests::ReadFile(Path("f")), std::string(100, '.') + "ABC");
}

}  // namespace
