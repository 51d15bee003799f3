/*
 * Checks normalization to form C in UTF-8 and UTF-16 with fixed strings and against Python's
 * unicodedata, and that the reported ICU version equals that of the headers. Malformed UTF-8 has
 * to raise, while empty input gives an empty result.
 */
#include "data/unicode/nfc_normalization.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/peer.h"
#include "data/unicode/icu_version.h"
#include "text/strings/stream_transcoder.h"

#include <unicode/uvernum.h>

namespace {

std::string Text(const AutoUString<UTF8>& text) { return std::string(text.AsUText().View()); }

TEST(NormalizeUTF8, ComposesToFormC) {
  EXPECT_EQ(Text(NormalizeUTF8("e\xCC\x81")), "\xC3\xA9");
  // Hangul jamo compose into one syllable; a singleton (the Angstrom sign) maps to its letter.
  EXPECT_EQ(Text(NormalizeUTF8("\xE1\x84\x80\xE1\x85\xA1")), "\xEA\xB0\x80");
  EXPECT_EQ(Text(NormalizeUTF8("\xE2\x84\xAB")), "\xC3\x85");
  EXPECT_TRUE(NormalizeUTF8(UText()).IsEmpty());
}

TEST(NormalizeUTF8, TextAlreadyInFormCIsReturnedUnchanged) {
  const std::string text = "d\xC3\xA9j\xC3\xA0 vu \xE2\x82\xAC \xF0\x9F\x98\x80";
  EXPECT_EQ(Text(NormalizeUTF8(text)), text);
}

TEST(NormalizeUTF8, MalformedInputIsRefused) {
  // A character cut off at the end and an encoded surrogate are both refused, not replaced.
  EXPECT_THROW(NormalizeUTF8("a\xC3"), InvalidTextEncoding);
  EXPECT_THROW(NormalizeUTF8("\xED\xA0\x80"), InvalidTextEncoding);
}

TEST(NormalizeUTF16, LongTextBeyondTheInlineStorage) {
  std::u16string text;
  // Each pair of A and combining ring becomes the single unit U+00C5, so 100 units go in and 50
  // come out.
  for (int i = 0; i < 50; ++i) text += u"A\u030A";
  AutoUString<UTF16> normalized = NormalizeUTF16(AsUText16(text));
  EXPECT_EQ(std::u16string(normalized.AsUText().View()), std::u16string(50, u'\u00C5'));
}

TEST(NormalizeUTF8, AgreesWithPython) {
  if (!TestPeer::Available("python3")) GTEST_SKIP() << "python3 not installed";
  // In "A\xCC\x8A\xCC\xA3" the ring precedes the dot below. Canonical order puts the dot first, so
  // the result is U+1EA0 followed by the ring, not U+00C5 followed by the dot. The fi ligature has
  // to stay, as form C leaves compatibility characters alone.
  const std::string sample = "Cafe\xCC\x81 A\xCC\x8A\xCC\xA3 \xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB o\xCC\x88\xCC\x81 "
                             "\xEF\xAC\x81 \xE2\x84\xA6 q\xCC\xA3\xCC\x87";
  const std::string script = "python3 -c \"import sys,unicodedata; t=open(sys.argv[1],encoding='utf-8').read(); "
                             "sys.stdout.write(unicodedata.normalize('NFC',t))\" \"$IN\"";
  // The script writes without a final newline, so its output can be compared whole.
  EXPECT_EQ(Text(NormalizeUTF8(sample)), TestPeer::RunWithInputFile(script, sample));
}

TEST(ICUVersionText, NamesTheLinkedLibrary) {
  // The headers built against and the library linked are one installation.
  EXPECT_EQ(ICUVersionText(), U_ICU_VERSION);
}

}  // namespace
