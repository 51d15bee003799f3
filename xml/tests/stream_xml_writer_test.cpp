// StreamXMLWriter: exact layouts, name checks, escaping, and documents the reference parser
// accepts and the system's tokenizer reads back byte for byte.
#include "xml/stream_xml_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "xml/tests/well_formed.h"
#include "xml/xml_tree_parser_pl.h"

namespace {

// Appends the pair to the end of the list, so attributes are written in the order of the calls.
void Add(XMLAttributeList& list, UText name, UText value) {
  list.Append({CopiedUString<UTF8>(name), CopiedUString<UTF8>(value)});
}

// Joins the output, each EndOfLine as LF, with Begin and End marked when asked.
struct LineJoiner : LineReceiver {
  std::string text;
  int begins = 0, ends = 0;
  void Begin(StreamOffset) override { ++begins; }
  void ReceiveText(UText piece) override { text += piece.ToStdString(); }
  void EndOfLine(OffsetRange) override { text += "\n"; }
  void End(StreamOffset) override { ++ends; }
};

TEST(StreamXMLWriter, IndentedDocument) {
  LineJoiner out;
  StreamXMLWriter writer(out, 0);
  writer.StartDocument("r", "");
  writer.StartElement("c", StreamXMLWriter::NoAttributes());
  writer.WriteText("t");
  // Finish closes whatever is still open, here c and then r. The end tag of c stays on the line of
  // its text, while r, which holds a child element, gets a line of its own for its end tag.
  writer.Finish();
  EXPECT_EQ(out.text, "<?xml version=\"1.0\"?>\n<r>\n\t<c>t</c>\n</r>");
  EXPECT_EQ(out.begins, 1);
  EXPECT_EQ(out.ends, 1);
  EXPECT_TRUE(IsWellFormedByXmllint(out.text));
}

// After a comment the end tag follows directly; a comment of several lines gets line breaks
// of its own in every mode.
TEST(StreamXMLWriter, LayoutModesAttributesAndComments) {
  // Mode 0 breaks lines and indents by one tab per level, mode 1 breaks lines without tabs, and
  // mode 2 adds no layout at all. Even in mode 0 the comment and the text "tail" start at column
  // zero.
  struct Case {
    int mode;
    const char* expected;
  } cases[] = {
      {0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r a=\"x&quot;&amp;&lt;y\">\n\t<e></e>\n<!-- note -->"
          "\n\t<f>\n\t\t<g>1</g>\n\t\t<g>2</g>\n\t</f>\ntail\n<!-- \nline1\nline2\n --></r>"},
      {1, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r a=\"x&quot;&amp;&lt;y\">\n<e></e>\n<!-- note -->"
          "\n<f>\n<g>1</g>\n<g>2</g>\n</f>\ntail\n<!-- \nline1\nline2\n --></r>"},
      {2, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r a=\"x&quot;&amp;&lt;y\"><e></e><!-- note -->"
          "<f><g>1</g><g>2</g></f>tail<!-- \nline1\nline2\n --></r>"},
  };
  for (const Case& c : cases) {
    LineJoiner out;
    StreamXMLWriter writer(out, c.mode);
    XMLAttributeList attributes;
    Add(attributes, "a", "x\"&<y");
    // The encoding goes in by pointer and appears in the declaration; the two-argument call in
    // IndentedDocument yields a declaration with the version alone.
    UText encoding("UTF-8");
    writer.StartDocument("r", attributes, &encoding);
    writer.StartElement("e", StreamXMLWriter::NoAttributes());
    writer.EndElement();
    writer.WriteComment("note");
    writer.StartElement("f", StreamXMLWriter::NoAttributes());
    writer.StartElement("g", StreamXMLWriter::NoAttributes());
    writer.WriteText("1");
    writer.EndElement();
    writer.StartElement("g", StreamXMLWriter::NoAttributes());
    writer.WriteText("2");
    writer.EndElement();
    writer.EndElement();
    writer.WriteText("tail");
    writer.WriteComment("line1\nline2");
    writer.Finish();
    EXPECT_EQ(out.text, c.expected) << "mode " << c.mode;
    EXPECT_TRUE(IsWellFormedByXmllint(out.text)) << "mode " << c.mode;
  }
}

TEST(StreamXMLWriter, NameChecks) {
  // Refused are a leading digit, a space, the empty name, a leading hyphen and the two UTF-8 bytes
  // of an accented letter.
  for (const char* bad : {"1a", "a b", "", "-a", "\xc3\xa9"}) {
    LineJoiner out;
    StreamXMLWriter writer(out, 0);
    EXPECT_THROW(writer.StartElement(bad, StreamXMLWriter::NoAttributes()), InvalidXMLElementName) << bad;
    // The name is checked before anything is written, so a refused element leaves no half-written
    // tag behind.
    EXPECT_EQ(out.text, "") << bad;
  }
  EXPECT_TRUE(StreamXMLWriter::IsValidXMLName("a-b.c:d_e"));
  // The single byte 0xb7 passes inside a name, although by itself it is not a complete UTF-8
  // character.
  EXPECT_TRUE(StreamXMLWriter::IsValidXMLName("_x\xb7y"));
  EXPECT_TRUE(StreamXMLWriter::IsValidXMLName(":"));

  LineJoiner out;
  StreamXMLWriter writer(out, 0);
  XMLAttributeList attributes;
  Add(attributes, "ok", "1");
  // The valid attribute comes first on purpose: the output is still empty after the exception, so
  // all names are checked before the tag is begun.
  Add(attributes, "\xc3\xa9", "2");
  try {
    writer.StartElement("e", attributes);
    FAIL() << "no exception";
  } catch (const InvalidXMLAttributeName& e) {
    EXPECT_EQ(e.GetMessage().ToStdString(), "Unable to write XML element 'e' with invalid attribute name '\xc3\xa9'");
  }
  try {
    // Both the element name and an attribute name are bad here, and the element name is reported.
    // Its braces must reach the message unchanged.
    writer.StartElement("1a{s}", attributes);
    FAIL() << "no exception";
  } catch (const InvalidXMLElementName& e) {
    EXPECT_EQ(e.GetMessage().ToStdString(), "Unable to write XML element with invalid element name '1a{s}'");
  }
  EXPECT_EQ(out.text, "");
  // The same writer goes on after two refusals. The tag comes out without a tab, so the refused
  // elements were not counted as open.
  writer.SetCheckNames(false);
  writer.StartElement("a b", attributes);
  EXPECT_EQ(out.text, "\n<a b ok=\"1\" \xc3\xa9=\"2\">");
}

TEST(StreamXMLWriter, BytesAbove127BecomeReferencesAndReadBack) {
  LineJoiner out;
  StreamXMLWriter writer(out, 0);
  writer.StartDocument("r", "");
  // Each byte above 127 becomes a reference of its own: the letter 0xc3 0xa9 is written as
  // &#xc3;&#xa9;, and the tree parser turns each reference back into one byte.
  writer.WriteText("\xc3\xa9 & <x>");
  writer.Finish();
  EXPECT_EQ(out.text, "<?xml version=\"1.0\"?>\n<r>&#xc3;&#xa9; &amp; &lt;x&gt;</r>");
  EXPECT_TRUE(IsWellFormedByXmllint(out.text));
  XMLTreeParserPL parser;
  parser.ScanMarkup(UText(out.text));
  ASSERT_TRUE(parser.IsComplete());
  EXPECT_EQ(parser.Root()->Text().ToStdString(), "\xc3\xa9 & <x>");
}

TEST(StreamXMLWriter, EveryByteAbove127RoundTrips) {
  std::string all;
  // The counter is an int because an eight-bit type could not reach 256 and end the loop. The 128
  // bytes together are not valid UTF-8, so this also shows that text is handled byte by byte.
  for (int c = 128; c < 256; ++c) all.push_back(static_cast<char>(c));
  LineJoiner out;
  StreamXMLWriter writer(out, 2);
  writer.StartDocument("r", "");
  writer.WriteText(all);
  writer.Finish();
  XMLTreeParserPL parser;
  parser.ScanMarkup(UText(out.text));
  EXPECT_EQ(parser.Root()->Text().ToStdString(), all);
}

TEST(StreamXMLWriter, EndElementWithNothingOpenWritesNothing) {
  LineJoiner out;
  StreamXMLWriter writer(out, 0);
  // A surplus EndElement is harmless: it neither throws nor writes an end tag.
  writer.EndElement();
  EXPECT_EQ(out.text, "");
}

TEST(ListPL, NextPastTheEndRaises) {
  XMLAttributeList list;
  Add(list, "a", "1");
  Add(list, "b", "2");
  EXPECT_EQ(list.Count(), 2);
  // Rewind puts the cursor before the first item and returns the list, so calls can be chained.
  // Next returns the item and moves on; with two items the third call throws, and on a cleared
  // list the first one does.
  list.Rewind();
  EXPECT_EQ(list.Next().first.AsUText().ToStdString(), "a");
  EXPECT_EQ(list.Next().second.AsUText().ToStdString(), "2");
  try {
    list.Next();
    FAIL() << "no exception";
  } catch (const NoMoreItemsException& e) {
    EXPECT_STREQ(e.what(), "A ListPL iterator walked off the end of the list.");
  }
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_THROW(list.Rewind().Next(), NoMoreItemsException);
}

}  // namespace
