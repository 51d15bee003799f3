// XMLTreeParserPL: trees of fresh and reused parses, truncated documents and the depth bound.
#include "xml/xml_tree_parser_pl.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "xml/xml_nesting.h"

namespace {

// Shows the child list as it stands, including elements left over from an earlier parse that
// ClearElements has not yet removed.
std::vector<std::string> ChildNames(const XMLElementPL& element) {
  std::vector<std::string> names;
  for (const XMLElementPL& child : element.Children()) names.push_back(child.Name().ToStdString());
  return names;
}

TEST(XMLTreeParserPL, EmptyElementIsAChildWithoutContent) {
  XMLTreeParserPL parser;
  parser.ScanMarkup("<r a='1'><x>t</x> <y k='2'/><z/></r>");
  XMLElementPL* root = parser.Root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->Name().ToStdString(), "r");
  EXPECT_EQ(root->AttributeValue("a").ToStdString(), "1");
  // The blank between x and y belongs to the root's text. An empty element such as y opens and
  // closes at once, so it does not stay on the stack.
  EXPECT_EQ(root->Text().ToStdString(), " ");
  ASSERT_EQ(ChildNames(*root), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(root->Children().front().Text().ToStdString(), "t");
  const XMLElementPL& empty = *std::next(root->Children().begin());
  EXPECT_EQ(empty.AttributeValue("k").ToStdString(), "2");
  EXPECT_TRUE(empty.Text().IsEmpty());
  EXPECT_TRUE(empty.Children().empty());
  EXPECT_TRUE(parser.IsComplete());
}

TEST(XMLTreeParserPL, TextAroundChildrenAndOutsideTheRoot) {
  XMLTreeParserPL parser;
  parser.ScanMarkup("lead<a>1<b></b>2</a>trail<");
  XMLElementPL* root = parser.Root();
  ASSERT_NE(root, nullptr);
  // The end tag of b makes a the current element again, so "2" is added to the "1" from before the
  // child. Text outside the root is dropped.
  EXPECT_EQ(root->Text().ToStdString(), "12");
  ASSERT_EQ(ChildNames(*root), std::vector<std::string>{"b"});
  EXPECT_TRUE(root->Children().front().Text().IsEmpty());
}

TEST(XMLTreeParserPL, EntitiesReachTheTextDecoded) {
  XMLTreeParserPL parser;
  parser.ScanMarkup("<a>x&amp;y</a>");
  EXPECT_EQ(parser.Root()->Text().ToStdString(), "x&y");
}

TEST(XMLTreeParserPL, SecondDocumentReusesTheElementsOfTheFirst) {
  XMLTreeParserPL parser;
  parser.ScanMarkup("<r><c></c><d></d></r>");
  XMLElementPL* root = parser.Root();
  const XMLElementPL* oldC = &root->Children().front();
  // The second parse overwrites the elements of the first in place: r becomes s and c becomes x at
  // the same addresses. Pointers into the tree therefore stay usable here but show new content,
  // and the unused d remains in the list.
  parser.ScanMarkup("<s><x></x></s>");
  EXPECT_EQ(parser.Root(), root);
  EXPECT_EQ(root->Name().ToStdString(), "s");
  EXPECT_EQ(ChildNames(*root), (std::vector<std::string>{"x", "d"}));
  EXPECT_EQ(&root->Children().front(), oldC);
  // ClearElements drops the children that the latest parse did not reuse, here d, and returns the
  // child list itself. Call it before trusting the number of children after a second parse.
  XMLElementPL::ChildList& children = root->ClearElements();
  EXPECT_EQ(ChildNames(*root), std::vector<std::string>{"x"});
  EXPECT_EQ(children.size(), 1u);
  // Without a cursor a second call changes nothing.
  EXPECT_EQ(root->ClearElements().size(), 1u);
}

TEST(XMLTreeParserPL, ReuseAppendsWhenTheOldChildrenRunOut) {
  XMLTreeParserPL parser;
  parser.ScanMarkup("<r><c></c></r>");
  // The one old child is reused as p, then q and s are appended. Nothing is left over, so
  // ClearElements keeps all three.
  parser.ScanMarkup("<r><p></p><q></q><s></s></r>");
  EXPECT_EQ(ChildNames(*parser.Root()), (std::vector<std::string>{"p", "q", "s"}));
  EXPECT_EQ(parser.Root()->ClearElements().size(), 3u);
}

TEST(XMLTreeParserPL, AttributesCompareIgnoringCase) {
  XMLTreeParserPL parser;
  parser.ScanMarkup("<r name='v' name='w'></r>");
  EXPECT_TRUE(parser.Root()->HasAttribute("NAME"));
  // Both attributes are kept and the lookup returns the first, so the value is "v" and not "w".
  EXPECT_EQ(parser.Root()->AttributeValue("Name").ToStdString(), "v");
  EXPECT_EQ(parser.Root()->Attributes().size(), 2u);
  EXPECT_FALSE(parser.Root()->HasAttribute("other"));
  // A missing attribute gives an empty value and no exception; only HasAttribute tells it apart
  // from an empty one.
  EXPECT_TRUE(parser.Root()->AttributeValue("other").IsEmpty());
}

TEST(XMLTreeParserPL, TruncatedDocumentLeavesTheStackOpen) {
  XMLTreeParserPL parser;
  parser.ScanMarkup("<r><c>");
  // The stack holds the open elements, here r and c, and a document is complete when it is empty.
  // ClearStack gives up the open elements, so completeness afterwards says nothing about the
  // input.
  EXPECT_EQ(parser.NodeStack().size(), 2u);
  EXPECT_FALSE(parser.IsComplete());
  parser.ClearStack();
  EXPECT_TRUE(parser.IsComplete());
}

TEST(XMLTreeParserPL, NothingButTextOrEndTagsBuildsNoRoot) {
  for (const char* input : {"", "text", "</a></b>", "<?xml version='1.0'?>", "<!-- c -->"}) {
    XMLTreeParserPL parser;
    parser.ScanMarkup(input);
    // Scanning such input does not throw, so callers have to check Root for null before using it.
    EXPECT_EQ(parser.Root(), nullptr) << input;
  }
}

TEST(XMLTreeParserPL, CopyingAnElementCopiesItsSubtree) {
  XMLTreeParserPL parser;
  parser.ScanMarkup("<r k='v'><a><b>t</b></a></r>");
  XMLElementPL copy(*parser.Root());
  // This parse reuses the elements that the copy was made from, so the copy keeps its content only
  // if it owns its whole subtree.
  parser.ScanMarkup("<z></z>");
  EXPECT_EQ(copy.Name().ToStdString(), "r");
  ASSERT_EQ(ChildNames(copy), std::vector<std::string>{"a"});
  EXPECT_EQ(copy.Children().front().Children().front().Text().ToStdString(), "t");
}

TEST(XMLTreeParserPL, NestingBeyondTheBoundIsRefused) {
  std::string within, beyond;
  // The bound itself is allowed: that many open elements fit on the stack, and one more throws.
  for (std::size_t i = 0; i < kMaxXMLNestingDepth; ++i) within += "<e>";
  beyond = within + "<e>";
  XMLTreeParserPL parser;
  parser.ScanMarkup(within);
  EXPECT_EQ(parser.NodeStack().size(), kMaxXMLNestingDepth);
  XMLTreeParserPL deeper;
  EXPECT_THROW(deeper.ScanMarkup(beyond), XMLNestingTooDeep);
}

}  // namespace
