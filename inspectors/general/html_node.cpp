// Lengths and texts of node trees, walked in text order.
#include "inspectors/general/html_node.h"

std::uint64_t HtmlNode::SubtreeTextLength() const {
  std::uint64_t length = 0;
  VisitPieces([&](UText piece) {
    length += piece.Length();
    return true;
  });
  return length;
}

std::string HtmlNode::SubtreeText() const {
  std::string text;
  text.reserve(SubtreeTextLength());
  VisitPieces([&](UText piece) {
    text.append(piece.begin, piece.Length());
    return true;
  });
  return text;
}
