// XMLWriter and its content writing: the protocol's exact bytes, escaping, CDATA choice,
// documents the reference parser accepts, and documents that parse back to the same tree.
#include "xml/xml_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "text/strings/ustring_builder.h"
#include "xml/tests/well_formed.h"
#include "xml/xml_document_parser.h"
#include "xml/xml_name.h"

namespace {

// Counts starts and ends separately from the text, so a test can tell that the output was begun
// and ended exactly once.
struct Collector : UTextReceiver<UTF8> {
  std::string text;
  int begins = 0, ends = 0;
  void Begin(const UTF8&) override { ++begins; }
  void Receive(UText piece) override { text += piece.ToStdString(); }
  void End() override { ++ends; }
};

// The bytes the calls write into a text builder (started here for calls without a declaration).
std::string Written(int mode, const std::function<void(XMLWriter&)>& calls, bool escapeLineBreaks = false) {
  UStringBuilder<UTF8> builder;
  builder.AsReceiver().Begin(UTF8());
  XMLWriter writer(builder.AsReceiver(), mode);
  // Has to be set before the calls run, since it changes how they write text and attributes.
  writer.escapeLineBreaks = escapeLineBreaks;
  calls(writer);
  return builder.Text().AsUText().ToStdString();
}

void RemoveMessage(XMLWriter& w) {
  w.WriteDeclaration(false);
  w.OpenElement("ClientToUI");
  w.OpenElement("Remove");
  w.OpenElement("ID");
  w.WriteText("5");
  w.CloseElement();
  w.CloseElement();
  w.CloseElement();
  // Everything is closed by now, so Finish adds no end tag, and with true it adds no final line
  // break either.
  w.Finish(true);
}

TEST(XMLWriter, ProtocolMessageLayouts) {
  const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  // In modes 0 and 1 each start tag begins a new line, and so does the end tag of an element that
  // holds elements. ID holds only text and stays on one line. Mode 0 adds a tab per level: one for
  // Remove, two for ID.
  EXPECT_EQ(Written(0, RemoveMessage),
            declaration + "\n<ClientToUI>\n\t<Remove>\n\t\t<ID>5</ID>\n\t</Remove>\n</ClientToUI>");
  EXPECT_EQ(Written(1, RemoveMessage), declaration + "\n<ClientToUI>\n<Remove>\n<ID>5</ID>\n</Remove>\n</ClientToUI>");
  EXPECT_EQ(Written(2, RemoveMessage), declaration + "<ClientToUI><Remove><ID>5</ID></Remove></ClientToUI>");
  for (int mode : {0, 1, 2}) EXPECT_TRUE(IsWellFormedByXmllint(Written(mode, RemoveMessage))) << mode;
}

TEST(XMLWriter, BeginAndEndReachTheOutput) {
  Collector out;
  XMLWriter writer(out, 0);
  // With true the declaration leaves out the encoding; with false, as in RemoveMessage, it names
  // UTF-8.
  writer.WriteDeclaration(true);
  EXPECT_EQ(out.text, "<?xml version=\"1.0\"?>");
  writer.OpenElement("a");
  // Finish closes the open a, and with false it ends the output with a line break.
  writer.Finish(false);
  EXPECT_EQ(out.text, "<?xml version=\"1.0\"?>\n<a></a>\n");
  EXPECT_EQ(out.begins, 1);
  EXPECT_EQ(out.ends, 1);
}

TEST(XMLWriter, ElementsAttributesAndText) {
  // OpenElement leaves the start tag unfinished so that attributes can follow; a later call
  // supplies the closing bracket. The case below that stops after WriteAttribute shows this, as
  // its output ends in the quote.
  EXPECT_EQ(Written(2, [](XMLWriter& w) { w.OpenElement("A").CloseElement(); }), "<A></A>");
  EXPECT_EQ(Written(0, [](XMLWriter& w) { w.OpenElement("A").CloseElement(); }), "\n<A></A>");
  EXPECT_EQ(Written(2,
                    [](XMLWriter& w) {
                      w.OpenElement("A").WriteAttribute("k", "a\"b&c<d>\te");
                      w.CloseElement();
                    }),
            "<A k=\"a&quot;b&amp;c&lt;d&gt;\te\"></A>");
  // In text, quotes stay as they are and line breaks are written raw. Only with escapeLineBreaks
  // do LF and CR become &#xa; and &#xd;, in text and attributes alike.
  EXPECT_EQ(Written(2, [](XMLWriter& w) { w.WriteText("x<y & z>\n\"q\"\r"); }), "x&lt;y &amp; z&gt;\n\"q\"\r");
  EXPECT_EQ(Written(
                2, [](XMLWriter& w) { w.WriteText("a\nb\rc"); }, true),
            "a&#xa;b&#xd;c");
  EXPECT_EQ(Written(
                2, [](XMLWriter& w) { w.OpenElement("A").WriteAttribute("k", "1\n2"); }, true),
            "<A k=\"1&#xa;2\"");
  EXPECT_EQ(Written(0,
                    [](XMLWriter& w) {
                      w.OpenElement("a");
                      w.OpenElement("b");
                      w.CloseElement();
                      // Text after a child element starts a new line without a tab, and the end
                      // tag of a then follows the text directly.
                      w.WriteText("tail");
                      w.CloseElement();
                    }),
            "\n<a>\n\t<b></b>\ntail</a>");
  // A null name is written as an empty one. OpenElement does not refuse it, unlike WriteElement
  // with its name checks.
  EXPECT_EQ(Written(2, [](XMLWriter& w) { w.OpenElement(static_cast<const char*>(nullptr)).CloseElement(); }),
            "<></>");
}

TEST(XMLWriter, ControlBytesInTextBecomeBackslashEscapes) {
  std::string text = "a";
  // Added as a single char, because a string literal appended with += would end at its zero byte.
  text += '\0';
  text += "\x01\x1f\x7f\tb";
  std::string written = Written(2, [&](XMLWriter& w) {
    w.OpenElement("r");
    w.WriteText(text);
    w.Finish(true);
  });
  // XML 1.0 permits bytes such as 0x00 and 0x1f in no form, not even as references, so they become
  // four visible characters like \x1f. A reader gets those characters back, not the original byte.
  // The tab is allowed and stays.
  EXPECT_EQ(written, "<r>a\\x00\\x01\\x1f\\x7f\tb</r>");
  EXPECT_TRUE(IsWellFormedByXmllint(written));
}

TEST(XMLWriter, ContentWritingChoosesCDataOrEscaping) {
  // Text without markup characters is written plainly, and text with them goes into a CDATA
  // section. Escaping takes over when the text contains "]]>" or when escapeLineBreaks is set.
  // Text that merely ends in "]]" still fits a section: "<b>]]" is followed by the terminator,
  // giving "]]]]>", and reads back complete.
  struct Case {
    std::string text;
    bool escapeLineBreaks;
    std::string expected;
  } cases[] = {
      {"abc", false, "<r>abc</r>"},
      {"a&b", false, "<r><![CDATA[a&b]]></r>"},
      {"<b>]]>", false, "<r>&lt;b&gt;]]&gt;</r>"},
      {"<b>]]", false, "<r><![CDATA[<b>]]]]></r>"},
      {"a&b", true, "<r>a&amp;b</r>"},
      {"", false, "<r></r>"},
      {"\xc3\xa9", false, "<r>\xc3\xa9</r>"},
  };
  for (const Case& c : cases) {
    std::string written = Written(
        2,
        [&](XMLWriter& w) {
          w.OpenElement("r");
          w.WriteEscapedName(c.text);
          w.Finish(true);
        },
        c.escapeLineBreaks);
    EXPECT_EQ(written, c.expected) << c.text;
    EXPECT_TRUE(IsWellFormedByXmllint(written)) << c.text;
    // The round trip covers the empty text too: the parsed element has a null range, which
    // converts to an empty string.
    EXPECT_EQ(ParseXMLDocument(written)->Text().ToStdString(), c.text) << c.text;
  }
}

TEST(XMLWriter, CDataHoldingTheTerminatorIsWrittenEscaped) {
  std::string written = Written(2, [](XMLWriter& w) {
    w.OpenElement("r");
    // A section ends at the first "]]>", so this text cannot stand in one. The call writes it
    // escaped instead, and it still reads back unchanged.
    w.WriteCDATA("x]]>y");
    w.Finish(true);
  });
  EXPECT_EQ(written, "<r>x]]&gt;y</r>");
  EXPECT_TRUE(IsWellFormedByXmllint(written));
  EXPECT_EQ(ParseXMLDocument(written)->Text().ToStdString(), "x]]>y");
}

TEST(XMLWriter, LocalTextIsConvertedBeforeWriting) {
  std::string written = Written(2, [](XMLWriter& w) {
    w.OpenElement("r");
    // After the conversion the text takes the same choice as in the cases above: the ampersand
    // leads to a CDATA section.
    w.WriteLocalName("p&q");
    w.Finish(true);
  });
  EXPECT_EQ(written, "<r><![CDATA[p&q]]></r>");
}

TEST(XMLWriter, WrittenElementParsesBackToTheSameTree) {
  auto source = ParseXMLDocument(
      "<m z='last' a='fi&amp;rst'><Name>\xc3\xa9t\xc3\xa9</Name><List><Item n='1'>x &lt; y</Item><Item n='2'></Item></List></m>");
  // Mode 0 adds white space inside elements that have children, so only the texts of elements
  // without children are compared.
  for (int mode : {0, 2}) {
    std::string written = Written(mode, [&](XMLWriter& w) {
      w.WriteDeclaration(false);
      w.WriteElement(*source);
      w.Finish(true);
    });
    ASSERT_TRUE(IsWellFormedByXmllint(written)) << written;
    auto back = ParseXMLDocument(written);
    EXPECT_EQ(back->Name().ToStdString(), "m");
    EXPECT_EQ(back->GetAttribute("a").ToStdString(), "fi&rst");
    EXPECT_EQ(back->GetAttribute("z").ToStdString(), "last");
    EXPECT_EQ(back->Child("Name").Text().ToStdString(), "\xc3\xa9t\xc3\xa9");
    const XMLElement& list = back->Child("List");
    ASSERT_EQ(list.Children().size(), 2u);
    EXPECT_EQ(list.Children()[0].GetAttribute("n").ToStdString(), "1");
    EXPECT_EQ(list.Children()[0].Text().ToStdString(), "x < y");
    EXPECT_EQ(list.Children()[1].GetAttribute("n").ToStdString(), "2");
  }
  // WriteElement closes everything it opens, so no Finish is needed. Attributes come out in byte
  // order, a before z, although the source has z first, and "x < y" is escaped here rather than
  // put into a CDATA section.
  std::string compact = Written(2, [&](XMLWriter& w) { w.WriteElement(*source); });
  EXPECT_EQ(compact,
            "<m a=\"fi&amp;rst\" z=\"last\"><Name>\xc3\xa9t\xc3\xa9</Name><List><Item n=\"1\">x &lt; y</Item>"
            "<Item n=\"2\"></Item></List></m>");
}

TEST(XMLWriter, ParsedNamesThatAreNotXMLNamesAreRefusedBeforeWriting) {
  // The tokenizer reads "b><c d" as one attribute name.
  auto root = ParseXMLDocument("<r><ok k='1'></ok><x b><c d='2'></x></r>");
  Collector out;
  XMLWriter writer(out, 2);
  // The bad attribute sits in the second child, yet not even the start tag of r is written: the
  // names of the whole subtree are checked before the first byte.
  EXPECT_THROW(writer.WriteElement(*root), InvalidXMLAttributeName);
  EXPECT_EQ(out.text, "");
  // Here the parser keeps the tab as part of the element name. The writer is the one that has just
  // refused a tree, and it still writes nothing.
  auto badElement = ParseXMLDocument("<r><a\tb></a\tb></r>");
  EXPECT_THROW(writer.WriteElement(*badElement), InvalidXMLElementName);
  EXPECT_EQ(out.text, "");
}

}  // namespace
