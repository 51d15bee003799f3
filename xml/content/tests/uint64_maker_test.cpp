// Decimal header values: blanks skipped anywhere, and what bad text leaves in the target.
#include <gtest/gtest.h>

#include <string>

#include "xml/content/uint64_maker.h"

namespace {

struct MakerCase {
  std::string text;
  bool valid;
  std::uint64_t value;
};

TEST(Uint64Maker, BadTextZeroesTheTarget) {
  const MakerCase cases[] = {
      {" 1 2\t3 ", true, 123},
      {"18446744073709551615", true, 18446744073709551615ull},
      {"18446744073709551616", false, 0},
      {"", false, 0},
      {"  ", false, 0},
      {"12x", false, 0},
  };
  for (const auto& c : cases) {
    std::uint64_t target = 77;
    Uint64Maker maker;
    maker.SetTarget(&target);
    maker.Begin();
    // The value may arrive in pieces.
    for (const char ch : c.text) maker.Receive(UText(&ch, 1));
    maker.End();
    EXPECT_EQ(maker.Valid(), c.valid) << c.text;
    EXPECT_EQ(target, c.valid ? c.value : 0u) << c.text;

    std::uint64_t whole = 77;
    EXPECT_EQ(Uint64Maker::Parse(UText(c.text), whole), c.valid) << c.text;
    EXPECT_EQ(whole, c.valid ? c.value : 0u) << c.text;
  }
}

}  // namespace
