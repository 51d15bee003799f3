// The reader drains: exact reads, pieces of at most 2048 bytes, lines into a message maker.
#include "data/streams/reader_drains.h"

#include <gtest/gtest.h>

#include <vector>

#include "data/streams/const_data_reader.h"
#include "data/tests/event_log.h"

namespace {

// Records the calls and the size of every piece.
class PieceLog : public DataReceiver {
 public:
  // Begin and End are logged as -1 and -2, which cannot be mistaken for the length of a piece.
  void Begin() override { calls.push_back(-1); }
  void Receive(UText bytes) override { calls.push_back(static_cast<int>(bytes.Length())); }
  void End() override { calls.push_back(-2); }
  std::vector<int> calls;
};

// Claims more data for ever and delivers none.
class StuckReader : public DataReader {
 public:
  void Rewind() override {}
  bool AtEnd() override { return false; }
  // Leaves the range untouched, so no progress is made while AtEnd stays false. A loop that tested
  // only AtEnd would never finish on this reader.
  void ReadSome(MutableUText&) override {}
  void ReadExactly(MutableUText) override {}
};

TEST(ReaderDrains, ReadExactlyFillsOrRaises) {
  ConstDataReader four("abcd");
  char buffer[10] = {};
  // Four of the ten bytes exist. They are in the buffer when the exception arrives.
  EXPECT_THROW(ReadExactlyFromReader(four, MutableUText(buffer, 10)), NoMoreData);
  EXPECT_EQ(std::string(buffer, 4), "abcd");

  ConstDataReader ten("0123456789");
  ReadExactlyFromReader(ten, MutableUText(buffer, 10));
  EXPECT_EQ(std::string(buffer, 10), "0123456789");
  EXPECT_TRUE(ten.AtEnd());
  // Asking for zero bytes succeeds even at the end of the data.
  ReadExactlyFromReader(ten, MutableUText(buffer, std::size_t{0}));

  StuckReader stuck;
  // A read that brings nothing counts as the end of the data, whatever AtEnd says.
  EXPECT_THROW(ReadExactlyFromReader(stuck, MutableUText(buffer, 1)), NoMoreData);
}

TEST(ReaderDrains, ReadAllPassesPiecesOfAtMost2048Bytes) {
  const std::string bytes(5000, 'q');
  ConstDataReader reader{UText(bytes)};
  PieceLog log;
  ReadAllFromReader(reader, log);
  // 2048 + 2048 + 904 = 5000.
  EXPECT_EQ(log.calls, (std::vector<int>{-1, 2048, 2048, 904, -2}));

  PieceLog empty;
  // The reader is already drained; the receiver still gets its Begin and End.
  ReadAllFromReader(reader, empty);
  EXPECT_EQ(empty.calls, (std::vector<int>{-1, -2}));

  StuckReader stuck;
  PieceLog none;
  // Here a lack of progress ends the drain normally, where the exact read raises.
  ReadAllFromReader(stuck, none);
  EXPECT_EQ(none.calls, (std::vector<int>{-1, -2}));
}

TEST(ReaderDrains, MessagesAreCutIntoHeadersAndBody) {
  ConstDataReader reader("A: 1\r\n\r\nx");
  std::string log;
  events::Message receiver(log, true);
  ReadAllIntoMessageMaker(reader, receiver);
  // Numbers are offsets into the input: the value "1" ends at 4, its line break and the blank line
  // take up bytes 4 to 7, and the body is the single byte from 8 to 9.
  EXPECT_EQ(log,
            "message 0\n"
            "header 'a' at 0\nvalue[1]\nend of header 4\n"
            "body 8\nbegin 8\ntext x\nend 9\n"
            "message end 9\n");
}

}  // namespace
