// The random numbers that other layers draw, their ranges at the edges, and the string-hash,
// random and cryptography inspectors on a thread whose evaluation has no context, where each
// must fail rather than answer.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "inspectors/general/crypto_inspector_context.h"
#include "inspectors/general/random_values.h"
#include "relevance/types/tests/evaluation_support.h"

TEST(RandomValues, SizesAndEdges) {
  EXPECT_TRUE(RandomBytes(0).empty());
  EXPECT_EQ(RandomBytes(33).size(), 33u);
  EXPECT_THROW(RandomBytes(-1), std::length_error);
  EXPECT_EQ(RandomBelow(0), 0u);
  EXPECT_EQ(RandomInRange(0), 0u);
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(RandomBelow(1), 0u);
    EXPECT_LT(RandomBelow(7), 7u);
    EXPECT_LE(RandomInRange(1), 1u);
  }
}

TEST(RandomValues, EveryValueOfASmallRangeComesOut) {
  std::set<std::uint64_t> inRange;
  std::set<std::uint32_t> below;
  for (int i = 0; i < 2000; ++i) {
    inRange.insert(RandomInRange(4));
    below.insert(RandomBelow(5));
  }
  EXPECT_EQ(inRange, (std::set<std::uint64_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(below, (std::set<std::uint32_t>{0, 1, 2, 3, 4}));
}

TEST(RandomValues, BelowCoversTheWholeUnsignedRange) {
  // Above 2^31 half the values no longer fit a signed 32-bit result.
  const std::uint32_t n = 0xFFFFFFFFu;
  bool upperHalf = false;
  for (int i = 0; i < 64; ++i) {
    const std::int64_t below = RandomBelow(n);
    EXPECT_TRUE(below >= 0 && below < std::int64_t{n}) << below;
    upperHalf = upperHalf || below >= 0x80000000LL;
  }
  EXPECT_TRUE(upperHalf);
}

TEST(RandomValues, LargestRangeStillEnds) {
  // The bucket is 1: only the value 2^64 - 1 itself is drawn again.
  const std::uint64_t n = ~std::uint64_t{0} - 1;
  for (int i = 0; i < 100; ++i) EXPECT_LE(RandomInRange(n), n);
  // Sixteen draws of eight bytes are not all alike.
  std::set<std::uint64_t> values;
  for (int i = 0; i < 16; ++i) values.insert(RandomUInt64());
  EXPECT_GT(values.size(), 1u);
}

TEST(CryptoInspectors, WithoutAContextEveryOneFails) {
  CheckAnswers({
      {"md5 of \"abc\"", "Error: NoInspectorContext"},
      {"sha256 of \"\"", "Error: NoInspectorContext"},
      {"random integer", "Error: NoInspectorContext"},
      {"random integer of 3", "Error: NoInspectorContext"},
      {"random floating point", "Error: NoInspectorContext"},
      {"fips mode of cryptography", "Error: NoInspectorContext"},
  });
}

TEST(CryptoInspectors, FailureTexts) {
  EXPECT_EQ(InvalidHashAlgorithm().GetErrorText().ToStdString(), "Invalid hash algorithm");
  EXPECT_EQ(InvalidHashFipsAlgorithm().GetMessage().ToStdString(), "Hash algorithm not available in fips mode");
}
