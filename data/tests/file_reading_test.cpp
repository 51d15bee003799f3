#include "data/files/file_reading_loop.h"

#include <gtest/gtest.h>

#include <vector>

#include "data/streams/data_feeding.h"
#include "data/streams/file_feeding.h"
#include "data/streams/line_maker.h"
#include "data/streams/message_maker.h"
#include "data/tests/event_log.h"
#include "testsupport/peer.h"
#include "data/tests/scratch_folder.h"
#include "platform/files/file_error.h"
#include "platform/files/computer_files.h"

namespace {

std::vector<std::size_t> Chunks(const std::string& file, std::uint64_t start, std::uint64_t end, std::string* bytes = nullptr) {
  UnixPlatform::FileReadingPath path;
  ComputerFiles::Open(FileLocation(file), path);
  char buffer[2048];
  std::vector<std::size_t> sizes;
  for (FileReadingLoop loop(MutableUText(buffer, sizeof buffer), path, start, end); loop.Remaining() != 0; loop.Consume()) {
    sizes.push_back(loop.Chunk().Length());
    if (bytes) bytes->append(loop.Chunk().begin, loop.Chunk().Length());
  }
  return sizes;
}

TEST(FileReadingLoop, ReadsTheWindowInBufferSizedChunks) {
  ScratchFolder folder;
  std::string content = TestPeer::Bytes(5000, 1);
  std::string file = folder.Write("five-thousand", content);
  std::string read;
  EXPECT_EQ(Chunks(file, 0, 5000, &read), (std::vector<std::size_t>{2048, 2048, 904}));
  EXPECT_EQ(read, content);
  read.clear();
  EXPECT_EQ(Chunks(file, 100, 2200, &read), (std::vector<std::size_t>{2048, 52}));
  EXPECT_EQ(read, content.substr(100, 2100));
  EXPECT_TRUE(Chunks(file, 300, 300).empty());

  UnixPlatform::FileReadingPath path;
  ComputerFiles::Open(FileLocation(file), path);
  char buffer[2048];
  FileReadingLoop toTheEnd(MutableUText(buffer, sizeof buffer), path, 4000);
  EXPECT_EQ(toTheEnd.Remaining(), 1000u);
  EXPECT_EQ(toTheEnd.Chunk().Length(), 1000u);
}

TEST(FileReadingLoop, WindowsPastTheEndOfTheFileFail) {
  ScratchFolder folder;
  std::string file = folder.Write("small", std::string(3000, 'x'));
  EXPECT_THROW(Chunks(file, 3001, 4000), FileReadingLoopEndOfFileError);
  // The first chunk is read; the failure comes at the one that cannot be.
  std::vector<std::size_t> seen;
  UnixPlatform::FileReadingPath path;
  ComputerFiles::Open(FileLocation(file), path);
  char buffer[2048];
  FileReadingLoop loop(MutableUText(buffer, sizeof buffer), path, 0, 5000);
  EXPECT_EQ(loop.Chunk().Length(), 2048u);
  loop.Consume();
  EXPECT_EQ(loop.Chunk().Length(), 952u);
  EXPECT_THROW(loop.Consume(), FileReadingLoopEndOfFileError);
}

struct CountingCallable : ProgressCallable {
  void operator()() override { ++calls; }
  int calls = 0;
};

struct RecordingReceiver : DataReceiver {
  void Begin() override { log += "begin;"; }
  void Receive(UText bytes) override { data.append(bytes.begin, bytes.Length()); }
  void End() override { log += "end;"; }
  std::string log, data;
};

TEST(FileFeeding, WholeFilesAndWindowsThroughReceivers) {
  ScratchFolder folder;
  std::string content = TestPeer::Bytes(4500, 2);
  std::string file = folder.Write("data", content);
  RecordingReceiver receiver;
  CountingCallable progress;
  ReadFileLines(FileLocation(file), receiver, 10, &progress);
  EXPECT_EQ(receiver.log, "begin;end;");
  EXPECT_EQ(receiver.data, content.substr(10));
  EXPECT_EQ(progress.calls, 3);

  RecordingReceiver window;
  ReadFileThroughReceiver(FileLocation(file), window, 2000, 2100);
  EXPECT_EQ(window.data, content.substr(2000, 100));
}

TEST(FileFeeding, FailuresComeAfterBeginAndWithoutEnd) {
  ScratchFolder folder;
  std::string file = folder.Write("short", "abc");
  RecordingReceiver past;
  EXPECT_THROW(ReadFileLines(FileLocation(file), past, 10), FileReadingLoopEndOfFileError);
  EXPECT_EQ(past.log, "begin;");
  RecordingReceiver missing;
  EXPECT_THROW(ReadFileLines(FileLocation(folder.Path() + "/absent"), missing, 0), FileIOError);
  EXPECT_EQ(missing.log, "begin;");
}

TEST(FileFeeding, MessagesFromFilesMatchMessagesFromMemory) {
  ScratchFolder folder;
  std::string message = "Subject: hello\r\nX-Big: " + std::string(3000, 'v') + "\r\n\r\nline one\r\n" +
                        std::string(2500, 'b') + "\r\nlast";
  std::string file = folder.Write("message", "JUNK" + message + "TAIL");

  std::string expected;
  {
    events::Message receiver(expected);
    MessageMaker maker(receiver);
    LineMaker lines(maker);
    DataReceiver::ReceiveWhole(lines, message);
  }
  std::string fromWindow;
  events::Message windowReceiver(fromWindow);
  ParseMessageInto(FileLocation(file), windowReceiver, 4, 4 + message.size());
  EXPECT_EQ(fromWindow, expected);

  std::string fromStart;
  events::Message startReceiver(fromStart);
  MessageMaker::ReadFrom(FileLocation(folder.Write("only", message)), startReceiver, 0);
  EXPECT_EQ(fromStart, expected);

  std::string lines;
  events::Lines lineReceiver(lines);
  MessageMaker::ReadFileLines(FileLocation(folder.Write("lines", "a\r\nb")), lineReceiver, 1);
  EXPECT_EQ(lines, "begin 0\neol 0-2\ntext b\nend 3\n");
}

TEST(FileFeeding, LineCountOfAFileMatchesWc) {
  if (!TestPeer::Available("wc")) GTEST_SKIP() << "wc missing";
  ScratchFolder folder;
  std::string text;
  std::uint32_t x = 99;
  for (int line = 0; line < 3000; ++line) {
    x = x * 1103515245u + 12345u;
    text.append((x >> 16) % 90, 'a' + line % 26);
    text += '\n';
  }
  text += "no break at the end";
  std::string file = folder.Write("lines", text);
  struct Counter : LineReceiver {
    void Begin(StreamOffset) override {}
    void ReceiveText(UText) override {}
    void EndOfLine(OffsetRange) override { ++breaks; }
    void End(StreamOffset o) override { end = o; }
    std::uint64_t breaks = 0, end = 0;
  } counter;
  MessageMaker::ReadFileLines(FileLocation(file), counter, 0);
  EXPECT_EQ(std::to_string(counter.breaks) + "\n", TestPeer::RunWithInputFile("wc -l < \"$IN\"", text));
  EXPECT_EQ(counter.end, text.size());
}

}  // namespace
