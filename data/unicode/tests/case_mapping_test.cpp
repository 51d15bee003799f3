/*
 * Holds the UTF-8 case mapping to fixed byte strings, to a result that outgrows the inline
 * storage, and to Python's upper and lower on a mixed sample. Results pass through Text, which
 * copies them into a std::string, so a failure compares and prints plain bytes.
 */
#include "data/unicode/icu_case_mapping.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/peer.h"

namespace {

std::string Text(const AutoUString<UTF8>& text) { return std::string(text.AsUText().View()); }

TEST(CaseMapping, EmptyInputGivesEmptyResult) {
  EXPECT_TRUE(UTF8ToLower(UText()).IsEmpty());
  EXPECT_TRUE(UTF8ToUpper(UText("")).IsEmpty());
}

TEST(CaseMapping, FullMappingsThatChangeTheLength) {
  // The literal is split before the "e" because a hex escape takes in every hex digit that
  // follows, and "\x9Fe" would be one escape.
  EXPECT_EQ(Text(UTF8ToUpper("stra\xC3\x9F" "e")), "STRASSE");
  // Capital I with dot above lowers to i and a combining dot in the root locale.
  EXPECT_EQ(Text(UTF8ToLower("\xC4\xB0")), "i\xCC\x87");
  EXPECT_EQ(Text(UTF8ToLower("\xC3\x89T\xC3\x89")), "\xC3\xA9t\xC3\xA9");
}

TEST(CaseMapping, ResultLongerThanTheFirstBufferTakesTheSecondCall) {
  // U+0390 (2 bytes) upper-cases to three code points (6 bytes): 40 bytes in, 120 out.
  std::string input;
  for (int i = 0; i < 20; ++i) input += "\xCE\x90";
  std::string expected;
  for (int i = 0; i < 20; ++i) expected += "\xCE\x99\xCC\x88\xCC\x81";
  AutoUString<UTF8> upper = UTF8ToUpper(input);
  EXPECT_EQ(Text(upper), expected);
  // The 120 bytes of result must have left the object's own storage; otherwise the longer path was
  // not exercised.
  EXPECT_FALSE(upper.IsInline());
}

TEST(CaseMapping, AgreesWithPython) {
  if (!TestPeer::Available("python3")) GTEST_SKIP() << "python3 not installed";
  // U+01C5, the last character, is a title-case letter that changes in both directions.
  const std::string sample = "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, \xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1 "
                             "\xD0\x9C\xD0\xB8\xD1\x80 \xEF\xAC\x81 Dza \xC7\x85";
  const std::string script = "python3 -c \"import sys; t=open(sys.argv[1],encoding='utf-8').read(); "
                             "sys.stdout.write(t.upper()+'\\n'+t.lower())\" \"$IN\"";
  const std::string expected = TestPeer::RunWithInputFile(script, sample);
  EXPECT_EQ(Text(UTF8ToUpper(sample)) + "\n" + Text(UTF8ToLower(sample)), expected);
}

}  // namespace
