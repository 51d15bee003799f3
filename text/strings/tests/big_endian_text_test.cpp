// Big-endian bytes of UTF-16 and UTF-32 texts, checked against iconv's UTF-16BE and UTF-32BE.
#include <gtest/gtest.h>

#include "testsupport/peer.h"
#include "text/strings/big_endian_text.h"
#include "text/strings/stream_transcoder.h"

namespace {

TEST(BigEndianText, MatchesIconvOnEveryHost) {
  const UText utf8("A\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E");
  // The octal escapes spell the same bytes as the literal above. They are characters of one, two,
  // three and four UTF-8 bytes; the last needs a surrogate pair, so UTF-16 takes 2 + 2 + 2 + 4 =
  // 10 bytes and UTF-32 takes 4 * 4 = 16.
  const std::string be16 = TestPeer::Run("printf 'A\\303\\251\\342\\202\\254\\360\\235\\204\\236' | iconv -f UTF-8 -t UTF-16BE");
  const std::string be32 = TestPeer::Run("printf 'A\\303\\251\\342\\202\\254\\360\\235\\204\\236' | iconv -f UTF-8 -t UTF-32BE");
  ASSERT_EQ(be16.size(), 10u);
  ASSERT_EQ(be32.size(), 16u);
  const AutoUString<UTF16> wide = TranscodeUText<UTF16, UTF8>(utf8);
  const AutoUString<UTF32> wider = TranscodeUText<UTF32, UTF8>(utf8);
  EXPECT_EQ(ToBigEndianBytes(wide.AsUText()), UText(be16));
  EXPECT_EQ(ToBigEndianBytes(wider.AsUText()), UText(be32));
  EXPECT_EQ(UTF16FromBigEndianBytes(be16), wide.AsUText());
  EXPECT_EQ(UTF32FromBigEndianBytes(be32), wider.AsUText());
  // Three bytes leave a unit incomplete in either form. The explicit length keeps the zero bytes
  // in the text.
  EXPECT_THROW(UTF16FromBigEndianBytes(UText("\0A\0", 3)), InvalidTextEncoding);
  EXPECT_THROW(UTF32FromBigEndianBytes(UText("\0\0\0", 3)), InvalidTextEncoding);
}

}  // namespace
