// ParseXMLDocument and XMLElement: the lenient tree, the documents it refuses, and access.
#include "xml/xml_document_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml/xml_nesting.h"

namespace {

// Lists the direct children only, in document order.
std::vector<std::string> ChildNames(const XMLElement& element) {
  std::vector<std::string> names;
  for (const XMLElement& child : element.Children()) names.push_back(child.Name().ToStdString());
  return names;
}

TEST(ParseXMLDocument, BuildsElementsAttributesAndText) {
  auto root = ParseXMLDocument(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ClientToUI a=\"1&amp;2\">\n\t<Remove>\n\t\t<ID>5</ID>\n\t</Remove>\n</ClientToUI>");
  EXPECT_EQ(root->Name().ToStdString(), "ClientToUI");
  EXPECT_EQ(root->GetAttribute("a").ToStdString(), "1&2");
  // Text gathers the element's own pieces and keeps white space: "\n\t" before Remove and "\n"
  // after it. Text of child elements is not included.
  EXPECT_EQ(root->Text().ToStdString(), "\n\t\n");
  EXPECT_EQ(root->Child("Remove").Child("ID").Text().ToStdString(), "5");
}

TEST(ParseXMLDocument, RefusesDocumentsWithoutAnElement) {
  // End tags, declarations, comments and bare text create no element, so there is no root to
  // return and the parser throws.
  for (const char* input : {"", "just text", "</a>", "<?xml version='1.0'?>", "<!-- only -->"}) {
    EXPECT_THROW(ParseXMLDocument(input), FormatError) << input;
  }
}

// A null rootText means that the root must have no text at all, which the test checks as a null
// range rather than as an empty string.
struct TreeCase {
  const char* name;
  const char* input;
  const char* rootName;
  std::vector<std::string> children;
  const char* rootText;
};

TEST(ParseXMLDocument, MalformedMarkupGivesTheLenientTree) {
  // In the stray ampersand case the reference runs on to the next semicolon, which lies inside the
  // comment. Everything up to there, the end tag included, becomes text of r, and r is never
  // closed. The decimal reference &#65; stays text just like the unknown name &bogus;.
  const std::vector<TreeCase> cases = {
      {"mismatched end tag closes the innermost", "<r><a></b>t</r>", "r", {"a"}, "t"},
      {"surplus end tag ignored", "<r></r></r>", "r", {}, nullptr},
      {"empty element is a child", "<r><x/><b></b></r>", "r", {"x", "b"}, nullptr},
      {"last top-level element wins", "<a></a><b></b>", "b", {}, nullptr},
      {"cut off inside an element", "<r><a>par", "r", {"a"}, nullptr},
      {"text outside the root dropped", "pre<r>in</r>post<", "r", {}, "in"},
      {"unclosed start tag", "<r><a", "r", {}, nullptr},
      {"stray ampersand", "<r>a & b</r><!-- ; -->", "r", {}, "a & b</r><!-- ;"},
      {"bad references stay text", "<r>&#65;&bogus;</r>", "r", {}, "&#65;&bogus;"},
  };
  for (const TreeCase& c : cases) {
    auto root = ParseXMLDocument(c.input);
    EXPECT_EQ(root->Name().ToStdString(), c.rootName) << c.name;
    EXPECT_EQ(ChildNames(*root), c.children) << c.name;
    if (c.rootText)
      EXPECT_EQ(root->Text().ToStdString(), c.rootText) << c.name;
    else
      EXPECT_EQ(root->Text().begin, nullptr) << c.name;
  }
}

TEST(ParseWholeXMLDocument, RefusesADocumentThatEndsInsideAnElement) {
  // The strict variant throws when an element is still open at the end. The stray ampersand
  // belongs here because it turns the end tag into text and so leaves r open.
  for (const char* input : {"<r><a>par", "<r><a></a>", "<r></r", "<r><a", "<ClientToUI><ActionRequest><ID>1</ID><Title>cut off",
                            "<r>a & b</r><!-- ; -->", ""})
    EXPECT_THROW(ParseWholeXMLDocument(input), FormatError) << input;
  // A surplus end tag leaves nothing open, so it is accepted here too, as is white space after the
  // root.
  for (const char* input : {"<r/>", "<?xml version='1.0'?><r><x/><b>t</b></r>\n", "<r></r></r>"})
    EXPECT_EQ(ParseWholeXMLDocument(input)->Name().ToStdString(), "r") << input;
}

TEST(ParseXMLDocument, DuplicateAttributeKeepsTheLastValue) {
  auto root = ParseXMLDocument("<r k='1' k='2'></r>");
  // The attributes form a map, so the second k replaces the first. XMLTreeParserPL differs: it
  // keeps both and finds the first.
  EXPECT_EQ(root->Attributes().size(), 1u);
  EXPECT_EQ(root->GetAttribute("k").ToStdString(), "2");
}

TEST(ParseXMLDocument, NestingBeyondTheBoundIsRefused) {
  std::string deep;
  // The loop includes the bound itself and so makes one start tag too many. None is closed, so the
  // exception comes from opening elements, not from the end of the document.
  for (std::size_t i = 0; i <= kMaxXMLNestingDepth; ++i) deep += "<e>";
  EXPECT_THROW(ParseXMLDocument(deep), XMLNestingTooDeep);
}

TEST(XMLElement, ChildLookup) {
  auto root = ParseXMLDocument("<a>x<b i='1'></b><b i='2'></b>y</a>");
  EXPECT_EQ(root->Text().ToStdString(), "xy");
  // Child returns the first of several children with the same name and throws when there is none;
  // HasChild asks without the exception.
  EXPECT_EQ(root->Child("b").GetAttribute("i").ToStdString(), "1");
  EXPECT_TRUE(root->HasChild("b"));
  EXPECT_FALSE(root->HasChild("B"));
  EXPECT_THROW(root->Child("c"), NoSuchChildElement);
  EXPECT_TRUE(root->HasChildren());
  EXPECT_FALSE(root->Child("b").HasChildren());
}

TEST(XMLElement, AttributesAreCaseSensitiveAndOrderedByBytes) {
  XMLElement element("e", XMLAttributeMap{});
  element.SetAttribute("ID", "x");
  EXPECT_THROW(element.GetAttribute("id"), NoSuchAttribute);
  element.SetAttribute("k", "1").SetAttribute("k", "2");
  EXPECT_EQ(element.GetAttribute("k").ToStdString(), "2");
  element.SetAttribute("\xc3\xa9", "e").SetAttribute("z", "z").SetAttribute("abc", "").SetAttribute("ab", "");
  std::vector<std::string> order;
  for (const auto& [name, value] : element.Attributes()) order.push_back(name.AsUText().ToStdString());
  // Names are ordered as unsigned bytes: capitals come before small letters, "ab" before the
  // longer "abc", and 0xc3 after "z". Compared as signed chars, the last name would come first.
  EXPECT_EQ(order, (std::vector<std::string>{"ID", "ab", "abc", "k", "z", "\xc3\xa9"}));
  AutoUString<UTF8> target(UText("old"));
  // The lookup fails before the target is touched, so the old value survives the exception.
  EXPECT_THROW(element.CopyAttributeInto("missing", target), NoSuchAttribute);
  EXPECT_EQ(target, UText("old"));
  element.CopyAttributeInto("k", target);
  EXPECT_EQ(target, UText("2"));
  XMLText shared(UText(std::string(100, 'x')));
  // Both texts have the same 100 bytes after the copy. Writing into one of them must not show in
  // the other.
  XMLText other = shared;
  element.CopyAttributeInto("k", shared);
  EXPECT_EQ(shared, UText("2"));
  EXPECT_EQ(other, UText(std::string(100, 'x')));
}

TEST(XMLElement, EmptyTextIsTheNullRange) {
  auto root = ParseXMLDocument("<a></a>");
  // Without text both pointers are null, so callers must not dereference begin. Copying such a
  // text still empties the target instead of leaving "old" in it.
  EXPECT_EQ(root->Text().begin, nullptr);
  EXPECT_EQ(root->Text().end, nullptr);
  AutoUString<UTF8> target(UText("old"));
  root->CopyTextInto(target);
  EXPECT_TRUE(target.IsEmpty());
}

TEST(XMLElement, CopiesAreIndependent) {
  auto root = ParseXMLDocument("<a k='v'><b>t</b></a>");
  // The copy is taken before the changes and must keep the old name, attribute and missing text,
  // along with its own child b.
  XMLElement copy = *root;
  root->SetName("changed");
  root->SetAttribute("k", "w");
  root->AppendText("more");
  EXPECT_EQ(copy.Name().ToStdString(), "a");
  EXPECT_EQ(copy.GetAttribute("k").ToStdString(), "v");
  EXPECT_EQ(copy.Text().begin, nullptr);
  EXPECT_EQ(copy.Child("b").Text().ToStdString(), "t");
}

TEST(SAXParser, DeclaresUTF8ReadsTheFirstEncodingAttribute) {
  auto record = [](UText name, UText value) { return XMLAttributeRecord{XMLText(name), XMLText(value)}; };
  // The list holds pointers, so these records have to outlive every call that uses them.
  XMLAttributeRecord unnamed = record("", "x"), version = record("version", "1.0"),
                     utf8 = record("Encoding", "UTF-8"), latin = record("encoding", "latin1"),
                     empty = record("encoding", "");
  using List = XMLAttributePointerList;
  // Attributes with other names or none are skipped, and "Encoding" matches in spite of its
  // capital. The first encoding attribute decides alone: latin1 or an empty value gives false even
  // when UTF-8 follows. With no encoding attribute the answer is false as well.
  EXPECT_TRUE(SimpleXML::SAXParser::DeclaresUTF8(List{&unnamed, &version, &utf8}));
  EXPECT_FALSE(SimpleXML::SAXParser::DeclaresUTF8(List{&latin, &utf8}));
  EXPECT_FALSE(SimpleXML::SAXParser::DeclaresUTF8(List{&empty, &utf8}));
  EXPECT_FALSE(SimpleXML::SAXParser::DeclaresUTF8(List{&version}));
}

}  // namespace
