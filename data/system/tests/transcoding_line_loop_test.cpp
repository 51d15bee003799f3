// The transcoding line loop on real files: break kinds, pieces of long lines, byte-order
// marks with a start offset, strict and lenient conversion, and a file that shrinks.
#include "data/system/transcoding_line_loop.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "data/system/tests/scratch_tree.h"
#include "text/charset/icu_result.h"
#include "text/charset/text_encoding.h"
#include "platform/files/computer_files.h"

namespace {

struct Line {
  std::string text;
  std::string lineBreak;
  bool operator==(const Line&) const = default;
};

class LoopTest : public testing::Test {
 protected:
  // Every line the loop delivers until its end, in raw bytes.
  std::vector<Line> Lines(const std::string& bytes, std::size_t bufferSize = 16, std::uint64_t start = 0,
                          const char* encoding = "UTF-8", std::size_t pieceLength = 0) {
    ComputerFiles::Open(FileLocation(tree.Write("f", bytes)), path);
    buffer.assign(bufferSize, '\0');
    TranscodingLineLoop loop(MutableUText(buffer.data(), buffer.size()), path, start, IANANamedTextEncoding(encoding),
                             false, pieceLength);
    std::vector<Line> lines;
    for (; !loop.AtEnd(); loop.NextLine())
      lines.push_back({loop.Line().ToStdString(), loop.Break().ToStdString()});
    return lines;
  }
  ScratchTree tree;
  UnixPlatform::FileReadingPath path;
  std::string buffer;
};

TEST_F(LoopTest, BreaksOfEveryKind) {
  EXPECT_EQ(Lines("a\nb\r\nc\rd\n\re"),
            (std::vector<Line>{{"a", "\n"}, {"b", "\r\n"}, {"c", "\r"}, {"d", "\n\r"}, {"e", ""}}));
  EXPECT_EQ(Lines("a\r\rb\n"), (std::vector<Line>{{"a", "\r"}, {"", "\r"}, {"b", "\n"}}));
  EXPECT_TRUE(Lines("").empty());
}

TEST_F(LoopTest, LongLinesComeInPiecesAndBreaksSplitByARefillStayWhole) {
  EXPECT_EQ(Lines(std::string(20, 'x') + "\r\nz", 8),
            (std::vector<Line>{{"xxxxxxxx", ""}, {"xxxxxxxx", ""}, {"xxxx", "\r\n"}, {"z", ""}}));
  // The CR is the window's last byte; its LF comes with the refill.
  EXPECT_EQ(Lines("abcdef\r\nxy", 8), (std::vector<Line>{{"abcdef", "\r\n"}, {"xy", ""}}));
  // A UTF-8 character the window would cut moves whole into the next piece.
  EXPECT_EQ(Lines("abcdefg\xC3\xA9", 8), (std::vector<Line>{{"abcdefg", ""}, {"\xC3\xA9", ""}}));
}

// A buffer larger than the piece reads in fewer calls and delivers the same pieces: lines
// around the piece length and the buffer's size, breaks of every kind split by refills, and
// multi-byte characters where a piece ends.
TEST_F(LoopTest, PiecesDoNotDependOnTheBufferSize) {
  const char* breaks[] = {"\n", "\r\n", "\r", "\n\r", "\r\r", ""};
  std::string text;
  for (int i = 0; text.size() < 300000; ++i) {
    const std::size_t length = i % 7 == 0 ? 2040 + i % 17 : i % 11 == 0 ? 4090 + i % 13 : static_cast<std::size_t>(i * 37 % 150);
    for (std::size_t j = 0; j < length; ++j) text += (i + j) % 97 == 0 ? "\xC3\xA9" : std::string(1, static_cast<char>('a' + j % 26));
    text += breaks[i % 6];
  }
  for (const char* encoding : {"UTF-8", "ISO-8859-1"}) {
    const std::vector<Line> small = Lines(text, 64, 0, encoding);
    for (std::size_t bufferSize : {std::size_t{65}, std::size_t{1000}, std::size_t{65536}})
      EXPECT_EQ(Lines(text, bufferSize, 0, encoding, 64), small) << encoding << " " << bufferSize;
    EXPECT_EQ(Lines(text, 65536, 3, encoding, 2048), Lines(text, 2048, 3, encoding)) << encoding;
  }
}

TEST_F(LoopTest, ByteOrderMarkChoosesTheEncodingAndShiftsTheStart) {
  const std::string utf16 = std::string("\xFF\xFE" "a\0\n\0b\0", 8);
  const std::vector<Line> lines = Lines(utf16, 16, 0, "ISO-8859-1");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], (Line{std::string("a\0", 2), std::string("\n\0", 2)}));
  // Offset 4 counts from after the mark: the second line.
  const std::vector<Line> rest = Lines(utf16, 16, 4, "ISO-8859-1");
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].text, std::string("b\0", 2));
}

// The mark is read with the first fill from the front: what follows it comes out as from a
// file without it, whether the buffer holds the whole file or must be refilled.
TEST_F(LoopTest, AMarkReadWithTheFirstFillLeavesTheSameLines) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += std::string(static_cast<std::size_t>(i % 9), static_cast<char>('a' + i % 26)) + "\r\n";
  for (std::size_t bufferSize : {std::size_t{4}, std::size_t{5}, std::size_t{16}, std::size_t{4096}})
    EXPECT_EQ(Lines("\xEF\xBB\xBF" + text, bufferSize), Lines(text, bufferSize)) << bufferSize;
  EXPECT_TRUE(Lines("\xEF\xBB\xBF").empty());
  // Shorter than a mark: ordinary text.
  EXPECT_EQ(Lines("\xEF\xBB", 16, 0, "ISO-8859-1"), (std::vector<Line>{{"\xEF\xBB", ""}}));
}

TEST_F(LoopTest, StrictConversionRaisesLenientSubstitutes) {
  ComputerFiles::Open(FileLocation(tree.Write("bad", "ok\xFF\n")), path);
  char window[16];
  TranscodingLineLoop strict(MutableUText(window, sizeof window), path, 0, IANANamedTextEncoding("UTF-8"), false);
  try {
    TranscodeLine(strict, IANANamedTextEncoding("UTF-16LE"), strict.Line());
    FAIL() << "converted";
  } catch (const CharacterSetResult& failure) {
    EXPECT_EQ(failure.Context(), "FileLineLoop::TranscodeHelper");
  }
  TranscodingLineLoop lenient(MutableUText(window, sizeof window), path, 0, IANANamedTextEncoding("ISO-8859-1"), true);
  EXPECT_EQ(TranscodeLine(lenient, IANANamedTextEncoding("UTF-8"), lenient.Line()), "ok\xC3\xBF");
}

// A lenient line is never lost nor delivered as bytes that are not UTF-8: malformed bytes
// become the replacement character, in UTF-8 under any of its names as in other encodings.
TEST_F(LoopTest, LenientLinesSubstituteMalformedBytes) {
  const std::string replacement = "\xEF\xBF\xBD";
  const struct {
    const char* encoding;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"UTF-8", "a\xFF" "b", "a" + replacement + "b"},
      {"utf_8", "a\xFF" "b", "a" + replacement + "b"},
      {"unicode-1-1-utf-8", "a\xC3", "a" + replacement},
      {"UTF-8", "h\xC3\xA9", "h\xC3\xA9"},
      {"Shift_JIS", "a\x81 b\x93\xFA", "a" + replacement + " b\xE6\x97\xA5"},
  };
  char window[16];
  for (const auto& c : cases) {
    ComputerFiles::Open(FileLocation(tree.Write("bad", c.bytes + "\n")), path);
    TranscodingLineLoop lenient(MutableUText(window, sizeof window), path, 0, IANANamedTextEncoding(c.encoding), true);
    std::string storage;
    EXPECT_EQ(TranscodeLineToUTF8(lenient, lenient.Line(), storage).ToStdString(), c.text) << c.encoding;
    EXPECT_EQ(TranscodeLine(lenient, IANANamedTextEncoding("UTF-8"), lenient.Line()), c.text) << c.encoding;
  }
}

// UTF-16LE text: each ASCII byte of `ascii` as one unit.
std::string Utf16(const std::string& ascii) {
  std::string units;
  for (char c : ascii) units += std::string{c, '\0'};
  return units;
}

// A piece of a long line ends at its last whole character, read forward from the piece's
// start: a bad unit earlier in the piece stays in it, a surrogate pair cut by the window's end
// moves whole into the next piece.
TEST_F(LoopTest, MultiByteLongLinesAreCutAtTheLastWholeCharacterBeforeTheWindowsEnd) {
  const std::string lowAlone("\x00\xDC", 2), pair("\x3D\xD8\x00\xDE", 4);
  const struct {
    const char* what;
    std::string file;
    std::vector<Line> lines;
  } cases[] = {
      {"unpaired unit early in the piece", Utf16("ab") + lowAlone + Utf16("cdefghijk\n"),
       {{Utf16("ab") + lowAlone + Utf16("cdefg"), ""}, {Utf16("hijk"), Utf16("\n")}}},
      {"pair across the window's end", Utf16("abcdefg") + pair + Utf16("xy"),
       {{Utf16("abcdefg"), ""}, {pair + Utf16("xy"), ""}}},
      {"pair ending the window", Utf16("abcdef") + pair + Utf16("xy"), {{Utf16("abcdef") + pair, ""}, {Utf16("xy"), ""}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Lines(c.file, 64, 0, "UTF-16LE", 16), c.lines) << c.what;
  }
  // A window with no whole character is not text in the encoding at all.
  EXPECT_THROW(Lines(std::string(40, '\xDC'), 64, 0, "UTF-16LE", 16), ExpectedFileEncodingMismatch);
}

// In the double-byte encodings a trail byte may also be a lead byte, so a trail byte and the
// lead byte the window cuts off can look like one character. Lines longer than several pieces,
// with one or two ASCII bytes first and ASCII between the characters so that the window ends at
// every kind of place, come in pieces that each convert on their own and join to the line.
TEST_F(LoopTest, DoubleByteLongLinesComeInPiecesOfWholeCharacters) {
  const struct {
    const char* encoding;
    const char* text;  // UTF-8, repeated to make the long line
  } cases[] = {
      {"GBK", "中x文字許"},
      {"EUC-JP", "日本x語ｱ表"},  // the half-width kana is led by 0x8E
      {"Big5", "中許x文功"},      // the trail bytes 0xA4, which also leads, and 0x5C
      {"EUC-KR", "한x글자"},
      {"Shift_JIS", "表日x本能"},  // the trail bytes 0x5C and 0xFA, which also leads
  };
  for (const auto& c : cases) {
    TextEncoding encoding(c.encoding, InvalidCharacterAction::Stop);
    std::string utf8;
    for (int i = 0; i < 12; ++i) utf8 += c.text;
    ByteString encoded;
    ASSERT_TRUE(encoding.FromUTF8(UText(utf8), encoded).IsSuccess()) << c.encoding;
    const std::string run = encoded.AsUText().ToStdString();
    for (const std::string ascii : {"a", "ab"}) {
      const std::vector<Line> lines = Lines(ascii + run + "\nend", 64, 0, c.encoding, 16);
      ASSERT_GE(lines.size(), 4u) << c.encoding << " " << ascii;
      std::string joined, joinedUTF8;
      std::size_t at = 0;
      for (; at + 1 < lines.size() && lines[at].lineBreak.empty(); ++at) {
        EXPECT_LE(lines[at].text.size(), 16u);
        UTF8String piece;
        EXPECT_TRUE(encoding.ToUTF8(UText(lines[at].text), piece).IsSuccess())
            << c.encoding << " " << ascii << " piece " << at;
        joined += lines[at].text;
        joinedUTF8 += piece.AsUText().ToStdString();
      }
      ASSERT_EQ(lines[at].lineBreak, "\n") << c.encoding << " " << ascii;
      joined += lines[at].text;
      UTF8String last;
      EXPECT_TRUE(encoding.ToUTF8(UText(lines[at].text), last).IsSuccess()) << c.encoding << " " << ascii;
      joinedUTF8 += last.AsUText().ToStdString();
      EXPECT_EQ(joined, ascii + run) << c.encoding << " " << ascii;
      EXPECT_EQ(joinedUTF8, ascii + utf8) << c.encoding << " " << ascii;
      EXPECT_EQ(lines.back(), (Line{"end", ""})) << c.encoding << " " << ascii;
    }
  }
}

// In the encodings whose reading depends on what came before, a piece after the first of a
// long line starts in the middle of a run of characters that an escape sequence or shift began
// before it: the pieces read on from where the one before ended, and join to the line's own
// text, strict or lenient, with the lines after it read from the initial state again; a loop
// started at a piece reads it in the state the pieces before it leave.
TEST_F(LoopTest, StatefulLongLinesReadOnFromPieceToPiece) {
  const struct {
    const char* encoding;
    const char* text;  // UTF-8, repeated to make the long line
  } cases[] = {
      {"ISO-2022-JP", "日本語表"},
      {"ISO-2022-JP", "日本x語"},  // back to ASCII between the runs
      {"HZ-GB-2312", "中文字"},
      {"UTF-7", "日本語x"},
  };
  for (const auto& c : cases) {
    TextEncoding encoding(c.encoding, InvalidCharacterAction::Stop);
    std::string utf8;
    for (int i = 0; i < 40; ++i) utf8 += c.text;
    for (const std::string ascii : {"a", "ab"}) {
      const std::string line = ascii + utf8 + "tail";
      ByteString encoded;
      ASSERT_TRUE(encoding.FromUTF8(UText(line), encoded).IsSuccess()) << c.encoding;
      ComputerFiles::Open(FileLocation(tree.Write("f", encoded.AsUText().ToStdString() + "\nnext\n")), path);
      for (const bool lenient : {false, true}) {
        SCOPED_TRACE(std::string(c.encoding) + " " + ascii + (lenient ? " lenient" : " strict"));
        buffer.assign(256, '\0');
        TranscodingLineLoop loop(MutableUText(buffer.data(), buffer.size()), path, 0, IANANamedTextEncoding(c.encoding),
                                 lenient, 32);
        std::string joined, storage, second;
        std::size_t pieces = 0;
        std::uint64_t firstLength = 0;
        for (; !loop.AtEnd() && !loop.HasBreak(); loop.NextLine(), ++pieces) {
          const std::string piece = TranscodeLineToUTF8(loop, loop.Line(), storage).ToStdString();
          if (pieces == 0) firstLength = loop.CurrentLineLength();
          if (pieces == 1) second = piece;
          joined += piece;
        }
        ASSERT_FALSE(loop.AtEnd());
        joined += TranscodeLineToUTF8(loop, loop.Line(), storage).ToStdString();
        EXPECT_GE(pieces, 4u);
        EXPECT_EQ(joined, line);
        loop.NextLine();
        EXPECT_EQ(TranscodeLineToUTF8(loop, loop.Line(), storage).ToStdString(), "next");
        // A loop started where the second piece starts reads it as the walk from the front did.
        std::string other(256, '\0');
        TranscodingLineLoop again(MutableUText(other.data(), other.size()), path, firstLength,
                                  IANANamedTextEncoding(c.encoding), lenient, 32);
        EXPECT_EQ(TranscodeLineToUTF8(again, again.Line(), storage).ToStdString(), second);
      }
    }
  }
}

TEST_F(LoopTest, AFileThatShrinksEndsWhereItsBytesEnd) {
  const std::string file = tree.Write("shrinks", std::string(40, 'a') + "\n" + std::string(40, 'b') + "\n");
  ComputerFiles::Open(FileLocation(file), path);
  char window[16];
  TranscodingLineLoop loop(MutableUText(window, sizeof window), path, 0, IANANamedTextEncoding("UTF-8"), false);
  ASSERT_EQ(::truncate(file.c_str(), 20), 0);
  std::size_t bytes = loop.CurrentLineLength();
  for (loop.NextLine(); !loop.AtEnd(); loop.NextLine()) bytes += loop.CurrentLineLength();
  EXPECT_EQ(bytes, 20u);
}

}  // namespace
