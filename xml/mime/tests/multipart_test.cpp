/*
 * Checks reading and writing of multipart bodies against each other and against fixed texts. On
 * the way in, bytes are cut into lines and go to MultipartSplitter, which passes the lines between
 * boundary lines on as parts; the signature classes sit behind it and sort the parts by position.
 * On the way out, Write drives a MultipartWriter through its call order and joins its lines with
 * CR LF. The round trip test feeds written bodies back into the splitter with the writer's own
 * generated boundary.
 */
#include <gtest/gtest.h>

#include <set>

#include "data/streams/data_feeding.h"
#include "xml/mime/multipart_splitter.h"
#include "xml/mime/multipart_writer.h"
#include "xml/mime/tests/mime_test_support.h"

namespace {

using mimetest::LineLog;
using mimetest::PartTexts;
using mimetest::PushLines;

// Each part's lines come back joined with "\n". The break before a boundary line belongs to the
// boundary, so "x\n--b" gives "x" and not "x\n".
std::vector<std::string> Split(const std::string& body, const char* boundary, std::size_t piece = 0) {
  PartTexts parts;
  MultipartSplitter splitter(parts, boundary);
  PushLines(splitter, body, piece);
  return parts.parts;
}

TEST(MultipartSplitter, PartsWithoutPreambleAndEpilogue) {
  const std::string body = "preamble\n--b\nx\n--b\ny\n--b--\nepilogue\n--b\nz\n";
  // Small pieces cut the boundary lines in the middle, and 0 pushes the body at once. What follows
  // --b-- is dropped, even the later --b line with z.
  for (std::size_t piece : {0, 1, 2, 3, 5}) {
    EXPECT_EQ(Split(body, "b", piece), (std::vector<std::string>{"x", "y"})) << piece;
  }
}

TEST(MultipartSplitter, OffsetsOfParts) {
  PartTexts parts;
  MultipartSplitter splitter(parts, "b");
  PushLines(splitter, "--b\r\nx\r\n--b\r\n\r\n--b--\r\n");
  EXPECT_EQ(parts.parts, (std::vector<std::string>{"x", ""}));
  // The first boundary line takes bytes 0 to 4, so x starts at 5 and ends at 6, where its CR
  // stands. The second takes 8 to 12, and the empty part starts and ends at 13.
  EXPECT_EQ(parts.starts, (std::vector<StreamOffset>{5, 13}));
  // A part ends where the line break before the next boundary line starts.
  EXPECT_EQ(parts.ends, (std::vector<StreamOffset>{6, 13}));
}

TEST(MultipartSplitter, BoundaryLineRules) {
  struct Case {
    const char* body;
    std::vector<std::string> parts;
  } cases[] = {
      // Text after the boundary on its line is ignored, also after the closing "--".
      {"--bc\nx\n--b-- trailing\ny\n", {"x"}},
      {"--b\n-x\n--b--\n", {"-x"}},
      // A line that starts like the delimiter and then differs is content, matched bytes too.
      {"--ab\n--a\nq\n--ab--\n", {"--a\nq"}},
      {"--ab\nline\n--a\n--ab--\n", {"line\n--a"}},
      // No closing boundary: the last part ends at the end, with its line break.
      {"--b\nx\ny\n", {"x\ny\n"}},
      // The stream ends on a boundary line without a break: a last, empty part.
      {"--b\nx\n--b", {"x", ""}},
      {"--b\nx\n--b--", {"x"}},
      // No boundary at all: nothing.
      {"just\ntext\n", {}},
      // Case matters.
      {"--B\nx\n--b\ny\n--b--\n", {"y"}},
  };
  for (const Case& c : cases) {
    // The boundary follows from how the body starts: the "--ab" cases use "ab", the others "b".
    // The longer one allows a partial match such as "--a", whose bytes must be given back as
    // content.
    const char* boundary = std::string_view(c.body).starts_with("--ab") ? "ab" : "b";
    for (std::size_t piece : {0, 1, 2}) EXPECT_EQ(Split(c.body, boundary, piece), c.parts) << c.body << " / " << piece;
  }
}

TEST(MultipartSplitter, LongBoundaryIsCut) {
  const std::string boundary(78, 'k');
  // "--" and 78 bytes fill the 80 bytes; the closing "--" no longer fits.
  const std::string body = "--" + boundary + "\nx\n--" + boundary + "--\ny\n";
  // The closing line is therefore read as one more boundary line with ignored text after it. It
  // opens a second part, and since no closing line follows, y keeps its line break.
  EXPECT_EQ(Split(body, boundary.c_str()), (std::vector<std::string>{"x", "y\n"}));
}

TEST(SignatureRemover, PassesOnlyTheFirstPart) {
  PartTexts content;
  SignatureRemover remover(content);
  // The remover stands between the splitter and the content, so it sees the parts already
  // separated and drops the signature by its position.
  MultipartSplitter splitter(remover, "s");
  PushLines(splitter, "--s\nsigned\n--s\nsignature\n--s--\n");
  EXPECT_EQ(content.parts, (std::vector<std::string>{"signed"}));
}

TEST(SignatureSplitter, SignedBytesUseCRLFWithoutTheFinalBreak) {
  PartTexts content, signature;
  std::string signedBytes;
  StringReceiver signedData(signedBytes);
  SignatureSplitter separator(content, signedData, signature);
  MultipartSplitter splitter(separator, "s");
  PushLines(splitter, "--s\nContent-Type: text/plain\n\nhello\n--s\nsig\n--s--\n");
  // The input has bare LF, but the signed bytes get CR LF, the form a MIME signature is computed
  // over. The break before the second --s belongs to the boundary and is not signed.
  EXPECT_EQ(signedBytes, "Content-Type: text/plain\r\n\r\nhello");
  EXPECT_EQ(content.parts, (std::vector<std::string>{"Content-Type: text/plain\n\nhello"}));
  EXPECT_EQ(signature.parts, (std::vector<std::string>{"sig"}));
}

// Writes parts (each a list of lines; a trailing "" gives the part a final line break).
std::string Write(MultipartWriter& writer, const std::vector<std::vector<std::string>>& parts) {
  std::string out;
  class Joiner : public LineReceiver {
   public:
    explicit Joiner(std::string& out) : out_(out) {}
    void Begin(StreamOffset) override {}
    void ReceiveText(UText piece) override { out_.append(piece.begin, piece.Length()); }
    void EndOfLine(OffsetRange) override { out_ += "\r\n"; }
    void End(StreamOffset) override {}

   private:
    std::string& out_;
  } joiner(out);
  // The joiner lives only during this call, so every Write sets the output anew before Begin.
  writer.SetOutput(joiner);
  writer.Begin(0);
  for (const auto& lines : parts) {
    // Each part is a full Begin to End run on the receiver the writer gives out, followed by
    // EndOfPart before the next part is asked for.
    LineReceiver& part = writer.PartReceiver(0);
    part.Begin(0);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // Breaks go between the lines, not after the last one: {"a", ""} sends a and one break,
      // {"a"} sends no break.
      if (i > 0) part.EndOfLine({0, 0});
      if (!lines[i].empty()) part.ReceiveText(lines[i]);
    }
    part.End(0);
    writer.EndOfPart(0);
  }
  writer.End(0);
  return out;
}

TEST(MultipartWriter, LayoutOfAWrittenBody) {
  MultipartWriter writer;
  writer.SetBoundary("B");
  // The writer puts its own break before each boundary line. Part one ends with a break already,
  // so two stand before the second --B; b has none and gets just the writer's.
  EXPECT_EQ(Write(writer, {{"a", ""}, {"b"}}), "\r\n--B\r\na\r\n\r\n--B\r\nb\r\n--B--\r\n");
}

TEST(MultipartWriter, WrittenBodySplitsBackUnchanged) {
  // Parts that are easily damaged: no final break, leading empty lines, lines starting with
  // dashes, and an empty part.
  const std::vector<std::vector<std::string>> parts = {
      {"Content-Type: text/plain", "", "first", ""},
      {"no final break"},
      {"", "", "--not the boundary", "-- also not", ""},
      {""},
  };
  for (int round = 0; round < 20; ++round) {
    // A new writer in each round means a newly generated boundary, so the round trip is tried with
    // twenty of them.
    MultipartWriter writer;
    const std::string body = Write(writer, parts);
    const std::string boundary = writer.Boundary().ToStdString();
    std::vector<std::string> expected;
    for (const auto& lines : parts) {
      std::string joined;
      for (std::size_t i = 0; i < lines.size(); ++i) joined += (i ? "\n" : "") + lines[i];
      expected.push_back(joined);
    }
    EXPECT_EQ(Split(body, boundary.c_str()), expected) << boundary;
  }
}

TEST(MultipartWriter, GeneratedBoundaries) {
  // Neither the space nor "-" is in this set, although SetBoundary takes both, as the tests below
  // show.
  const std::string alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ'()+_,./:=?";
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    MultipartWriter writer;
    const std::string b = writer.Boundary().ToStdString();
    EXPECT_EQ(b.size(), 32u);
    EXPECT_EQ(b.find_first_not_of(alphabet), std::string::npos) << b;
    seen.insert(b);
  }
  EXPECT_EQ(seen.size(), 50u);
  MultipartWriter writer;
  writer.MakeBoundary("prefix", true);
  // The prefix, one space and the 32 generated characters: 6 + 1 + 32 = 39.
  EXPECT_EQ(writer.Boundary().Length(), 6u + 1 + 32);
  EXPECT_TRUE(writer.Boundary().View().starts_with("prefix "));
  // 80 + 1 + 32 = 113 characters do not fit, and the prefix is refused instead of being cut.
  EXPECT_THROW(writer.MakeBoundary(std::string(80, 'p'), true), DataOverflow);
}

TEST(MultipartWriter, BoundaryChecks) {
  MultipartWriter writer;
  EXPECT_NO_THROW(writer.SetBoundary(std::string(70, 'x')));
  // 70 characters is the longest boundary accepted. A space is refused just at the end, and the
  // length given with the last string keeps its NUL byte from ending it early.
  for (const std::string& bad : {std::string(71, 'x'), std::string(), std::string("trailing "), std::string("bang!"),
                                std::string("quote\""), std::string("nul\0x", 5)})
    EXPECT_THROW(writer.SetBoundary(bad), BadMultipartBoundary) << bad;
}

TEST(MultipartWriter, BoundaryParameterIsQuotedWhenNeeded) {
  MultipartWriter writer;
  writer.SetBoundary("simple-Boundary_1.x+y");
  EXPECT_EQ(writer.BoundaryParameter(), "boundary=simple-Boundary_1.x+y");
  writer.SetBoundary("has space");
  EXPECT_EQ(writer.BoundaryParameter(), "boundary=\"has space\"");
  // The characters =, ?, / and : are special in a MIME parameter and need quotes just as a space
  // does; the dash, underscore, dot and plus above do not.
  writer.SetBoundary("a=b?c/d:e");
  EXPECT_EQ(writer.BoundaryParameter(), "boundary=\"a=b?c/d:e\"");
}

TEST(MultipartWriter, PartContentThatWouldBreakTheBody) {
  // "--Bmore" is refused as well, because a splitter ignores text after the boundary and would end
  // the part there.
  for (const char* line : {"--B", "--B--", "--Bmore"}) {
    MultipartWriter writer;
    writer.SetBoundary("B");
    EXPECT_THROW(Write(writer, {{"ok", line, "x"}}), PartContainsPartBoundary) << line;
    // After the refusal the writer has a different boundary, so the same part can be written again
    // without the clash.
    EXPECT_NE(writer.Boundary().View(), "B");
  }
  MultipartWriter writer;
  writer.SetBoundary("B");
  // Breaks must arrive as EndOfLine calls. One inside a text piece could hide the start of a
  // boundary line from the check, and a lone CR counts as a break too.
  EXPECT_THROW(Write(writer, {{"a\nb"}}), LineContainsLineBreak);
  EXPECT_THROW(Write(writer, {{"a\rb"}}), LineContainsLineBreak);
}

}  // namespace
