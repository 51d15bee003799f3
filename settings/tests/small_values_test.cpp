// The first number of a text, download request targets and the masthead-derived key marker.
#include <gtest/gtest.h>

#include <string>

#include "settings/download_request_target.h"
#include "settings/first_number.h"
#include "settings/masthead_key_marker.h"

TEST(FirstNumber, TakesTheFirstRunOfDigits) {
  const struct {
    const char* text;
    std::uint64_t wide;
    std::uint32_t narrow;
  } cases[] = {
      {"abc", 0, 0},
      {"", 0, 0},
      {" 1234,5", 1234, 1234},
      {"x-17y", 17, 17},
      {"007", 7, 7},
      {"Success=42", 42, 42},
      {"4294967295", 4294967295u, 4294967295u},
      {"4294967296", 4294967296u, 0},
      {"18446744073709551615", 18446744073709551615u, 0},
      {"18446744073709551616", 0, 0},
      {"a1b2", 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextRange::DigitsToInt64(c.text), c.wide) << c.text;
    EXPECT_EQ(TextRange::DigitsToInt32(c.text), c.narrow) << c.text;
  }
  // A run longer than the 64 inline bytes of a short text.
  const std::string long_text = std::string(100, 'x') + "99";
  EXPECT_EQ(TextRange::DigitsToInt64(long_text), 99u);
}

TEST(DownloadRequestTarget, AcceptsExactlyTheThreeShapes) {
  OpenSSLHashValue hash;
  hash.algorithm = 672;
  hash.length = 1;
  const std::vector<OpenSSLHashValue> none;
  const std::vector<OpenSSLHashValue> one{hash};
  const std::optional<std::string> url("http://relay/file");
  const struct {
    const char* label;
    std::optional<std::uint32_t> action, item;
    const std::vector<OpenSSLHashValue>* hashes;
    std::optional<std::uint64_t> size;
    std::optional<std::string> url;
    int shape;  // 0 refused, 1 whole action, 2 numbered item, 3 described item
  } cases[] = {
      {"action alone", 1, {}, &none, {}, {}, 1},
      {"action and size", 1, {}, &none, 10, {}, 0},
      {"numbered", 1, 2, &none, {}, url, 2},
      {"numbered with hashes and size", 1, 2, &one, 10, url, 2},
      {"numbered without url", 1, 2, &none, {}, {}, 0},
      {"described", 1, {}, &one, 10, url, 3},
      {"described without hashes", 1, {}, &none, 10, url, 0},
      {"described without size", 1, {}, &one, {}, url, 0},
      {"no action id", {}, {}, &none, {}, {}, 0},
      {"no action id, numbered", {}, 2, &one, 10, url, 0},
  };
  for (const auto& c : cases) {
    if (c.shape == 0) {
      EXPECT_THROW(DownloadRequestTarget(c.action, c.item, *c.hashes, c.size, c.url), NotADownloadRequestTarget)
          << c.label;
      continue;
    }
    DownloadRequestTarget target(c.action, c.item, *c.hashes, c.size, c.url);
    EXPECT_EQ(target.IsWholeActionTarget(), c.shape == 1) << c.label;
    EXPECT_EQ(target.IsNumberedItemTarget(), c.shape == 2) << c.label;
    EXPECT_EQ(target.IsDescribedItemTarget(), c.shape == 3) << c.label;
  }
  EXPECT_NE(std::string(NotADownloadRequestTarget().what()).find("NotADownloadRequestTarget"), std::string::npos);
}

TEST(MastheadDerivedKeyMarker, RecognisesTheFiveMarkerBytes) {
  EXPECT_TRUE(HasMastheadDerivedKeyMarker("+TVK+abc"));
  EXPECT_TRUE(HasMastheadDerivedKeyMarker("+TVK+"));
  EXPECT_FALSE(HasMastheadDerivedKeyMarker("+tvk+abc"));
  EXPECT_FALSE(HasMastheadDerivedKeyMarker("+TVK"));
  EXPECT_FALSE(HasMastheadDerivedKeyMarker(""));
  EXPECT_FALSE(HasMastheadDerivedKeyMarker(" +TVK+"));
  EXPECT_EQ(kMastheadDerivedKeyCommonName.Length(), 35u);
  ReentrantMutexGuard guard(MastheadDerivedKeysEncryptorMutex());
  EXPECT_TRUE(guard.Holds());
}
