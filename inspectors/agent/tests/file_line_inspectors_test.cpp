// The file-line family on fixture files of every break kind, long lines cut into pieces and
// a sparse file past 4 GiB, compared with what wc -l and sed -n say of the same files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "data/system/tests/scratch_tree.h"
#include "relevance/types/tests/evaluation_support.h"
#include "testsupport/peer.h"
#include "text/charset/client_transcode.h"

namespace {

// Each test writes fixture bytes into a scratch folder, builds query text around the quoted path,
// and compares the evaluator's printed answer with a fixed string or with the output of wc and
// sed. The fixture fixes the local text encoding for the length of one test, since conversion of
// the lines depends on it. Answers carry their type in front, as in "file line: a; b", and
// failures are compared as text beginning with "Error: ".
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Files without an encoding of their own are read as UTF-8 here.
class FileLines : public testing::Test {
 protected:
  // The old encoding is copied before the assignment, because LocalTextEncoding() hands out the
  // shared setting itself; TearDown puts the copy back so that other tests in the process are
  // unaffected.
  void SetUp() override {
    saved_ = LocalTextEncoding();
    LocalTextEncoding() = IANANamedTextEncoding("UTF-8");
  }
  void TearDown() override { LocalTextEncoding() = saved_; }
  // The file is written at the moment of the call and only query text is returned. In a
  // CheckAnswers list every file is therefore on disk before the first query runs, so each case
  // needs a name of its own.
  std::string File(const std::string& name, const std::string& bytes) {
    return "file " + Quoted(tree.Write(name, bytes));
  }
  ScratchTree tree;
  IANANamedTextEncoding saved_;
};

TEST_F(FileLines, BreaksOfEveryKind) {
  // CR LF and LF CR each count as one break, while CR CR counts as two and leaves an empty line
  // between them. A break at the end of the file opens no further line, so two LFs alone make two
  // empty lines, not three.
  CheckAnswers({
      {"lines of " + File("mixed", "a\r\nb\rc\nd"), "file line: a; b; c; d"},
      {"lines of " + File("lfcr", "a\n\rb"), "file line: a; b"},
      {"lines of " + File("crcr", "a\r\rb"), "file line: a; ; b"},
      {"lines of " + File("final", "x\ny\n"), "file line: x; y"},
      {"number of lines of " + File("empty", ""), "integer: 0"},
      {"lines of " + File("blank", "\n\n"), "file line: ; "},
  });
}

TEST_F(FileLines, NumbersNeighboursAndSelections) {
  const std::string f = File("four", "one\ntwo\r\nthree\nfour");
  // Lines are numbered from 1. A single line outside 1 to 4 is an error, whereas the plural forms
  // clip: a count above 4 gives all four lines, and zero or a negative count gives none.
  CheckAnswers({
      {"line 1 of " + f, "file line: one"},
      {"first line of " + f, "file line: one"},
      {"last line of " + f, "file line: four"},
      {"line 4 of " + f, "file line: four"},
      {"line 5 of " + f, "Error: ArgumentDoesNotExist"},
      {"line 0 of " + f, "Error: ArgumentDoesNotExist"},
      {"line (-2) of " + f, "Error: ArgumentDoesNotExist"},
      {"line number of line 3 of " + f, "integer: 3"},
      {"next line of line 2 of " + f, "file line: three"},
      {"previous line of line 3 of " + f, "file line: two"},
      {"previous line of first line of " + f, "Error: ArgumentDoesNotExist"},
      {"next line of last line of " + f, "Error: ArgumentDoesNotExist"},
      {"first lines 2 of " + f, "file line: one; two"},
      {"number of first lines 0 of " + f, "integer: 0"},
      {"number of first lines (-1) of " + f, "integer: 0"},
      {"last lines 2 of " + f, "file line: three; four"},
      {"last lines 10 of " + f, "file line: one; two; three; four"},
      {"number of last lines (-1) of " + f, "integer: 0"},
      {"line numbers of last lines 2 of " + f, "integer: 3; 4"},
      {"lines starting with \"t\" of " + f, "file line: two; three"},
      {"number of lines starting with \"\" of " + f, "integer: 4"},
      {"lines containing \"o\" of " + f, "file line: one; two; four"},
      {"locked lines of " + f, "file line: one; two; three; four"},
      {"rawlines of " + f, "file line: one; two; three; four"},
      {"line 2 of " + f + " as string", "string: two"},
  });
}

// The number of pieces each line comes in, for lines of these lengths followed by LF.
TEST_F(FileLines, LongLinesComeInBufferSizedPieces) {
  const std::string five = File("5000", std::string(5000, 'a') + "\nz\n");
  const std::string four = File("4096", std::string(4096, 'b') + "\nz\n");
  const std::string two = File("2048", std::string(2048, 'c') + "\n");
  const std::string exact = File("4096-end", std::string(4096, 'd') + "\n");
  CheckAnswers({
      {"lengths of lines of " + five, "integer: 2048; 2048; 904; 1"},
      {"line numbers of lines of " + five, "integer: 1; 2; 3; 4"},
      {"lengths of lines of " + four, "integer: 2048; 2048; 1"},
      {"length of line 3 of " + four, "integer: 0"},
      {"line 4 of " + four, "file line: z"},
      {"next line of line 2 of " + four, "file line: z"},
      {"lengths of lines of " + two, "integer: 2048"},
      {"number of lines of " + exact, "integer: 2"},
      {"length of last line of " + exact, "integer: 2048"},
      {"lengths of last lines 1 of " + exact, "integer: 2048"},
      {"last line of " + four, "file line: z"},
  });
}

// A UTF-8 character that the buffer's end would cut moves whole into the next piece.
TEST_F(FileLines, PiecesEndAtCharacterBoundaries) {
  // The two-byte character starts at byte 2047 and would cross the limit of 2048, so the first
  // piece stops at 2047. The second holds 6 bytes but has length 5, because lengths count
  // characters.
  const std::string f = File("utf8", std::string(2047, 'a') + "\xC3\xA9tail\n");
  CheckAnswers({{"lengths of lines of " + f, "integer: 2047; 5"}});
}

TEST_F(FileLines, StrictFormsRefuseWhatRawFormsSubstitute) {
  const std::string f = File("bad", "ok\n\xFF\xFEzz\n");
  CheckAnswers({
      {"line 1 of " + f, "file line: ok"},
      {"line 2 of " + f,
       "Error: CharacterSetResult: FileLineLoop::TranscodeHelper: UErrorCode=12 [U_ILLEGAL_CHAR_FOUND] in ToUTF8 "
       "[\"\\xff\"]"},
      {"number of rawlines of " + f, "integer: 2"},
      {"rawline 1 of " + f, "file line: ok"},
  });
}

TEST_F(FileLines, Utf16WithByteOrderMark) {
  // "a", U+010A (whose low byte is LF), CR LF, "b", in UTF-16LE behind its mark.
  const std::string bytes = std::string("\xFF\xFE" "a\0\x0A\x01\r\0\n\0b\0", 12);
  const std::string f = File("utf16", bytes);
  CheckAnswers({
      {"number of lines of " + f, "integer: 2"},
      {"line 1 of " + f, "file line: a\xC4\x8A"},
      {"line 2 of " + f, "file line: b"},
      {"previous line of line 2 of " + f, "file line: a\xC4\x8A"},
  });
}

TEST_F(FileLines, LinesAgreeWithWcAndSed) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += std::string(static_cast<std::size_t>(i * 7 % 300), 'k') + std::to_string(i) + (i % 3 ? "\n" : "\r\n");
  const std::string path = tree.Write("many", text);
  const std::string f = "file " + Quoted(path);
  EXPECT_EQ(Evaluate("number of lines of " + f), "integer: " + TestPeer::Run("wc -l < " + path + " | tr -d ' \n'"));
  for (int n : {1, 2, 1500, 2999, 3000}) {
    // sed splits at LF only and keeps the CR, which tr has to remove before the comparison.
    std::string expected = TestPeer::Run("sed -n '" + std::to_string(n) + "p' " + path + " | tr -d '\r\n'");
    EXPECT_EQ(Evaluate("line " + std::to_string(n) + " of " + f), "file line: " + expected) << n;
  }
}

// "number of" counts the plural forms without making their values; a whose clause makes
// it count the values instead, and the two must give the same answers, errors included.
TEST_F(FileLines, CountsAgreeWithTheValues) {
  std::string many;
  // Every ninth line is 2046 to 2050 bytes long, falling on both sides of the 2048-byte piece
  // limit.
  for (int i = 0; many.size() < 200000; ++i)
    many += std::string(static_cast<std::size_t>(i % 9 == 0 ? 2046 + i % 5 : i * 13 % 120), 'q') + (i % 4 ? "\n" : "\r\n");
  // LF-only stretches longer than the loop's blocks: characters of two bytes, lines around
  // the piece length, an invalid byte deep inside, CRs only at the end.
  std::string plain;
  for (int i = 0; plain.size() < 300000; ++i) {
    // This length counts characters, not bytes. With 2044 characters, 51 of them take two bytes,
    // so the line has 2095 bytes and needs two pieces.
    const std::size_t length = i % 50 == 0 ? 2044 + static_cast<std::size_t>(i / 50 % 7) : static_cast<std::size_t>(i * 13 % 120);
    for (std::size_t j = 0; j < length; ++j) plain += j % 40 == 39 ? "\xC3\xA9" : "p";
    plain += "\n";
  }
  std::string invalid;
  for (int i = 0; invalid.size() < 300000; ++i) invalid += std::string(static_cast<std::size_t>(i * 13 % 120), 'v') + "\xC3\xA9\n";
  invalid[invalid.size() / 2] = '\xFF';
  const std::string plainPath = tree.Write("plain", plain + "a\r\nb\r\n");
  const std::string invalidPath = tree.Write("invalid", invalid);
  const std::string manyPath = tree.Write("many", many);
  // The checks after the loop pick files 0, 1, 5 and 9 by position, so a new entry belongs at the
  // end.
  const std::vector<std::string> files = {
      File("breaks", "a\r\nb\rc\nd\n\re\r\rf"),
      File("final", "x\ny\n\n"),
      File("empty", ""),
      File("exact", std::string(2048, 'e') + "\n" + std::string(4096, 'f') + "\r\nz"),
      File("split", std::string(2047, 's') + "\r\n" + std::string(2047, 't') + "\n\r" + "u\n"),
      File("bad", "ok\nfine\n\xFF\xFEzz\nafter\n"),
      File("utf16", std::string("\xFF\xFE" "a\0\x0A\x01\r\0\n\0b\0", 12)),
      "file " + Quoted(manyPath),
      "file " + Quoted(plainPath),
      "file " + Quoted(invalidPath),
  };
  // 100000 asks for more lines than any of the files holds. 1500 lines of the last file take about
  // 94,000 bytes and so end before its bad byte, which lies near 150,000.
  const std::vector<std::string> forms = {
      "lines",          "rawlines",   "locked lines", "lines starting with \"q\"", "lines containing \"qq\"",
      "first lines 3",  "first lines 0", "first lines 100000", "first lines 1500", "rawlines containing \"p\xC3\xA9\"", "last lines 2", "last lines 100000", "rawlines containing \"z\"",
  };
  for (const std::string& f : files) {
    for (const std::string& form : forms) {
      const std::string counted = Evaluate("number of " + form + " of " + f);
      EXPECT_EQ(counted, Evaluate("number of (" + form + " of " + f + ") whose (true)")) << form << " of " << f;
    }
  }
  // Searching backwards from position 0 can match only at the start, so a result of 0 means that
  // the answer begins with this text.
  EXPECT_EQ(Evaluate("number of lines of " + files[5]).rfind("Error: CharacterSetResult", 0), 0u);
  EXPECT_EQ(Evaluate("number of rawlines of " + files[5]), "integer: 4");
  EXPECT_EQ(Evaluate("number of lines of " + files[9]).rfind("Error: CharacterSetResult", 0), 0u);
  // Skipping to the last lines converts none of those skipped.
  const std::string rawCount = Evaluate("number of rawlines of " + files[9]).substr(std::string("integer: ").size());
  // The line number comes from the raw count because the strict count of this file is an error.
  EXPECT_EQ(Evaluate("last line of " + files[9]), Evaluate("line " + rawCount + " of " + files[9]));
  // Two equal error texts would also satisfy the comparison above; this makes sure that a real
  // line came back.
  EXPECT_EQ(Evaluate("last line of " + files[9]).rfind("file line: v", 0), 0u);
  // Lines shorter than a piece: what wc counts.
  std::string shortLines;
  for (int i = 0; shortLines.size() < 300000; ++i) shortLines += std::string(static_cast<std::size_t>(i * 31 % 2000), 'w') + "\n";
  const std::string shortPath = tree.Write("short", shortLines + "end");
  // wc counts LFs, and the closing "end" has none, hence the added 1.
  EXPECT_EQ(Evaluate("number of lines of file " + Quoted(shortPath)),
            "integer: " + std::to_string(std::stoll(TestPeer::Run("wc -l < " + shortPath)) + 1));
  // The first file has 7 lines, one of them the empty one between its two CRs, and the second has
  // 3, the last of them empty.
  EXPECT_EQ(Evaluate("number of lines of (" + files[0] + "; " + files[1] + ")"), "integer: 10");
}

// Offsets past 4 GiB: the lines around a line read at a 64-bit offset.
TEST_F(FileLines, OffsetsBeyondFourGiB) {
  const std::string path = tree.Write("sparse", "head\n");
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const std::string tail = "\nbefore\nTAIL\nend\n";
  // The tail starts with an LF one byte below 5 GiB, so "before" begins exactly at 5 GiB. Starting
  // from off_t{5} keeps the shift out of int, which 5 << 30 would overflow.
  const off_t at = (off_t{5} << 30) - 1;
  // Writing far past the end leaves a hole that reads as zero bytes, so the file is large without
  // its blocks being filled.
  ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), at), static_cast<ssize_t>(tail.size()));
  ::close(fd);
  const std::string f = "file " + Quoted(path);
  CheckAnswers({
      {"(previous line of it as string & \"/\" & next line of it) of lines starting with \"TAIL\" of " + f,
       "string: before/end"},
      {"size of " + f, "integer: " + std::to_string(at + static_cast<off_t>(tail.size()))},
  });
}

}  // namespace
