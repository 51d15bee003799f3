// The 36-character UUID form and lowering texts in place.
#include "inspectors/os/uuid_text.h"

#include <gtest/gtest.h>

namespace {

// The form is groups of 8, 4, 4, 4 and 12 hex digits of either case. The text ending in \xc3\xa9
// is 36 bytes long, so its length alone cannot refuse it.
TEST(UuidText, TheThirtySixCharacterForm) {
  const std::pair<std::string, bool> cases[] = {
      {"0011aabb-4455-6677-8899-aabbccddeeff", true},
      {"0011AABB-4455-6677-8899-AABBCCDDEEFF", true},
      {"00000000-0000-0000-0000-000000000000", true},
      {"0011aabb-4455-6677-8899-aabbccddeef", false},    // 35 bytes
      {"0011aabb-4455-6677-8899-aabbccddeeff0", false},  // 37 bytes
      {"0011aabb4-455-6677-8899-aabbccddeeff", false},   // a dash elsewhere
      {"0011aabb-4455-6677-8899a-abbccddeeff", false},
      {"0011aabg-4455-6677-8899-aabbccddeeff", false},
      {"{011aabb-4455-6677-8899-aabbccddeeff", false},
      {"0011aabb-4455-6677-8899-aabbccddee\xc3\xa9", false},
      {"", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(IsUUIDText(UText(text)), expected) << text;
}

// The bytes \xc3\x89 are a capital E with an acute accent in UTF-8; they must stay as they are,
// not become \xc3\xa9.
TEST(UuidText, LowersEveryAsciiByteOnly) {
  std::string text = "AbC-09-\xc3\x89-Z";
  ToLowerInPlace(text);
  EXPECT_EQ(text, "abc-09-\xc3\x89-z");
}

}  // namespace
