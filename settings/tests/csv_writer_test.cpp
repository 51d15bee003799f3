/*
 * Checks the CSV text that the writer produces: quoting, separators, line breaks and the byte
 * order mark. Each document goes through Begin, then NewLine and fields, then End, and the output
 * gathers in a string builder that the tests read afterwards. Begin(true) leaves out the byte
 * order mark, and End(true) leaves out the last line break. A final test has Python's parser read
 * the output, so the quoting is also judged by an independent reader.
 */
#include "settings/csv_writer.h"

#include <gtest/gtest.h>

#include <vector>

#include "settings/tests/settings_test_support.h"
#include "text/strings/ustring_builder.h"

namespace {

// The builder must stay declared before the writer: members are constructed in that order, and the
// writer is given the builder's receiver.
class Document {
 public:
  Document() : writer(builder.AsReceiver()) {}
  std::string Text() { return builder.Text().AsUText().ToStdString(); }

  UStringBuilder<UTF8> builder;
  CSVWriter writer;
};

std::string Line(const std::vector<std::string>& fields) {
  Document d;
  d.writer.Begin(true);
  // The first NewLine of a document writes no break, which is why a single field comes out as bare
  // text.
  d.writer.NewLine();
  for (const std::string& f : fields) d.writer.WriteTextField(UText(f));
  d.writer.End(true);
  return d.Text();
}

}  // namespace

TEST(CSVWriter, QuotesOnlyTheFieldsThatNeedIt) {
  struct Case {
    std::string field;
    std::string written;
  } cases[] = {
      {"a", "a"},
      {"b c", "b c"},
      {"\"x\"", "\"\"\"x\"\"\""},
      {"", ""},
      {" lead", "\" lead\""},
      {"trail\t", "\"trail\t\""},
      {"\tboth ", "\"\tboth \""},
      {"a,b", "\"a,b\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {"in\"side", "\"in\"\"side\""},
  };
  for (const Case& c : cases) EXPECT_EQ(Line({c.field}), c.written) << c.field;
  // Inner quotes are doubled and the field is then wrapped, so "x" gets three quotes on either
  // side.
  EXPECT_EQ(Line({"a", "b c", "\"x\""}), "a,b c,\"\"\"x\"\"\"");
  EXPECT_EQ(Line({"", "", ""}), ",,");
}

TEST(CSVWriter, SeparatorsLineBreaksAndTheByteOrderMark) {
  Document d;
  d.writer.Begin(false);
  d.writer.BeginField();  // no line started: no comma before the first field
  d.writer.WriteText(UText("x"));
  d.writer.WriteInteger(-42);
  d.writer.NewLine();
  d.writer.NewLine();  // an empty line
  // A resolution of 0.001 fixes three decimals, so 1.5 becomes 1.500.
  d.writer.WriteFloatWithResolution(1.5L, 0.001L);
  d.writer.WriteFloat(0.25L);
  // The lines are joined by CR LF inside one field, which then needs quotes; a single line has no
  // break and stays bare.
  d.writer.WriteLinesField({"one", "two"});
  d.writer.WriteLinesField({"single"});
  d.writer.End(false);
  EXPECT_EQ(d.Text(), "\xEF\xBB\xBFx,-42\r\n\r\n1.500,0.25,\"one\r\ntwo\",single\r\n");

  // With no line started, End(false) has nothing to terminate and adds no break.
  Document empty;
  empty.writer.Begin(true);
  empty.writer.End(false);
  EXPECT_EQ(empty.Text(), "");
}

// Python's csv module reads back every field as written, over a table of awkward texts.
TEST(CSVWriter, PythonsCsvReadsTheFieldsBack) {
  const std::vector<std::vector<std::string>> rows = {
      {"plain", "with blank", " leading", "trailing ", "\ttab"},
      {"comma,inside", "quote\"inside", "\"", "\"\"", ""},
      {"line\nbreak", "crlf\r\ninside", "ünïcødé", "a\"b,c\nd"},
  };
  Document d;
  d.writer.Begin(true);
  for (const auto& row : rows) {
    d.writer.NewLine();
    for (const std::string& field : row) d.writer.WriteTextField(UText(field));
  }
  d.writer.End(false);
  const std::string parsed = TestPeer::RunWithInputFile(
      "python3 -c \"import csv,sys,json\n"
      "print(json.dumps(list(csv.reader(open(sys.argv[1],newline='',encoding='utf-8'))),ensure_ascii=False))\" "
      "\"$IN\"",
      d.Text());
  std::string expected = "[";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    expected += r ? ", [" : "[";
    for (std::size_t f = 0; f < rows[r].size(); ++f) {
      if (f) expected += ", ";
      expected += "\"";
      for (const char c : rows[r][f]) {
        // Only these four characters are escaped as JSON does it; a row with a backslash or
        // another control character would need a further case here.
        if (c == '"')
          expected += "\\\"";
        else if (c == '\n')
          expected += "\\n";
        else if (c == '\r')
          expected += "\\r";
        else if (c == '\t')
          expected += "\\t";
        else
          expected += c;
      }
      expected += "\"";
    }
    expected += "]";
  }
  expected += "]\n";
  EXPECT_EQ(parsed, expected);
}
