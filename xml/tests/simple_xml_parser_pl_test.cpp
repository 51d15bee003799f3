// The tokenizer's events for well-formed and malformed input, fed whole and byte by byte.
#include "xml/simple_xml_parser_pl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml/tests/event_recorder.h"

namespace {

using Events = std::vector<std::string>;

Events Scan(const std::string& input) {
  EventRecorder recorder;
  SimpleXMLParserPL parser(recorder);
  parser.ScanMarkup(UText(input));
  return recorder.events;
}

Events ScanBytewise(const std::string& input) {
  EventRecorder recorder;
  SimpleXMLParserPL parser(recorder);
  for (char c : input) parser.ScanMarkup(UText(&c, 1));
  return recorder.events;
}

struct Case {
  const char* name;
  std::string input;
  Events expected;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"attributes", "<a x='1' y=\"2\">t</a>", {"S(a x=1 y=2)", "T(t)", "E(a)"}},
      {"entity pieces", "<a>x&lt;y</a>", {"S(a)", "T(x)", "T(<)", "T(y)", "E(a)"}},
      {"named entities", "<a>&gt;&amp;&quot;</a>", {"S(a)", "T(>)", "T(&)", "T(\")", "E(a)"}},
      {"value entity", "<a v='p&amp;q'>", {"S(a v=p&q)"}},
      {"value hex reference", "<a v='&#x41;'>", {"S(a v=A)"}},
      {"value large reference kept", "<a v='&#x141;'>", {"S(a v=&#x141;)"}},
      {"decimal and apos kept", "<a>&#65;&apos;</a>", {"S(a)", "T(&#65;)", "T(&apos;)", "E(a)"}},
      {"upper-case X kept", "<a>&#X41;</a>", {"S(a)", "T(&#X41;)", "E(a)"}},
      {"unknown name kept", "<a>&nbsp;</a>", {"S(a)", "T(&nbsp;)", "E(a)"}},
      {"hex with 0x prefix", "<a>&#x0x42;</a>", {"S(a)", "T(B)", "E(a)"}},
      {"hex stops at non-digit", "<a>&#x41zz;</a>", {"S(a)", "T(A)", "E(a)"}},
      {"hex negative takes low byte", "<a>&#x-1;</a>", {"S(a)", "T(\xff)", "E(a)"}},
      {"hex without digits is zero", "<a>&#xzz;</a>", {"S(a)", "T(" + std::string(1, '\0') + ")", "E(a)"}},
      {"cdata undecoded", "<r><![CDATA[<b>&amp;]]></r>", {"S(r)", "T(<b>&amp;)", "E(r)"}},
      {"cdata keeps lone brackets", "<r><![CDATA[a]]b]]></r>", {"S(r)", "T(a]]b)", "E(r)"}},
      {"empty cdata", "<r><![CDATA[]]></r>", {"S(r)", "E(r)"}},
      {"comment gives nothing", "x<!-- c -->y<", {"T(x)", "T(y)"}},
      {"comment with dashes", "<r><!-- a-b -- c --->t</r>", {"S(r)", "T(t)", "E(r)"}},
      {"space after open ignored", "< a>", {"S(a)"}},
      {"tab is a name byte", "<a\tb='1'>", {"S(a\tb='1')"}},
      {"blank kept in attribute name", "<a x = '1'>", {"S(a x =1)"}},
      {"hyphenated names", "<a-b c-d='1'></a-b>", {"S(a-b c-d=1)", "E(a-b)"}},
      // An empty element is its start and its end; a "/" not followed by ">" keeps its old reading.
      {"empty element form", "<a/>", {"S(a)", "E(a)"}},
      {"empty element with attributes", "<a x='1'/>", {"S(a x=1)", "E(a)"}},
      {"empty element after a blank", "<a x='1' />", {"S(a x=1)", "E(a)"}},
      {"empty elements in a row", "<r><a/><b/></r>", {"S(r)", "S(a)", "E(a)", "S(b)", "E(b)", "E(r)"}},
      {"slash inside a name is an end tag", "<a/b>", {"E(ab)"}},
      {"slash before an attribute starts its name", "<a /b='1'>", {"S(a /b=1)"}},
      {"slash then blank starts a name", "<a x='1' / y='2'>", {"S(a x=1 / y=2)"}},
      {"declaration", "<?xml version=\"1.0\"?><r/>", {"P(?xml version=1.0)", "S(r)", "E(r)"}},
      {"instruction written empty gives no end", "<?go x='1'/>", {"P(?go x=1)"}},
      {"bare instruction keeps its ?", "<?go?>", {"P(?go?)"}},
      {"doctype name runs to =", "<!DOCTYPE r><a b='1'>", {"S(!DOCTYPE r><a b=1)"}},
      {"duplicates kept", "<a x='1' x='2'>", {"S(a x=1 x=2)"}},
      {"end tag keeps blanks", "</a b>", {"E(a b)"}},
      {"tail never delivered", "<a></a>tail", {"S(a)", "E(a)"}},
      {"utf-8 passes", "<a v='\xc3\xa9'>\xc3\xa9</a>", {"S(a v=\xc3\xa9)", "T(\xc3\xa9)", "E(a)"}},
      // Malformed input: unclosed tags, stray "&" and bad references.
      {"unclosed start tag", "<a><b", {"S(a)"}},
      {"unclosed attribute value", "<a x='1>t</a>", {}},
      {"unclosed comment", "<a><!-- x", {"S(a)"}},
      {"unclosed cdata", "<a><![CDATA[x", {"S(a)"}},
      {"stray ampersand swallows short markup", "<a>x & y</a><b>;</b>", {"S(a)", "T(x )", "T(& y</a><b>;)", "E(b)"}},
      {"lone lt at end", "<a>x<", {"S(a)", "T(x)"}},
      {"stray gt is text", "<a>x>y</a>", {"S(a)", "T(x>y)", "E(a)"}},
      {"empty tag name", "<>x</>", {"S()", "T(x)", "E()"}},
  };
  return cases;
}

TEST(SimpleXMLParserPL, EventsOfCasesWholeAndBytewise) {
  for (const Case& c : Cases()) {
    EXPECT_EQ(Scan(c.input), c.expected) << c.name;
    EXPECT_EQ(ScanBytewise(c.input), c.expected) << c.name << " (one byte at a time)";
  }
}

TEST(SimpleXMLParserPL, LongUnterminatedEntityIsGivenUpAndMarkupResumes) {
  std::string filler(100, 'z');
  Events events = Scan("<a>&" + filler + "<b>t</b></a>");
  std::string kept = "&" + filler.substr(0, SimpleXMLParserPL::kMaxEntityLength - 1);
  Events expected = {"S(a)", "T(" + kept + ")", "T(" + filler.substr(kept.size() - 1) + ")",
                     "S(b)", "T(t)", "E(b)", "E(a)"};
  EXPECT_EQ(events, expected);
  EXPECT_EQ(ScanBytewise("<a>&" + filler + "<b>t</b></a>"), expected);
}

TEST(SimpleXMLParserPL, LongUnterminatedEntityInValueStaysInValue) {
  std::string filler(80, 'q');
  Events events = Scan("<a v='&" + filler + "'>");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], "S(a v=&" + filler + ")");
}

TEST(SimpleXMLParserPL, EntityOfMaximumLengthStillDecodes) {
  std::string zeros(SimpleXMLParserPL::kMaxEntityLength - 5, '0');
  EXPECT_EQ(Scan("<a>&#x" + zeros + "41;</a>"), (Events{"S(a)", "T(A)", "E(a)"}));
}

TEST(SimpleXMLParserPL, DefaultHandlerIsTheObjectItself) {
  struct Counting : SimpleXMLParserPL {
    int starts = 0;
    void StartElement(UText, const XMLAttributePointerList&) override { ++starts; }
  } parser;
  parser.ScanMarkup("<a><b></b></a>");
  EXPECT_EQ(parser.starts, 2);
}

// The state stays the one of the event's call, so the tag "a" is still being read.
TEST(SimpleXMLParserPL, HandlerExceptionLeavesTheByteConsumed) {
  struct Throwing : SimpleXMLParserPL {
    EventRecorder recorder;
    bool thrown = false;
    void StartElement(UText name, const XMLAttributePointerList& attributes) override {
      if (!thrown) {
        thrown = true;
        throw std::runtime_error("stop");
      }
      recorder.StartElement(name, attributes);
    }
    void Text(UText text) override { recorder.Text(text); }
  } parser;
  EXPECT_THROW(parser.ScanMarkup("<a>"), std::runtime_error);
  parser.ScanMarkup("b>");
  EXPECT_EQ(parser.recorder.events, (Events{"S(ab)"}));
}

TEST(SimpleXMLParserPL, AttributePoolIsReusedAcrossTags) {
  EventRecorder recorder;
  SimpleXMLParserPL parser(recorder);
  parser.ScanMarkup("<a x='1' y='2' z='3'><b k='v'>");
  EXPECT_EQ(recorder.events, (Events{"S(a x=1 y=2 z=3)", "S(b k=v)"}));
}

}  // namespace
