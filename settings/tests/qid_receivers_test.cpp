/*
 * Drives Qider and QidReceiver with short lines and compares the calls they make on two receivers:
 * downstream, for ordinary text, and the asker, for the text after a question id. Both recorders
 * append to one string, tagged D or A, so the log shows how the calls to the two interleave. Feed
 * runs a whole Begin-to-End sequence and returns the log; AskerPart reduces it to ids and question
 * pieces for the cases where the other calls don't matter.
 */
#include "settings/qid_receivers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Writes every call it gets as text.
class LineLog : public LineReceiver {
 public:
  explicit LineLog(std::string& log, const char* tag) : log_(log), tag_(tag) {}
  void Begin(StreamOffset) override { log_ += tag_ + "{"; }
  void ReceiveText(UText piece) override { log_ += tag_ + "[" + piece.ToStdString() + "]"; }
  void EndOfLine(OffsetRange) override { log_ += tag_ + "/"; }
  void End(StreamOffset) override { log_ += tag_ + "}"; }

 protected:
  std::string& log_;
  std::string tag_;
};

class AskerLog : public QidAsker {
 public:
  // lines_ takes the parameter and not log_, since members are initialised in declaration order
  // and log_ comes second.
  explicit AskerLog(std::string& log) : lines_(log, "A") , log_(log) {}
  void SetQuestionText(UText id) override { log_ += "id(" + id.ToStdString() + ")"; }
  void Begin(StreamOffset o) override { lines_.Begin(o); }
  void ReceiveText(UText piece) override { lines_.ReceiveText(piece); }
  void EndOfLine(OffsetRange r) override { lines_.EndOfLine(r); }
  void End(StreamOffset o) override { lines_.End(o); }

 private:
  LineLog lines_;
  std::string& log_;
};

// Feeds lines; "|" splits a line into pieces.
std::string Feed(std::initializer_list<const char*> lines) {
  std::string log;
  LineLog downstream(log, "D");
  AskerLog asker(log);
  Qider qider(downstream, asker);
  qider.Begin(0);
  for (const char* line : lines) {
    std::string text(line);
    std::size_t start = 0;
    while (start <= text.size()) {
      const std::size_t bar = text.find('|', start);
      const std::string piece = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
      if (!piece.empty()) qider.ReceiveText(piece);
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    qider.EndOfLine(OffsetRange{});
  }
  qider.End(0);
  return log;
}

// What reaches the asker: the ids and the question pieces, in order.
std::string AskerPart(const std::string& log) {
  std::string out;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log.compare(i, 3, "id(") == 0) {
      const std::size_t close = log.find(')', i);
      out += log.substr(i, close - i + 1);
      // Resuming at the closing mark keeps question text from being scanned for markers. A ')' or
      // ']' inside a question would cut it short, so the cases use none.
      i = close;
    } else if (log.compare(i, 2, "A[") == 0) {
      const std::size_t close = log.find(']', i);
      out += log.substr(i, close - i + 1);
      i = close;
    }
  }
  return out;
}

}  // namespace

// An id may have 40 digits but not 41, even when the 41 are split 10+20+10+1, so the count has to
// carry over from piece to piece.
TEST(Qider, HandsIdAndQuestionToTheAsker) {
  const struct {
    std::initializer_list<const char*> lines;
    const char* asked;
  } cases[] = {
      {{"Q7: true"}, "id(7)A[true]"},
      {{"q7:true"}, "id(7)A[true]"},
      {{"Q7:\t  name of it  "}, "id(7)A[name of it  ]"},
      {{"X7: true", "Q8: false"}, "id(8)A[false]"},
      {{"Q1|2:| |tr|ue"}, "id(12)A[tr]A[ue]"},
      {{"Q" "0123456789012345678901234567890123456789" ": fits"}, "id(0123456789012345678901234567890123456789)A[fits]"},
      {{"Q" "01234567890123456789012345678901234567890" ": too long"}, ""},
      {{"Q0123456789|01234567890123456789|0123456789|0: split too long"}, ""},
      {{"  Q1: indented"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(AskerPart(Feed(c.lines)), c.asked) << *c.lines.begin();
}

TEST(Qider, AnIdWithoutColonGoesDownstreamAsText) {
  const std::string log = Feed({"Q12"});
  // The search covers the digits and the line end, leaving open in which piece the Q itself
  // arrives.
  EXPECT_NE(log.find("D[12]D/"), std::string::npos) << log;
  EXPECT_EQ(AskerPart(log), "");
}

TEST(Qider, EachQuestionIsStartedAndEndedAtTheAsker) {
  const std::string log = Feed({"Q1: a", "Q2: b"});
  EXPECT_EQ(log, "id(1)A{A[a]A/A}id(2)A{A[b]A/A}");
}

// Without an EndOfLine the receiver supplies one before End. In the second run both line ends
// reach the asker, and End adds no third.
TEST(QidReceiver, EndsAnOpenLineBeforeTheEnd) {
  std::string log;
  LineLog downstream(log, "D");
  AskerLog asker(log);
  QidReceiver receiver(downstream, asker);
  receiver.Begin(0);
  receiver.ReceiveText("Q3: x");
  receiver.End(0);
  EXPECT_EQ(log, "id(3)A{A[x]A/A}");
  log.clear();
  receiver.Begin(0);
  receiver.ReceiveText("Q4: y");
  receiver.EndOfLine(OffsetRange{});
  receiver.EndOfLine(OffsetRange{});
  receiver.End(0);
  EXPECT_EQ(log, "id(4)A{A[y]A/A/A}");
}
