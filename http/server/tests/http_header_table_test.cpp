/*
 * Checks the table of HTTP headers, the parsers that fill it or hand headers on one by one, and
 * the readers of status line and Content-Length. The table keeps one entry for each name, compared
 * without ASCII case and held in order of first insertion, with a list of values; AllValues
 * flattens that into pairs for comparison. Header text goes either into a table or to a receiver,
 * here one that records the calls as a string.
 */
#include "http/server/http_header_table.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "data/numerals/numeral_errors.h"
#include "platform/exceptions/exception_pl.h"
#include "http/server/http_header_parser.h"
#include "http/server/http_status_line.h"

namespace {

std::string Str(UText text) { return text.ToStdString(); }

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs AllValues(const HTTPHeaderTable& table) {
  Pairs pairs;
  table.ForEachValue([&](UText name, UText value) { pairs.emplace_back(Str(name), Str(value)); });
  return pairs;
}

TEST(HTTPHeaderTable, NamesMatchWithoutAsciiCase) {
  HTTPHeaderTable table;
  table.Add(UText("Content-Type"), UText("text/plain"));
  table.Add(UText("content-type"), UText("text/html"));
  EXPECT_EQ(table.EntryCount(), 1u);
  EXPECT_EQ(AllValues(table), (Pairs{{"Content-Type", "text/plain"}, {"Content-Type", "text/html"}}));
  EXPECT_EQ(Str(table.FirstValue(UText("CONTENT-TYPE"))), "text/plain");
  // An absent name gives an empty text here but null from Find(), which can therefore tell a
  // missing header from an empty one.
  EXPECT_EQ(Str(table.FirstValue(UText("Content-Length"))), "");
  EXPECT_EQ(table.Find(UText("Content-Typ")), nullptr);
}

TEST(HTTPHeaderTable, NonAsciiCaseStaysDistinct) {
  HTTPHeaderTable table;
  table.Add(UText("X-\xC3\xA9t\xC3\xA9"), UText("lower"));   // X-été
  table.Add(UText("x-\xC3\x89T\xC3\x89"), UText("upper"));   // x-ÉTÉ
  table.Add(UText("X-\xC3\xA9T\xC3\xA9"), UText("same"));    // differs from the first in ASCII only
  // The first and third names differ in t and T alone and share an entry of two values. The bytes
  // C3 A9 and C3 89 are compared as they stand, which keeps the second name apart.
  EXPECT_EQ(table.EntryCount(), 2u);
  EXPECT_EQ(table.Find(UText("x-\xC3\xA9t\xC3\xA9"))->Size(), 2u);
  EXPECT_EQ(table.Find(UText("X-\xC3\x89t\xC3\x89"))->Size(), 1u);
}

TEST(HTTPHeaderTable, EmptyValuesAndNamesAreKept) {
  HTTPHeaderTable table;
  table.Add(UText("X-Empty"), UText(""));
  table.Add(UText(""), UText("nameless"));
  table.Add(UText(""), UText("again"));
  table.FindOrInsert(UText("X-None"));  // an entry without values
  EXPECT_EQ(table.EntryCount(), 3u);
  // ForEachValue reports values and not entries, so X-None is left out although it counts as the
  // third entry.
  EXPECT_EQ(AllValues(table), (Pairs{{"X-Empty", ""}, {"", "nameless"}, {"", "again"}}));
  EXPECT_TRUE(table.Contains(UText("x-none")));
  EXPECT_TRUE(table.Find(UText("X-None"))->IsEmpty());
}

TEST(HTTPHeaderTable, AssignFromReplacesAndKeeps) {
  HTTPHeaderTable source;
  source.Add(UText("X-A"), UText("1"));
  HTTPHeaderTable target;
  target.Add(UText("x-a"), UText("2"));
  target.Add(UText("x-a"), UText("2b"));
  target.Add(UText("X-B"), UText("3"));
  target.AssignFrom(source);
  // The values 2 and 2b give way to 1, but the entry keeps its own spelling x-a; X-B has no
  // counterpart in the source and stays. The self-assignment that follows must not drop values
  // before they are copied.
  EXPECT_EQ(AllValues(target), (Pairs{{"x-a", "1"}, {"X-B", "3"}}));
  target.AssignFrom(target);
  EXPECT_EQ(AllValues(target), (Pairs{{"x-a", "1"}, {"X-B", "3"}}));
}

TEST(HTTPHeaderTable, ManyNamesSurviveGrowth) {
  HTTPHeaderTable table;
  EXPECT_EQ(table.AccountedSize(), 0u);
  // Name i gets i % 3 + 1 values, so i = 5 holds 0, 1 and 2, and its last value equals i % 3.
  for (int i = 0; i < 2000; ++i)
    for (int j = 0; j <= i % 3; ++j) table.Add(UText("X-Header-" + std::to_string(i)), UText(std::to_string(j)));
  EXPECT_EQ(table.EntryCount(), 2000u);
  for (int i = 0; i < 2000; ++i) {
    const HTTPHeaderValues* values = table.Find(UText("x-HEADER-" + std::to_string(i)));
    ASSERT_NE(values, nullptr) << i;
    ASSERT_EQ(values->Size(), static_cast<std::uint32_t>(i % 3 + 1));
    EXPECT_EQ(Str((*values)[values->Size() - 1]), std::to_string(i % 3));
  }
  // Entries iterate in the order they were first inserted.
  EXPECT_EQ(Str(table.Entries().front().name.AsUText()), "X-Header-0");
  EXPECT_EQ(Str(table.Entries().back().name.AsUText()), "X-Header-1999");
  // The accounted size counts the text held, grows with every value, and stays far below
  // the limit.
  const std::uint64_t before = table.AccountedSize();
  table.Add(UText("X-Header-7"), UText("0123456789"));
  EXPECT_GE(table.AccountedSize(), before + 10);
  EXPECT_GT(table.AccountedSize(), 2000u * std::string("X-Header-0").size());
  EXPECT_LT(table.AccountedSize(), HTTPHeaderTable::kHeaderSizeLimit);
  EXPECT_NO_THROW(HTTPHeaderTable::CheckTextCapacity(1u << 20));
  // 0x100000000 is 2^32, one more than 32 bits can hold.
  EXPECT_THROW(HTTPHeaderTable::CheckTextCapacity(0x100000000ull), ExceptionPL);
}

TEST(HTTPHeaderTable, HashFoldsAsciiCaseOnly) {
  EXPECT_EQ(HTTPHeaderTable::HashName(UText("")), 0u);
  EXPECT_EQ(HTTPHeaderTable::HashName(UText("Host")), HTTPHeaderTable::HashName(UText("hOST")));
  // One step by hand: 0 ^ ('a' + 0x9e3779b9 + 0 + 0).
  EXPECT_EQ(HTTPHeaderTable::HashName(UText("A")), 0x61u + 0x9e3779b9u);
}

TEST(ParseHeaderBlock, OneAddPerHeaderLine) {
  HTTPHeaderTable table;
  // The parser lowers names, splits at the first colon, so h:52311 keeps its port, and joins
  // continuation lines with one blank in place of the break and the indent. CRLF, a lone LF and a
  // lone CR each end a line.
  ParseHeaderBlock(UText("Host: h:52311\r\n"
                         "X-Long: first\r\n"
                         "   second\r\n"
                         "\tthird\r\n"
                         "Accept: a\n"
                         "ACCEPT: b\r"
                         "X-Empty:\r\n"),
                   table);
  EXPECT_EQ(AllValues(table), (Pairs{{"host", "h:52311"},
                                     {"x-long", "first second third"},
                                     {"accept", "a"},
                                     {"accept", "b"},
                                     {"x-empty", ""}}));
}

// Collects what a request receiver is told, in order.
struct RecordingRequest : HTTPRequestReceiver {
  struct Value : DataReceiver {
    std::string* into;
    void Begin() override { *into += "["; }
    void Receive(UText bytes) override { into->append(bytes.begin, bytes.Length()); }
    void End() override { *into += "]"; }
  };
  std::string log;
  Value value;
  // The value receiver writes into this object's own log, so its brackets fall between the name
  // and the semicolon. A copy of the object would go on writing to the original's log.
  RecordingRequest() { value.into = &log; }
  DataReceiver& HeaderReceiver(UText name) override {
    log += Str(name) + "=";
    return value;
  }
  void EndOfHeader() override { log += ";"; }
};

TEST(ParseHeadersInto, DeliversEachHeaderToTheRequestReceiver) {
  RecordingRequest request;
  ParseHeadersInto(UText("A: 1\r\nB: two\r\n words\r\n"), request);
  EXPECT_EQ(request.log, "a=[1];b=[two words];");

  HTTPHeaderTable table;
  table.Add(UText("X-One"), UText("1"));
  table.Add(UText("X-Two"), UText("2"));
  table.Add(UText("x-one"), UText("3"));
  RecordingRequest fromTable;
  DeliverHeaderTable(table, fromTable);
  // Each value is delivered as a header of its own, grouped by entry: the 3 added last comes
  // before the 2. Names keep their stored spelling here, whereas the parser lowers them.
  EXPECT_EQ(fromTable.log, "X-One=[1];X-One=[3];X-Two=[2];");

  // The base receiver discards everything.
  HTTPRequestReceiver ignoring;
  EXPECT_NO_THROW(ParseHeadersInto(UText("A: 1\r\n"), ignoring));
}

TEST(StatusLine, StatusCodeAndReasonPhrase) {
  EXPECT_EQ(StatusCodeOf(UText("HTTP/1.1 206 x")), 206u);
  EXPECT_EQ(StatusCodeOf(UText("http/1.0\t \t404 Not Found\r\n")), 404u);
  EXPECT_EQ(Str(ReasonPhraseOf(UText("HTTP/1.1 206 Partial Content\r\nDate: x"))), "Partial Content");
  EXPECT_EQ(Str(ReasonPhraseOf(UText("HTTP/1.1 200\n"))), "");
  // Where StatusCodeOf throws on a text without the HTTP/ prefix, ReasonPhraseOf answers with an
  // empty text.
  EXPECT_EQ(Str(ReasonPhraseOf(UText("FTP/1 200 OK"))), "");
  for (const char* line : {"FTP/1", "HTTP", "HTTX/1.1 200 OK", ""})
    EXPECT_THROW(StatusCodeOf(UText(line)), NoHTTPStatusCode) << line;
  // Five bytes are long enough to hold the prefix; the code is then missing.
  EXPECT_THROW(StatusCodeOf(UText("HTTP/")), NotANumeral);
  EXPECT_THROW(StatusCodeOf(UText("HTTP/1.1 OK")), NotANumeral);
  EXPECT_THROW(StatusCodeOf(UText("HTTP/1.1 99999999999")), NumeralTooLarge);
}

TEST(StatusLine, LinesAndBreaks) {
  // CR LF and LF CR count as one break, but two equal characters as two: after a\r\r\nb the rest
  // is \r\nb. Without a break the whole text is the line and nothing comes after it.
  struct Case {
    const char* head;
    const char* line;
    const char* after;
  } cases[] = {
      {"a\r\nb", "a", "b"}, {"a\n\rb", "a", "b"}, {"a\rb", "a", "b"},   {"a\nb", "a", "b"},
      {"a\n\nb", "a", "\nb"}, {"a\r\r\nb", "a", "\r\nb"}, {"abc", "abc", ""}, {"\r\n", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(LineOf(UText(c.head))), c.line);
    EXPECT_EQ(Str(AfterLineBreak(UText(c.head))), c.after);
  }
}

TEST(StatusLine, ContentLength) {
  HTTPHeaderTable table;
  // A missing header raises the same exception as a malformed value, so a caller cannot tell them
  // apart by type.
  EXPECT_THROW(ContentLengthOf(table), NotANumeral);
  // This is 2^64 - 1, the largest value 64 bits hold, and it still passes; the value further down
  // fails for its trailing blank.
  table.Add(UText("content-length"), UText("18446744073709551615"));
  EXPECT_EQ(ContentLengthOf(table), 18446744073709551615ull);
  HTTPHeaderTable bad;
  bad.Add(UText("Content-Length"), UText("12 "));
  EXPECT_THROW(ContentLengthOf(bad), NotANumeral);
}

}  // namespace
