// Random byte soups built from the markup bytes: every tokenizer consumer survives them, and
// the events do not depend on how the input is cut into pieces.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "xml/tests/event_recorder.h"
#include "xml/xml_document_parser.h"
#include "xml/xml_nesting.h"
#include "xml/xml_tree_parser_pl.h"

namespace {

std::string RandomSoup(std::mt19937& random, std::size_t length) {
  static const std::string alphabet = "<>/&;#x?!-[]CDATA='\" \tab01\xc3\xa9";
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string soup;
  for (std::size_t i = 0; i < length; ++i) soup.push_back(alphabet[pick(random)]);
  return soup;
}

TEST(TokenizerRandomInput, EventsIndependentOfPiecesAndNoConsumerFails) {
  std::mt19937 random(20261221);
  for (int round = 0; round < 400; ++round) {
    std::string soup = RandomSoup(random, 1 + round * 3);
    EventRecorder whole, pieces;
    SimpleXMLParserPL(whole).ScanMarkup(UText(soup));
    SimpleXMLParserPL cut(pieces);
    std::uniform_int_distribution<std::size_t> step(1, 7);
    for (std::size_t at = 0; at < soup.size();) {
      std::size_t n = std::min(step(random), soup.size() - at);
      cut.ScanMarkup(UText(soup.data() + at, n));
      at += n;
    }
    ASSERT_EQ(whole.events, pieces.events) << soup;

    XMLTreeParserPL tree;
    tree.ScanMarkup(UText(soup));
    try {
      auto root = ParseXMLDocument(UText(soup));
      EXPECT_NE(root, nullptr);
    } catch (const FormatError&) {
    }
  }
}

}  // namespace
