#include "data/streams/line_maker.h"

#include <gtest/gtest.h>

#include <vector>

#include "data/streams/data_feeding.h"
#include "data/tests/event_log.h"

namespace {

std::string Lines(std::vector<std::string> pieces, StreamOffset start = 0) {
  std::string log;
  events::Lines receiver(log);
  LineMaker maker;
  maker.SetReceiver(receiver);
  maker.Begin(start);
  for (const auto& piece : pieces) maker.Receive(piece);
  maker.End();
  return log;
}

// Every piece given by itself, so a CR and its LF always fall into different calls.
std::vector<std::string> Bytewise(const std::string& text) {
  std::vector<std::string> pieces;
  for (char c : text) pieces.emplace_back(1, c);
  return pieces;
}

TEST(LineMaker, BreakSplitAcrossCalls) {
  EXPECT_EQ(Lines({"a\r", "\nb"}), "begin 0\ntext a\neol 1-3\ntext b\nend 4\n");
  EXPECT_EQ(Lines({"a\r"}), "begin 0\ntext a\neol 1-2\nend 2\n");
  EXPECT_EQ(Lines({"abc"}), "begin 0\ntext abc\nend 3\n");
  EXPECT_EQ(Lines({}), "begin 0\nend 0\n");
  EXPECT_EQ(Lines({"x\n"}, 100), "begin 100\ntext x\neol 101-102\nend 102\n");
}

TEST(LineMaker, BreakKinds) {
  const std::pair<const char*, const char*> cases[] = {
      {"\n\n", "begin 0\neol 0-1\neol 1-2\nend 2\n"},
      {"\n\r", "begin 0\neol 0-1\neol 1-2\nend 2\n"},
      {"\r\r", "begin 0\neol 0-1\neol 1-2\nend 2\n"},
      {"\r\n", "begin 0\neol 0-2\nend 2\n"},
      {"a\r\nb\rc\nd", "begin 0\ntext a\neol 1-3\ntext b\neol 4-5\ntext c\neol 6-7\ntext d\nend 8\n"},
      {"\r\n\r\n", "begin 0\neol 0-2\neol 2-4\nend 4\n"},
      {"a\r\r\nb", "begin 0\ntext a\neol 1-2\neol 2-4\ntext b\nend 5\n"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(Lines({text}), expected) << text;
    EXPECT_EQ(Lines(Bytewise(text)), expected) << text;
  }
}

TEST(LineMaker, PiecesNeverHoldBreaksAndAreNeverEmpty) {
  struct Checker : LineReceiver {
    void Begin(StreamOffset) override {}
    void ReceiveText(UText piece) override {
      EXPECT_FALSE(piece.IsEmpty());
      EXPECT_FALSE(UText::ContainsCharacter(piece, '\r') || UText::ContainsCharacter(piece, '\n'));
      bytes += piece.Length();
    }
    void EndOfLine(OffsetRange r) override { bytes += r.end - r.start; }
    void End(StreamOffset o) override { EXPECT_EQ(o, bytes); }
    StreamOffset bytes = 0;
  } checker;
  std::string text = "one\r\ntwo\n\nthree\rfour\r\n\r\r\n\nfive";
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    LineMaker maker(checker);
    checker.bytes = 0;
    const UText pieces[] = {UText(text.data(), cut), UText(text.data() + cut, text.size() - cut)};
    ReceiveRange(maker, pieces);
    EXPECT_EQ(Lines({text.substr(0, cut), text.substr(cut)}), Lines({text})) << cut;
  }
}

TEST(LineMaker, NeverLooksPastTheEndOfItsRange) {
  // The byte after each range is a break that must not be seen.
  const char buffer[] = "a\rb\nc\rd\n";
  std::string log;
  events::Lines receiver(log);
  LineMaker maker(receiver);
  maker.Begin();
  maker.Receive(UText(buffer, 3));
  maker.Receive(UText(buffer + 4, 3));
  maker.End();
  EXPECT_EQ(log, "begin 0\ntext a\neol 1-2\ntext bc\neol 4-5\ntext d\nend 6\n");
}

// A reader that must answer a line once it is whole takes a line feed at once; a CR still waits
// for the byte that may pair with it.
TEST(LineMaker, AHeldLineFeedIsReportedOnRequest) {
  std::string log;
  events::Lines receiver(log);
  LineMaker maker(receiver);
  maker.Begin();
  maker.Receive("a\n");
  EXPECT_EQ(log, "begin 0\ntext a");
  maker.ReportHeldLineFeed();
  EXPECT_EQ(log, "begin 0\ntext a\neol 1-2\n");
  maker.ReportHeldLineFeed();
  maker.Receive("b\r");
  maker.ReportHeldLineFeed();
  EXPECT_EQ(log, "begin 0\ntext a\neol 1-2\ntext b");
  maker.Receive("\n\n");
  maker.ReportHeldLineFeed();
  maker.End();
  EXPECT_EQ(log, "begin 0\ntext a\neol 1-2\ntext b\neol 3-5\neol 5-6\nend 6\n");
}

TEST(LineMaker, ReusedAfterBeginForgetsThePendingBreak) {
  std::string log;
  events::Lines receiver(log);
  LineMaker maker(receiver);
  maker.Begin();
  maker.Receive("a\r");
  maker.Begin();
  maker.Receive("\nb");
  maker.End();
  EXPECT_EQ(log, "begin 0\ntext a\nbegin 0\neol 0-1\ntext b\nend 2\n");
}

}  // namespace
