// Html values, attribute lists, elements and lists built by relevance, with their exact
// markup; the pages they make are read back by libxml2's HTML parser (xmllint).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inspectors/general/html_escaping.h"
#include "relevance/types/tests/evaluation_support.h"
#include "testsupport/peer.h"

namespace {

// What xmllint's HTML parser reports about a page: empty when it reads it cleanly.
std::string HtmlParserReport(const std::string& page) {
  return TestPeer::RunWithInputFile("xmllint --html --noout \"$IN\" 2>&1 || echo xmllint failed", page);
}

// Markup is the answer without its "html: " prefix.
void CheckMarkup(const std::vector<AnswerCase>& cases, bool parses = true) {
  CheckAnswers(cases);
  if (!parses) return;
  for (const AnswerCase& c : cases) {
    const std::string prefix = "html: ";
    if (c.answer.rfind(prefix, 0) != 0 || c.answer == prefix) continue;
    EXPECT_EQ(HtmlParserReport(c.answer.substr(prefix.size())), "") << c.text;
  }
}

TEST(HtmlEscaping, MarkupCharactersBecomeEntities) {
  CheckMarkup({
      {"\"a<b\" as html", "html: a&lt;b"},
      {"\"Tom & Jerry\" as html", "html: Tom &amp; Jerry"},
      {"\"fish &\" as html", "html: fish &amp;"},
      {"\"&\" as html", "html: &amp;"},
      {"\"&#169;\" as html", "html: &#169;"},
      {"\"x&#38;y\" as html", "html: x&#38;y"},
      {"\"a%22b'c\" as html", "html: a&quot;b'c"},
      {"\"<i>caf%c3%a9</i>\" as html", "html: &lt;i&gt;café&lt;/i&gt;"},
      {"\"\" as html", "html: "},
      {"(\"a<b\" as html) as html", "html: a&lt;b"},
  });
}

TEST(HtmlEscaping, TextWithoutMarkupCharactersIsShared) {
  // Long enough to live on the heap, where copies share the text.
  const inspector_string text(UText("no markup here, not even &#38; this, and long enough not to be inline"));
  EXPECT_EQ(EscapeHtmlText(text).View().begin, text.View().begin);
  const inspector_string decoded(UText("nothing to decode in this text, which is longer than sixty-four bytes"));
  EXPECT_EQ(DecodeHtmlEntities(decoded).View().begin, decoded.View().begin);
}

TEST(HtmlValues, PropertyTakesMarkupAsWrittenAndCastsGiveItBack) {
  CheckAnswers({
      {"html \"a<b\"", "html: a<b"},
      {"(html \"&lt;p&gt;\") as string", "string: &lt;p&gt;"},
      {"(html \"&lt;p&gt;\") as decoded string", "string: <p>"},
      {"(\"<p>\" as html) as decoded string", "string: <p>"},
      {"htmls (\"a\"; \"<b>\")", "html: a; <b>"},
  });
}

TEST(HtmlValues, DecodingUndoesOneLevel) {
  CheckAnswers({
      {"(html \"&lt;b&gt; &amp;amp;\") as decoded string", "string: <b> &amp;"},
      {"(html \"&quot;q&quot;\") as decoded string", "string: \"q\""},
      {"(html \"&LT; &nbsp; &apos; &amp\") as decoded string", "string: &LT; &nbsp; &apos; &amp"},
      {"(html \"&#65;\") as decoded string", "string: A"},
      {"(html \"&#41H;\") as decoded string", "string: A"},
      {"(html \"&#4aH;&#4AH;\") as decoded string", "string: JJ"},
      {"(html \"&#41h;\") as decoded string", "string: &#41h;"},
      {"(html \"&#x41;\") as decoded string", "string: &#x41;"},
      {"(html \"&#;\") as decoded string", "string: &#;"},
      {"(html \"&#H;\") as decoded string", "string: &#H;"},
      {"(html \"&#65\") as decoded string", "string: &#65"},
      {"(html \"&#\") as decoded string", "string: &#"},
      {"(html \"&\") as decoded string", "string: &"},
      {"(html \"&#233;\") as decoded string", "string: é"},
      {"(html \"&#128512;\") as decoded string", "string: \xF0\x9F\x98\x80"},
      {"(html \"&#4294967296;\") as decoded string", "string: &#4294967296;"},
      {"(html \"&#100000000H;\") as decoded string", "string: &#100000000H;"},
      {"(html \"&#6 5; and &#66;\") as decoded string", "string: &#6 5; and B"},
      {"(html \"&&#65;&&lt;\") as decoded string", "string: &A&<"},
      {"(html \"&#55296;\") as decoded string", "Error: InvalidTextEncoding"},
      {"(html \"&#57343;\") as decoded string", "Error: InvalidTextEncoding"},
      {"(html \"&#1114112;\") as decoded string", "Error: InvalidTextEncoding"},
      {"(html \"&#10FFFFH;\") as decoded string", "string: \xF4\x8F\xBF\xBF"},
  });
}

TEST(HtmlValues, DecodingIsLinearWithoutSemicolons) {
  std::string text;
  for (int i = 0; i < 200000; ++i) text += "&#1";
  const inspector_string decoded = DecodeHtmlEntities(inspector_string(UText(text)));
  EXPECT_EQ(decoded.View().ToStdString(), text);
}

TEST(HtmlValues, ConcatenationOperatorsEscapeOnlyStrings) {
  CheckMarkup({
      {"html \"a\" & \"<\"", "html: a&lt;"},
      {"\"<\" & html \"b\"", "html: &lt;b"},
      {"html \"a\" & html \"b\"", "html: ab"},
      {"(html \"a\" & \"<\") as string", "string: a&lt;"},
      {"(\"x\" & (html \"<b>\" & \"&\") & html \"</b>\" & \"y\") as string", "string: x<b>&amp;</b>y"},
      {"(html \"a\" & html \"b\") as decoded string", "string: ab"},
  });
}

TEST(HtmlConcatenation, SeparatorsAndElements) {
  CheckMarkup({
      {"concatenation of (html \"a\"; html \"b\"; html \"c\")", "html: abc"},
      {"concatenation of ((html \"a\"; html \"b\") whose (false))", "html: "},
      {"html concatenation of (html \"a\"; html \"<br/>\")", "html: a<br/>"},
      {"concatenation \"<br/>\" of (html \"a\"; html \"b\")", "html: a<br/>b"},
      {"html concatenation \"<br/>\" of (html \"a\"; html \"b\")", "html: a<br/>b"},
      {"concatenation (html \"<br/>\") of (\"x<\"; \"y\")", "html: x&lt;<br/>y"},
      {"concatenation (html \"<hr/>\") of (html \"<b>a</b>\"; html \"c\")", "html: <b>a</b><hr/>c"},
      {"concatenation \"-\" of (html \"only\")", "html: only"},
      {"concatenation (html \"-\") of (\"only\")", "html: only"},
      {"concatenation \"-\" of ((html \"a\"; html \"b\") whose (false))", "html: "},
      {"concatenation of (\"a\"; \"<\")", "string: a<"},
      {"concatenation \", \" of divs of (\"1\"; \"2\")", "html: <div>1</div>, <div>2</div>"},
  });
}

TEST(HtmlAttributeList, PairsRenderedInOrder) {
  CheckMarkup({
      {"html tag (\"p\", attr list of ((\"class\", \"x\")), \"t\")", "html: <p class=\"x\">t</p>"},
      {"html tag (\"img\", attr list of ((\"a\", \"1\"); (\"b\", \"2\")))", "html: <img a=\"1\" b=\"2\"/>"},
      {"html tag (\"img\", attr list of ((\"alt\", \"<&%22'\"); (\"t\", \"&#38;\")))",
       "html: <img alt=\"&lt;&amp;&quot;'\" t=\"&#38;\"/>"},
      {"html tag (\"img\", attr list of (((\"a\", \"1\"); (\"b\", \"2\")) whose (false)))", "html: <img/>"},
  });
  // Names go in unchecked and are not merged, so these are no longer well-formed attributes.
  CheckMarkup(
      {
          {"html tag (\"img\", attr list of ((\"\", \"x\")))", "html: <img =\"x\"/>"},
          {"html tag (\"img\", attr list of ((\"a b=<\", \"x\")))", "html: <img a b=<=\"x\"/>"},
          {"html tag (\"img\", attr list of ((\"a\", \"1\"); (\"a\", \"2\")))", "html: <img a=\"1\" a=\"2\"/>"},
      },
      false);
}

TEST(HtmlElements, SpecificationAndTupleFormsOfHtmlTag) {
  CheckMarkup({
      {"html tag \"p class=x\" of \"y\"", "html: <p class=x>y</p>"},
      {"html tag \"p\" of \"y\"", "html: <p>y</p>"},
      {"html tag \"p \" of \"y\"", "html: <p>y</p>"},
      {"html tag \"p  a=1\" of \"y\"", "html: <p  a=1>y</p>"},
      {"html tag \"p%09a=1\" of html \"<b>y</b>\"", "html: <p a=1><b>y</b></p>"},
      {"html tag \"\" of \"y\"", "Error: ArgumentDoesNotExist"},
      {"html tag \" p\" of \"y\"", "Error: ArgumentDoesNotExist"},
      {"html tag (\"b\", \"x<\")", "html: <b>x&lt;</b>"},
      {"html tag (\"b\", html \"<i>x</i>\")", "html: <b><i>x</i></b>"},
      {"html tag (\"\", \"x\")", "Error: ArgumentDoesNotExist"},
      {"html tag (\"td\", attr list of ((\"a\", \"1\")), \"x<\")", "html: <td a=\"1\">x&lt;</td>"},
      {"html tag (\"td\", attr list of ((\"a\", \"1\")), html \"<b>x</b>\")", "html: <td a=\"1\"><b>x</b></td>"},
      {"html tag (\"td\", attr list of (((\"a\", \"1\"); (\"b\", \"2\")) whose (false)), \"x\")", "html: <td>x</td>"},
      {"html tag (\"img\", attr list of (((\"a\", \"1\"); (\"b\", \"2\")) whose (false)))", "html: <img/>"},
      {"html tag (\"\", attr list of ((\"a\", \"1\")))", "Error: ArgumentDoesNotExist"},
      {"html tags \"p\" of (\"a\"; \"b\")", "html: <p>a</p>; <p>b</p>"},
  });
  // A tuple's tag name is used whole.
  CheckMarkup({{"html tag (\"p q\", \"x\")", "html: <p q>x</p q>"}}, false);
}

struct Builder {
  const char* phrase;
  const char* tag;
};

const Builder kBuilders[] = {
    {"html", "html"},
    {"head", "head"},
    {"title", "title"},
    {"meta", "meta"},
    {"body", "body"},
    {"div", "div"},
    {"span", "span"},
    {"address", "address"},
    {"h1", "h1"},
    {"h2", "h2"},
    {"h3", "h3"},
    {"h4", "h4"},
    {"h5", "h5"},
    {"h6", "h6"},
    {"em", "em"},
    {"strong", "strong"},
    {"dfn", "dfn"},
    {"code", "code"},
    {"samp", "samp"},
    {"kbd", "kbd"},
    {"var", "var"},
    {"cite", "cite"},
    {"abbr", "abbr"},
    {"acronym", "acronym"},
    {"blockquote", "blockquote"},
    {"q", "q"},
    {"sub", "sub"},
    {"sup", "sup"},
    {"p", "p"},
    {"pre", "pre"},
    {"ins", "ins"},
    {"del", "del"},
    {"ul", "ul"},
    {"ol", "ol"},
    {"li", "li"},
    {"dt", "dt"},
    {"dd", "dd"},
    {"table", "table"},
    {"caption", "caption"},
    {"thead", "thead"},
    {"tfoot", "tfoot"},
    {"tbody", "tbody"},
    {"colgroup", "colgroup"},
    {"col", "col"},
    {"tr", "tr"},
    {"th", "th"},
    {"td", "td"},
    {"anchor", "a"},
    {"link", "link"},
    {"base", "base"},
    {"tt", "tt"},
    {"italic", "i"},
    {"b", "b"},
    {"big", "big"},
    {"small", "small"},
};

TEST(HtmlElements, EveryBuilderInItsFourFormsAndPlural) {
  std::vector<AnswerCase> cases;
  for (const Builder& b : kBuilders) {
    const std::string p = b.phrase;
    const std::string t = b.tag;
    cases.push_back({p + " of \"x<\"", "html: <" + t + ">x&lt;</" + t + ">"});
    cases.push_back({p + " of html \"<b>y</b>\"", "html: <" + t + "><b>y</b></" + t + ">"});
    cases.push_back({p + " \"c=1\" of \"x&\"", "html: <" + t + " c=1>x&amp;</" + t + ">"});
    cases.push_back({p + " \"\" of html \"y\"", "html: <" + t + ">y</" + t + ">"});
    cases.push_back({p + "s of (\"1\"; \"2\")", "html: <" + t + ">1</" + t + ">; <" + t + ">2</" + t + ">"});
  }
  CheckAnswers(cases);
}

TEST(HtmlElements, EmptyElementsAndContentBuiltByOperators) {
  CheckMarkup({
      {"br", "html: <br/>"},
      {"br \"class=x\"", "html: <br class=x/>"},
      {"hr", "html: <hr/>"},
      {"hr \"\"", "html: <hr/>"},
      {"brs (\"a=1\"; \"b=2\")", "html: <br a=1/>; <br b=2/>"},
      {"div of \"a<b\"", "html: <div>a&lt;b</div>"},
      {"div \"class=x\" of \"t\"", "html: <div class=x>t</div>"},
      {"div \"\" of \"t\"", "html: <div>t</div>"},
      {"anchor \"href=%22/x%22\" of html \"go\"", "html: <a href=\"/x\">go</a>"},
      {"italic of \"x\"", "html: <i>x</i>"},
      {"body of (html \"a\" & \"b<\")", "html: <body>ab&lt;</body>"},
      {"ul of li of \"1\"", "html: <ul><li>1</li></ul>"},
      {"div of (\"<\" & (html \"a\" & html \"b\") & (br & \"c\"))", "html: <div>&lt;ab<br/>c</div>"},
      {"div of \"\"", "html: <div></div>"},
  });
  // Html content goes in as written, and every builder writes an end tag, also for elements
  // that HTML keeps empty.
  CheckMarkup(
      {
          {"div of html \"a<b\"", "html: <div>a<b</div>"},
          {"meta of \"\"", "html: <meta></meta>"},
          {"col of \"\"", "html: <col></col>"},
      },
      false);
}

TEST(HtmlLists, ItemsEscapedOrTakenAsMarkup) {
  CheckMarkup({
      {"unordered list of (\"a\"; \"b<\")", "html: <ul><li>a</li><li>b&lt;</li></ul>"},
      {"ordered list \"start=3\" of \"x\"", "html: <ol start=3><li>x</li></ol>"},
      {"ordered list \"\" of \"x\"", "html: <ol><li>x</li></ol>"},
      {"definition list of (\"term\"; \"meaning\"; \"term2\")",
       "html: <dl><dt>term</dt><dd>meaning</dd><dt>term2</dt></dl>"},
      {"definition list \"class=d\" of (html \"<b>t</b>\"; html \"m\")",
       "html: <dl class=d><dt><b>t</b></dt><dd>m</dd></dl>"},
      {"unordered list of (html \"<b>1</b>\"; html \"2\")", "html: <ul><li><b>1</b></li><li>2</li></ul>"},
      {"unordered list of (html \"\")", "html: <ul><li></li></ul>"},
      {"unordered list \"id=u\" of (html \"a\" & \"<\"; html \"b\")", "html: <ul id=u><li>a&lt;</li><li>b</li></ul>"},
      {"unordered list of ((\"a\"; \"b\") whose (false))", "html: <ul></ul>"},
      {"ordered list \"start=3\" of ((\"a\"; \"b\") whose (false))", "html: <ol></ol>"},
      {"definition list of ((html \"a\"; html \"b\") whose (false))", "html: <dl></dl>"},
  });
}

// One compiled aggregate evaluated again for each value of "it" starts from a fresh state.
TEST(HtmlLists, EachEvaluationStartsAfresh) {
  CheckMarkup({
      {"(definition list of (\"t\"; it)) of (\"a\"; \"b\")",
       "html: <dl><dt>t</dt><dd>a</dd></dl>; <dl><dt>t</dt><dd>b</dd></dl>"},
      {"(unordered list \"c=1\" of (it; \"z\")) of (\"a\"; \"b\")",
       "html: <ul c=1><li>a</li><li>z</li></ul>; <ul c=1><li>b</li><li>z</li></ul>"},
      {"(html tag (\"img\", attr list of ((\"n\", it)))) of (\"1\"; \"2\")", "html: <img n=\"1\"/>; <img n=\"2\"/>"},
      {"(concatenation \"|\" of (html \"a\"; it as html)) of (\"1\"; \"2\")", "html: a|1; a|2"},
  });
}

// Larger pages composed of builders of every kind read back as HTML.
TEST(HtmlPages, BuiltPagesParse) {
  CheckMarkup({
      {"html of (head of title of \"Report & more\" & body of (h1 of \"<Status>\" & p \"class=%22note%22\" of "
       "\"a %22quoted%22 word\"))",
       "html: <html><head><title>Report &amp; more</title></head><body><h1>&lt;Status&gt;</h1>"
       "<p class=\"note\">a &quot;quoted&quot; word</p></body></html>"},
      {"table \"border=1\" of (tr of (th of \"k\" & th of \"v\") & concatenation of trs of (td of \"a\" & "
       "td of \"1<2\"))",
       "html: <table border=1><tr><th>k</th><th>v</th></tr><tr><td>a</td><td>1&lt;2</td></tr></table>"},
      {"body of (unordered list of (anchor \"href=%22a.html%22\" of \"a\"; anchor \"href=%22b.html%22\" of "
       "\"b\") & hr & definition list of (\"k\"; \"v & w\") & ordered list \"start=2\" of (\"x\"; \"y\"))",
       "html: <body><ul><li><a href=\"a.html\">a</a></li><li><a href=\"b.html\">b</a></li></ul><hr/>"
       "<dl><dt>k</dt><dd>v &amp; w</dd></dl><ol start=2><li>x</li><li>y</li></ol></body>"},
      {"div of (html tag (\"img\", attr list of ((\"src\", \"x.png\"); (\"alt\", \"<x>\"))) & br & "
       "html tag (\"span\", attr list of ((\"title\", \"a&b\")), \"t\"))",
       "html: <div><img src=\"x.png\" alt=\"&lt;x&gt;\"/><br/><span title=\"a&amp;b\">t</span></div>"},
  });
}

}  // namespace
