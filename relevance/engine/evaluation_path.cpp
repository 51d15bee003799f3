// The path bit writer and reader and the stamp check.
#include "relevance/engine/evaluation_path.h"

#include <bit>

#include "relevance/engine/cache_key.h"
#include "relevance/engine/evaluation_errors.h"
#include "relevance/engine/inspector_context.h"

// Keeps an evaluation's choices as bits of one word behind a leading 1, from which the writer
// derives its count and the reader its starting point.
PathWriter::PathWriter(std::uint32_t* word)
    : word_(word), count_(static_cast<std::uint32_t>(std::bit_width(*word))) {}

PathReader::PathReader(std::uint32_t* word) : word_(word) {
  // Shifting a 32-bit word by 32 is undefined, hence the test for zero. The word 101 in binary
  // moves up by 29.
  if (*word_) *word_ <<= std::countl_zero(*word_);
}

void PathWriter::CheckAgainst(PathReader& reader) const {
  if (count_ > 32) throw EvaluationPathsDontMatch();
  std::uint32_t copy = *word_;
  if (!copy) return;
  PathReader own(&copy);
  own.Take();  // the leading 1
  for (std::uint32_t i = 1; i < count_; ++i) {
    if (own.Take() != reader.Take()) throw EvaluationPathsDontMatch();
  }
}

bool EvaluationPath::IsCurrent(InspectorContext* context) const {
  if (!pathBits) return !keySum && !keyFlags && !stamp;
  // No expression is at hand here to recompute such a key.
  if (keyFlags & CacheKey::ValueBit) return false;
  InspectorContextScope scope(context);
  return CacheKey::Stamp(keyFlags, keySum) == stamp;
}
