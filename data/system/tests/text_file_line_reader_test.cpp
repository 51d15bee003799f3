// Reading text files line by line: breaks of every kind, a last line without a break, lines
// longer than the reader's buffer, byte-order marks, encodings and failures.
#include "data/system/text_file_line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/system/tests/scratch_tree.h"
#include "platform/files/file_error.h"
#include "text/charset/icu_result.h"

namespace {

std::vector<std::string> ReadAll(TextFileLineReader& reader) {
  std::vector<std::string> lines;
  for (; reader.HasLine(); reader.Advance()) lines.push_back(reader.Line().ToStdString());
  return lines;
}

std::vector<std::string> LinesOf(const std::string& bytes, const char* encoding = "UTF-8") {
  ScratchTree tree;
  TextFileLineReader reader(FileLocation(tree.Write("f", bytes)), IANANamedTextEncoding(encoding));
  return ReadAll(reader);
}

using Lines = std::vector<std::string>;

}  // namespace

TEST(TextFileLineReader, CutsLinesAtEveryKindOfBreak) {
  struct Case {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"one", {"one"}},
      {"one\n", {"one"}},
      {"one\ntwo", {"one", "two"}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\rtwo\r", {"one", "two"}},
      {"a\n\nb\r\n\r\nc", {"a", "", "b", "", "c"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"\xEF\xBB\xBFwith mark\nnext", {"with mark", "next"}},
  };
  for (const Case& c : cases) EXPECT_EQ(LinesOf(c.bytes), c.lines) << c.bytes;
}

TEST(TextFileLineReader, LinesLongerThanTheBufferComeWhole) {
  // Breaks fall on and around the reader's chunk boundaries, a CR LF pair split by one.
  std::string first(4095, 'x'), second(10000, 'y'), third(3, 'z');
  Lines lines = LinesOf(first + "\r\n" + second + "\n" + third);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], first);
  EXPECT_EQ(lines[1], second);
  EXPECT_EQ(lines[2], third);
}

TEST(TextFileLineReader, ConvertsFromTheFileEncoding) {
  EXPECT_EQ(LinesOf("caf\xE9\nna\xEFve", "ISO-8859-1"), (Lines{"caf\xC3\xA9", "na\xC3\xAFve"}));
  // A UTF-8 mark makes the file UTF-8 whatever the encoding given.
  EXPECT_EQ(LinesOf("\xEF\xBB\xBF" "caf\xC3\xA9", "ISO-8859-1"), (Lines{"caf\xC3\xA9"}));
  EXPECT_EQ(LinesOf("\xE6\x97\xA5\xE6\x9C\xAC\n"), (Lines{"\xE6\x97\xA5\xE6\x9C\xAC"}));
}

TEST(TextFileLineReader, LineThatCannotBeConvertedRaises) {
  ScratchTree tree;
  TextFileLineReader reader(FileLocation(tree.Write("f", "good\nbad \xFF\nafter")), IANANamedTextEncoding("UTF-8"));
  ASSERT_TRUE(reader.HasLine());
  EXPECT_EQ(reader.Line().ToStdString(), "good");
  try {
    reader.Advance();
    FAIL() << "the bad line was delivered";
  } catch (const CharacterSetResult& failure) {
    // Checked in its own encoding, not converted: the ill-formed byte, the check's code.
    EXPECT_EQ(failure.Context(), "FileLineLoop::TranscodeHelper");
    EXPECT_EQ(failure.Code(), 10);
    EXPECT_EQ(failure.Offending(), "\\xff");
  }
  // The reader goes on after the bad line.
  reader.Advance();
  ASSERT_TRUE(reader.HasLine());
  EXPECT_EQ(reader.Line().ToStdString(), "after");
}

TEST(TextFileLineReader, MissingFileRaisesTheFileError) {
  ScratchTree tree;
  EXPECT_THROW(TextFileLineReader(FileLocation(tree.At("missing"))), FileIOError);
  MonitoredFileSource source;
  EXPECT_FALSE(source.IsOpen());
  EXPECT_THROW(source.Open(FileLocation(tree.At("missing"))), FileIOError);
}

TEST(TextFileLineReader, MonitoredSourceReadsInTheContentEncodingAndReopens) {
  ScratchTree tree;
  MonitoredFileSource source;
  source.Open(FileLocation(tree.Write("a", "first\nsecond\n")));
  EXPECT_EQ(ReadAll(source), (Lines{"first", "second"}));
  EXPECT_FALSE(source.IsOpen());
  source.Open(FileLocation(tree.Write("b", "other")));
  EXPECT_EQ(ReadAll(source), (Lines{"other"}));
}

namespace {

// The text in UTF-16 with its byte-order mark, in either byte order.
std::string Utf16(const std::u16string& text, bool bigEndian) {
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    bytes += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

}  // namespace

TEST(TextFileLineReader, Utf16FilesOfBothByteOrdersAreDecoded) {
  // A surrogate pair lands across the reader's first chunk boundary (4096 bytes: the mark and
  // 2046 units before it, then the pair's halves on either side).
  std::u16string padding(2046, u'x');
  std::u16string text = u"Q: caf\u00e9\r\n" + padding + u"\U0001F600 end\rlast";
  for (bool bigEndian : {false, true}) {
    Lines lines = LinesOf(Utf16(text, bigEndian), "ISO-8859-1");
    ASSERT_EQ(lines.size(), 3u) << bigEndian;
    EXPECT_EQ(lines[0], "Q: caf\xC3\xA9");
    EXPECT_EQ(lines[1].substr(lines[1].size() - 8), "\xF0\x9F\x98\x80 end");
    EXPECT_EQ(lines[1].size(), 2046u - 4u + 8u + 4u);
    EXPECT_EQ(lines[2], "last");
  }
}

// A line that does not decode fails alone: the line before it reads, and so would one after.
TEST(TextFileLineReader, BrokenUtf16LineFailsAndReadingGoesOn) {
  ScratchTree tree;
  // The first line fills more than the first chunk; the file ends in half a code unit.
  const std::string first(3000, 'x');
  const std::string bytes = Utf16(std::u16string(first.begin(), first.end()) + u"\nsecond", false) + "a";
  TextFileLineReader reader;
  reader.Open(FileLocation(tree.Write("f", bytes)), IANANamedTextEncoding("UTF-8"));
  ASSERT_TRUE(reader.HasLine());
  EXPECT_EQ(reader.Line().ToStdString(), first);
  EXPECT_THROW(reader.Advance(), CharacterSetResult);
  EXPECT_TRUE(reader.HasLine());
  reader.Advance();
  EXPECT_FALSE(reader.HasLine());
}
