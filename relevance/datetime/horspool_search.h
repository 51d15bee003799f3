// Whether a byte pattern occurs in a text that arrives in pieces, without joining them: a
// Boyer-Moore-Horspool search that carries the longest pattern prefix ending one piece into
// the next, so that a match spanning pieces is found and no earlier piece is read again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/text_range.h"

class HorspoolPattern {
 public:
  // The pattern must not be empty (an empty pattern is found at once, without a search); its
  // bytes must outlive the pattern.
  void Build(UText pattern);

  UText Bytes() const { return pattern_; }
  std::uint8_t Shift(unsigned char byte) const { return shift_[byte]; }
  // The longest pattern prefix ending a text that ended with the first `matched` (< length)
  // pattern bytes and then `byte`; amortised constant over a run of calls.
  std::size_t Extend(std::size_t matched, char byte) const;

 private:
  UText pattern_;
  std::uint8_t shift_[256] = {};
  std::vector<std::size_t> border_;  // [i]: longest proper prefix that ends the first i + 1 bytes
};

class HorspoolSearch {
 public:
  explicit HorspoolSearch(const HorspoolPattern& pattern) : pattern_(pattern) {}

  // Scans the next piece; true once the pattern has been found (then feed no more pieces).
  bool SearchRange(UText piece);

 private:
  // Whether the candidate ending at offset `end` of the piece matches on its part inside the
  // piece and on its part within the carried prefix.
  bool Matches(UText piece, std::ptrdiff_t end) const;

  const HorspoolPattern& pattern_;
  std::ptrdiff_t candidateEnd_ = 0;  // offset from the current piece's begin
  std::ptrdiff_t carry_ = 0;         // pattern bytes that matched the end of earlier pieces
};

// The name the rope strings use for the search.
using HorspoolSearcher = HorspoolSearch;
