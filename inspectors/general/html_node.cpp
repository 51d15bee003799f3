// Lengths and texts of node trees, walked in text order.
#include "inspectors/general/html_node.h"

#include <cstring>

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
  AppendTree(text);
  return text;
}

inspector_string HtmlNode::Flatten() const {
  if (IsLeaf()) return text_;
  return inspector_string(UText(SubtreeText()));
}

void HtmlNode::AppendTree(std::string& out) const {
  VisitPieces([&](UText piece) {
    out.append(piece.begin, piece.Length());
    return true;
  });
}

void HtmlNode::WriteTree(MutableUText& out) const {
  VisitPieces([&](UText piece) {
    const std::size_t room = static_cast<std::size_t>(out.end - out.begin);
    const std::size_t n = piece.Length() < room ? piece.Length() : room;
    if (n) std::memcpy(out.begin, piece.begin, n);
    out.begin += n;
    return out.begin != out.end;
  });
}
