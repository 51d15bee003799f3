// A star-separated pattern matches when its first piece matches the name's start, its last
// piece the name's end, and each piece between them can be found, leftmost first, in order.
// Taking the leftmost place for a middle piece never loses a match: it leaves the most room.
#include "platform/files/wildcard.h"

#include <string_view>

namespace Wildcard {
namespace {

bool PieceAt(std::string_view piece, std::string_view name, std::size_t at) {
  if (at + piece.size() > name.size()) return false;
  for (std::size_t i = 0; i < piece.size(); ++i)
    if (piece[i] != '?' && piece[i] != name[at + i]) return false;
  return true;
}

}  // namespace

bool Matches(UText patternText, UText nameText) {
  std::string_view pattern = patternText.View();
  std::string_view name = nameText.View();
  std::size_t firstStar = pattern.find('*');
  if (firstStar == std::string_view::npos) return pattern.size() == name.size() && PieceAt(pattern, name, 0);

  std::size_t lastStar = pattern.rfind('*');
  std::string_view head = pattern.substr(0, firstStar);
  std::string_view tail = pattern.substr(lastStar + 1);
  if (head.size() + tail.size() > name.size()) return false;
  if (!PieceAt(head, name, 0) || !PieceAt(tail, name, name.size() - tail.size())) return false;

  std::size_t from = head.size();
  const std::size_t limit = name.size() - tail.size();
  std::size_t at = firstStar + 1;
  while (at < lastStar) {
    std::size_t next = pattern.find('*', at);
    std::string_view piece = pattern.substr(at, next - at);
    at = next + 1;
    if (piece.empty()) continue;
    bool found = false;
    for (; from + piece.size() <= limit; ++from) {
      if (PieceAt(piece, name, from)) {
        found = true;
        break;
      }
    }
    if (!found) return false;
    from += piece.size();
  }
  return true;
}

}  // namespace Wildcard
