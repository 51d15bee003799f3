// The carry is what lets a match span pieces: the text just before the current piece is known
// to equal the pattern's first `carry` bytes, so a candidate starting before the piece is
// compared there against the pattern itself. The carry is brought forward with prefix borders,
// so that many small pieces cost time linear in their bytes, not in the pattern's length.
#include "relevance/datetime/horspool_search.h"

#include <algorithm>

void HorspoolPattern::Build(UText pattern) {
  pattern_ = pattern;
  const std::size_t length = pattern.Length();
  const std::size_t counted = length <= 254 ? length - 1 : 254;
  std::fill(std::begin(shift_), std::end(shift_), static_cast<std::uint8_t>(length <= 254 ? length : 255));
  for (std::size_t i = length - 1 - counted; i + 1 < length; ++i) {
    shift_[static_cast<unsigned char>(pattern.begin[i])] = static_cast<std::uint8_t>(length - 1 - i);
  }
  border_.assign(length, 0);
  for (std::size_t i = 1, matched = 0; i < length; ++i) {
    while (matched > 0 && pattern.begin[i] != pattern.begin[matched]) matched = border_[matched - 1];
    if (pattern.begin[i] == pattern.begin[matched]) ++matched;
    border_[i] = matched;
  }
}

std::size_t HorspoolPattern::Extend(std::size_t matched, char byte) const {
  while (matched > 0 && pattern_.begin[matched] != byte) matched = border_[matched - 1];
  return pattern_.begin[matched] == byte ? matched + 1 : 0;
}

bool HorspoolSearch::Matches(UText piece, std::ptrdiff_t end) const {
  const UText p = pattern_.Bytes();
  const auto length = static_cast<std::ptrdiff_t>(p.Length());
  const std::ptrdiff_t start = end - length;
  for (std::ptrdiff_t at = std::min<std::ptrdiff_t>(end, piece.Length()) - 1; at >= start; --at) {
    // Before the piece the text is the carried prefix: position -k holds pattern byte carry - k.
    const char text = at >= 0 ? piece.begin[at] : p.begin[carry_ + at];
    if (text != p.begin[at - start]) return false;
  }
  return true;
}

bool HorspoolSearch::SearchRange(UText piece) {
  const auto length = static_cast<std::ptrdiff_t>(pattern_.Bytes().Length());
  const auto size = static_cast<std::ptrdiff_t>(piece.Length());
  candidateEnd_ = length - carry_;
  while (candidateEnd_ <= size) {
    if (Matches(piece, candidateEnd_)) return true;
    candidateEnd_ += pattern_.Shift(static_cast<unsigned char>(piece.begin[candidateEnd_ - 1]));
  }
  // The longest pattern prefix that ends the text so far. It is shorter than the pattern, so
  // a piece at least that long decides it alone; a shorter one extends the carry. No match
  // ends in the piece, so the prefix never grows to the whole pattern.
  std::ptrdiff_t from = 0;
  std::size_t matched = static_cast<std::size_t>(carry_);
  if (size >= length - 1) {
    from = size - (length - 1);
    matched = 0;
  }
  for (std::ptrdiff_t at = from; at < size; ++at) matched = pattern_.Extend(matched, piece.begin[at]);
  carry_ = static_cast<std::ptrdiff_t>(matched);
  candidateEnd_ = length + size - carry_;
  return false;
}
