// The Questioner over real inputs: which lines are copied, dropped or asked, split anywhere.
#include "query/questioner.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Writes everything into one transcript; a question shows as "<...>", closed at its End.
struct Transcript : LineReceiver {
  std::string* out;
  const char* open;
  const char* close;
  bool keepsBreaks;
  Transcript(std::string* o, const char* b, const char* e, bool breaks) : out(o), open(b), close(e), keepsBreaks(breaks) {}
  void Begin(StreamOffset) override { *out += open; }
  void ReceiveText(UText piece) override { *out += piece.ToStdString(); }
  void EndOfLine(OffsetRange) override {
    if (keepsBreaks) *out += '\n';
  }
  void End(StreamOffset) override { *out += close; }
};

// Feeds `input` line by line, each line cut into pieces of `pieceSize` bytes.
std::string Feed(const std::string& input, std::size_t pieceSize) {
  std::string out;
  Transcript echo(&out, "", "", true);
  // Like the asker, a question ignores line breaks: it ends only with End.
  Transcript question(&out, "<", ">", false);
  Questioner questioner;
  questioner.SetReceivers(&echo, &question);
  questioner.Begin(0);
  std::size_t start = 0;
  while (start < input.size()) {
    std::size_t lineEnd = input.find('\n', start);
    bool hasBreak = lineEnd != std::string::npos;
    if (!hasBreak) lineEnd = input.size();
    for (std::size_t p = start; p < lineEnd; p += pieceSize) {
      std::size_t n = std::min(pieceSize, lineEnd - p);
      questioner.ReceiveText(UText(input.data() + p, n));
    }
    if (hasBreak) questioner.EndOfLine(OffsetRange{lineEnd, lineEnd + 1});
    start = lineEnd + 1;
  }
  questioner.End(input.size());
  return out;
}

struct Case {
  const char* name;
  const char* input;
  const char* expected;
};

const Case cases[] = {
    {"old answers dropped", "Q: 1\nA: 1\nT: 12\nI: integer\n\nQ: 2\n", "Q: <1>Q: <2>"},
    {"blanks after the tag dropped", "q:    names of files\n", "Q: <names of files>"},
    {"continuation lines joined", "Q: 1 +\n\t2 +\n\t3\n", "Q: <1 + 2 + 3>"},
    {"tags ignore case", "X-Relevant-When: true\ne: old\nQ:x\n", "Q: <true>Q: <x>"},
    {"blank before colon is another tag", "q : 1\n", "q :1\n"},
    {"header-like line loses its blanks", "Subject: hello\n  more\n", "Subject:hello\n more\n"},
    {"plain line copied", "just text\n\nmore text\n", "just text\n\nmore text\n"},
    {"tag of 50 letters copied unchanged",
     "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghij: text\n",
     "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghij: text\n"},
    {"empty line after a question vanishes", "Q: 1\n\ncomment\n", "Q: <1>comment\n"},
    {"dropped line takes its continuation", "A: old\n  still old\nnext\n", "next\n"},
    {"last question needs no line break", "Q: 7", "Q: <7>"},
};

TEST(Questioner, LineFormatCasesInWholeAndSplitPieces) {
  for (const Case& c : cases) {
    for (std::size_t size : {std::size_t{1000}, std::size_t{1}, std::size_t{3}}) {
      EXPECT_EQ(Feed(c.input, size), c.expected) << c.name << " (pieces of " << size << ")";
    }
  }
}

TEST(Questioner, QuestionEndedByEndIsNotEndedAgainByTheNextInput) {
  std::string out;
  Transcript echo(&out, "", "", true);
  Transcript question(&out, "<", ">", false);
  Questioner questioner;
  questioner.SetReceivers(&echo, &question);
  questioner.Begin(0);
  for (const char* file : {"Q: 1", "Q: 2"}) {
    questioner.ReceiveText(file);
    questioner.EndOfLine(OffsetRange{4, 5});
    questioner.End(5);
  }
  EXPECT_EQ(out, "Q: <1>Q: <2>");
}

TEST(Questioner, ReceiversUnsetSwallowEverything) {
  Questioner questioner;
  questioner.ReceiveText("text");
  questioner.EndOfLine(OffsetRange{4, 5});
  questioner.End(5);
}

}  // namespace
