// Evaluation paths: the branch decisions an evaluation took, one bit each below a leading 1,
// with the cache key of the values it saw and a stamp, so that a result can be confirmed
// later without a full evaluation.
#pragma once

#include <cstdint>

class InspectorContext;

struct EvaluationPath {
  std::uint32_t pathBits = 0;
  std::uint32_t keySum = 0;
  std::uint32_t keyFlags = 0;
  std::uint32_t stamp = 0;

  static constexpr EvaluationPath Unusable() { return {0, 1, 1, 1}; }
  bool IsEmpty() const { return !pathBits && !keySum && !keyFlags && !stamp; }
  bool IsUsable() const { return pathBits != 0; }

  // Whether a result recorded with this path still holds, judged from its stamp alone.
  bool IsCurrent(InspectorContext* context) const;
};

class PathWriter {
 public:
  explicit PathWriter(std::uint32_t* word);
  void Append(bool bit) {
    ++count_;
    *word_ = (*word_ << 1) | (bit ? 1u : 0u);
  }
  std::uint32_t Count() const { return count_; }
  // Compares the bits recorded here (after their leading 1) with bits taken from `reader`;
  // EvaluationPathsDontMatch when they differ or when more than 32 bits were recorded.
  void CheckAgainst(class PathReader& reader) const;

 private:
  std::uint32_t* word_;
  std::uint32_t count_;
};

class PathReader {
 public:
  // Over a non-zero word; its highest set bit becomes the next bit read.
  explicit PathReader(std::uint32_t* word);
  bool Take() {
    const bool bit = (*word_ & 0x80000000u) != 0;
    *word_ <<= 1;
    return bit;
  }

 private:
  std::uint32_t* word_;
};
