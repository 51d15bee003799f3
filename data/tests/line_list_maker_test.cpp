#include "data/streams/line_list_maker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "data/streams/line_maker.h"
#include "data/tests/scratch_folder.h"
#include "testsupport/peer.h"
#include "text/strings/binary_strings.h"

namespace {

std::vector<std::string> Texts(const LineList& lines) {
  std::vector<std::string> texts;
  for (const auto& line : lines) texts.push_back(line.AsUText().ToStdString());
  return texts;
}

// The text cut by a LineMaker, delivered in the given pieces.
std::vector<std::string> CutLines(const std::vector<std::string>& pieces) {
  LineList lines;
  LineListMaker maker;
  maker.SetLineList(lines);
  LineMaker cutter(maker);
  cutter.Begin();
  for (const auto& piece : pieces) cutter.Receive(piece);
  cutter.End();
  return Texts(lines);
}

std::string Hex(const std::string& bytes) { return BytesToHexText(bytes).AsUText().ToStdString(); }

TEST(LineListMaker, CollectsEveryLineAndTheLastEvenWhenEmpty) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(CutLines({"a\nb"}), (Lines{"a", "b"}));
  EXPECT_EQ(CutLines({"a\n"}), (Lines{"a", ""}));
  EXPECT_EQ(CutLines({"abc"}), (Lines{"abc"}));
  EXPECT_EQ(CutLines({}), (Lines{""}));
  EXPECT_EQ(CutLines({"\r\n\r", "\n"}), (Lines{"", "", ""}));
}

TEST(LineListMaker, LongLineInPiecesIsOneElement) {
  const std::string line(200, 'x');
  LineList lines;
  LineListMaker maker;
  maker.SetLineList(lines);
  maker.Begin(0);
  maker.ReceiveText(UText(line.data(), 70));
  maker.ReceiveText(UText());
  maker.Append(UText(line.data() + 70, 70));
  maker.ReceiveText(UText(line.data() + 140, 60));
  maker.EndOfLine({200, 201});
  maker.ReceiveText("short");
  maker.End(206);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].AsUText().ToStdString(), line);
  EXPECT_EQ(lines[1].AsUText().ToStdString(), "short");
  EXPECT_TRUE(lines[1].IsInline());
  EXPECT_EQ(lines[0].Capacity(), 200u);  // a heap copy of exactly its length
}

TEST(LineListMaker, BeginStartsAfreshAndTheListOutlivesTheMaker) {
  LineList lines;
  {
    LineListMaker maker;
    maker.SetLineList(lines);
    maker.Begin(0);
    maker.ReceiveText("old");
    maker.EndOfLine({3, 4});
    maker.ReceiveText("half");
    maker.Begin(0);
    maker.ReceiveText("new");
    maker.End(3);
  }
  EXPECT_EQ(Texts(lines), std::vector<std::string>{"new"});
}

// The lines of random texts fed in random pieces, against Python's split at CR LF, CR or LF.
TEST(LineListMaker, MatchesPythonLineSplitOverRandomPieces) {
  if (!TestPeer::Available("python3")) GTEST_SKIP() << "python3 not installed";
  std::mt19937 random(49);
  const char alphabet[] = {'a', 'b', '\r', '\n', ' ', '\0', '\xe9'};
  std::vector<std::string> texts;
  for (int i = 0; i < 300; ++i) {
    std::string text(random() % 40, ' ');
    for (char& c : text) c = alphabet[random() % sizeof alphabet];
    if (i % 50 == 0) text += std::string(150, 'L') + "\r";  // lines past the inline storage
    texts.push_back(text);
  }
  ScratchFolder folder;
  std::string input;
  for (const auto& text : texts) input += Hex(text) + "\n";
  const std::string file = folder.Write("texts", input);
  const std::string expected = TestPeer::Run(
      "python3 -c \"import re,sys\n"
      "for h in open(sys.argv[1]).read().split('\\n')[:-1]:\n"
      "    print(','.join(p.hex() for p in re.split(rb'\\r\\n|\\r|\\n', bytes.fromhex(h))))\" " + file);
  ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), static_cast<long>(texts.size()));

  std::string actual;
  for (const auto& text : texts) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t length = 1 + random() % 7;
      pieces.push_back(text.substr(at, length));
      at += length;
    }
    std::string row;
    for (const auto& line : CutLines(pieces)) row += Hex(line) + ",";
    if (!row.empty()) row.pop_back();
    actual += row + "\n";
  }
  EXPECT_EQ(actual, expected);
}

}  // namespace
