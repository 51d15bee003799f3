// Bytes pushed back are read again before the source's next bytes; a file reader is the source.
#include <gtest/gtest.h>

#include <string>

#include "data/streams/const_data_reader.h"
#include "data/streams/push_back_data_reader.h"
#include "data/tests/scratch_folder.h"
#include "platform/files/file_error.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_streams.h"
#include "testsupport/peer.h"
#include "platform/files/computer_files.h"

namespace {

// Each test gets its own folder with one file of 3000 deterministic bytes and a FileReader at
// offset 0. bytes_ holds the same content, so expected results are substrings of it at the
// source's current offset. Members are destroyed in reverse order: the reader goes first and the
// folder last.
class FileSource : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes_ = TestPeer::Bytes(3000, 7);
    ComputerFiles::Open(FileLocation(folder_.Write("source", bytes_)), path_);
    reader_.Open(path_, 0);
  }
  // Returns n bytes when `exactly` is set, otherwise as many as a single ReadSome delivers.
  std::string Read(DataReader& reader, std::size_t n, bool exactly) {
    std::string out(n, '\0');
    MutableUText range(out.data(), n);
    if (exactly) {
      reader.ReadExactly(range);
      return out;
    }
    reader.ReadSome(range);
    // ReadSome moves range.begin past what it wrote, so the distance from the start of the buffer
    // is the count.
    out.resize(static_cast<std::size_t>(range.begin - out.data()));
    return out;
  }

  ScratchFolder folder_;
  std::string bytes_;
  UnixPlatform::FileReadingPath path_;
  FileReader reader_;
};

}  // namespace

TEST_F(FileSource, PushedBackBytesComeAgainThenTheSourceGoesOn) {
  PushBackDataReader reader(reader_);
  const std::string first = Read(reader, 8, true);
  EXPECT_EQ(first, bytes_.substr(0, 8));
  reader.PushBack(UText(first));
  EXPECT_EQ(Read(reader, 8, true), first);
  EXPECT_EQ(Read(reader, 1, true), bytes_.substr(8, 1));

  // 3 queued, a 10-byte ReadSome: the 3 and then what the source gives.
  reader.PushBack(UText("abc"));
  // Nine source bytes are consumed by now, so 3 queued bytes and source bytes 9 to 15 make up the
  // 10.
  EXPECT_EQ(Read(reader, 10, false), "abc" + bytes_.substr(9, 7));
  reader.PushBack(UText("abc"));
  EXPECT_EQ(Read(reader, 10, true), "abc" + bytes_.substr(16, 7));
  // More queued than asked for: only the queue is read.
  reader.PushBack(UText("0123456789"));
  EXPECT_EQ(Read(reader, 4, false), "0123");
  EXPECT_EQ(Read(reader, 6, true), "456789");
  // The ten digits came from the queue alone, so the source still stands at 16 + 7 = 23.
  EXPECT_EQ(Read(reader, 2, true), bytes_.substr(23, 2));
}

TEST_F(FileSource, QueueHoldsAtMost1024Bytes) {
  PushBackDataReader reader(reader_);
  reader.PushBack(UText(std::string(1024, 'q')));
  // The refused push leaves the full queue as it was, as the next read shows.
  EXPECT_THROW(reader.PushBack(UText("x")), PushBackBufferOverflow);
  EXPECT_EQ(Read(reader, 1024, true), std::string(1024, 'q'));
  reader.PushBack(UText(std::string(1000, 'r')));
  // 1000 + 25 is one byte over the limit. No part of the piece is kept, because 24 bytes still fit
  // afterwards.
  EXPECT_THROW(reader.PushBack(UText(std::string(25, 's'))), PushBackBufferOverflow);
  reader.PushBack(UText(std::string(24, 's')));
  // An empty push succeeds even on a full queue.
  reader.PushBack(UText());
  // Successive pushes come out in the order they were made: a later piece is queued behind an
  // earlier one, not in front of it.
  EXPECT_EQ(Read(reader, 1024, true), std::string(1000, 'r') + std::string(24, 's'));
}

TEST_F(FileSource, RewindDropsTheQueueAndEndIsTheSourcesEnd) {
  PushBackDataReader reader(reader_);
  Read(reader, 100, true);
  reader.PushBack(UText("zz"));
  reader.Rewind();
  EXPECT_EQ(Read(reader, 5, true), bytes_.substr(0, 5));

  // 5 + 2995 reaches the end of the 3000 bytes; a push then makes the reader readable again.
  Read(reader, 2995, true);
  EXPECT_TRUE(reader.AtEnd());
  reader.PushBack(UText("tail"));
  EXPECT_TRUE(reader.HasMore());
  EXPECT_FALSE(reader.AtEnd());
  // Fewer bytes than asked for: the queued ones arrive, the source's failure passes on.
  std::string out(10, '\0');
  EXPECT_THROW(reader.ReadExactly(MutableUText(out.data(), out.size())), EndOfFileError);
  EXPECT_EQ(out.substr(0, 4), "tail");
}
