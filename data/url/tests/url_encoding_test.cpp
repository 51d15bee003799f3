/*
 * Tests percent-coding at three levels: whole texts encoded by character set, the streaming
 * URLEncoder and URLDecoder fed in pieces, and the functions that join coding with a character set
 * conversion. The sets are compared with Python's quote for each byte value. The decoding
 * functions differ in what they do with an escape cut off at the end of the text, and several
 * cases exist to pin that difference down.
 */
#include "data/url/url_encoding.h"

#include <gtest/gtest.h>
#include <unicode/utypes.h>

#include <sstream>
#include <string>

#include "testsupport/peer.h"
#include "data/url/url_character_sets.h"
#include "data/url/url_coding_filters.h"

namespace {

std::string S(const AutoUString<UTF8>& text) { return std::string(text.AsUText().View()); }
std::string S(const AutoUString<IANANamedTextEncoding>& text) { return std::string(text.AsUText().View()); }

TEST(URLEncoding, SetsOnOneText) {
  const std::string text = "a b/c?d";
  // The path set escapes "/" because it is meant for the inside of a segment; the query set lets
  // "/" and "?" stand. Escapes are written with lower-case digits.
  EXPECT_EQ(S(UrlEncodeBytes(text, URLCharacterClasses())), "a%20b%2fc%3fd");
  EXPECT_EQ(S(UrlEncodeBytes(text, URLPathCharacterSet())), "a%20b%2fc%3fd");
  EXPECT_EQ(S(UrlEncodeBytes(text, URLQueryCharacterSet())), "a%20b/c?d");
  EXPECT_EQ(UrlEncodeToString("100%", URLCharacterClasses()), "100%25");
  // The path set contains "%", so the sign is left as it is; in the plain classes above it becomes
  // %25.
  EXPECT_EQ(UrlEncodeToString("100%", URLPathCharacterSet()), "100%");
  EXPECT_EQ(UrlEncodeToString("\xC3\xA9", URLPrintableSet()), "%c3%a9");
  // The printable set keeps the space but not "%".
  EXPECT_EQ(UrlEncodeToString("a b%", URLPrintableSet()), "a b%25");
  EXPECT_TRUE(UrlEncodeBytes(UText(), URLCharacterClasses()).IsEmpty());
}

// Each set against Python's quote with the set's own members as the safe characters, for every
// byte value on its own and for a longer text (hex digits lower-cased, as the encoder writes).
TEST(URLEncoding, AgreesWithPythonQuote) {
  if (!TestPeer::Available("python3")) GTEST_SKIP() << "python3 not installed";
  struct Set {
    const char* name;
    const CharacterSet& set;
    const char* safe;  // the members beyond the unreserved ones
  } sets[] = {
      {"unreserved", URLCharacterClasses(), ""},
      {"path", URLPathCharacterSet(), "%!$&'()*+,;=:@"},
      {"query", URLQueryCharacterSet(), "%!$&'()*+,;=:@/?"},
      {"fragment", URLFragmentCharacterSet(), "%!$&'()*+,;=:@/?"},
      {"segment-nz-nc", URLSegmentNoColonSet(), "%!$&'()*+,;=@"},
      {"reg-name", URLRegNameSet(), "%!$&'()*+,;="},
      {"userinfo", URLUserInfoSet(), "%!$&'()*+,;=:"},
  };
  std::string input;
  // The counter is an int because an unsigned char could not reach 256 to end the loop. These 256
  // bytes come first in the file, and the script splits the input at that offset.
  for (int b = 0; b < 256; ++b) input += static_cast<char>(b);
  const std::string longText = "caf\xC3\xA9 & cr\xC3\xA8me/br\xC3\xBBl\xC3\xA9" "e?x=1;y=[2]#z@w:v 50%";
  for (const Set& s : sets) {
    std::string safe = s.safe;
    std::string escapedSafe;
    // Each member is written as a Python hex escape, "%" as \x25, because "$" would be expanded by
    // the shell and the quote would end the Python literal.
    for (char c : safe) escapedSafe += "\\x" + std::string(1, "0123456789abcdef"[(c >> 4) & 15]) + "0123456789abcdef"[c & 15];
    const std::string script =
        "python3 -c \"\nimport sys, re\nfrom urllib.parse import quote\ndata=open(sys.argv[1],'rb').read()\n"
        "safe='" + escapedSafe + "'\nlow=lambda t: re.sub('%[0-9A-F]{2}', lambda m: m.group(0).lower(), t)\n"
        "for i in range(256): print(low(quote(data[i:i+1], safe=safe)))\n"
        "print(low(quote(data[256:], safe=safe)))\n\" \"$IN\"";
    // Yields 257 lines for each set, one for each byte value and one for the long text. The
    // newline byte is escaped to %0a by quote, so it cannot add a line of its own.
    std::istringstream expected(TestPeer::RunWithInputFile(script, input + longText));
    std::string line;
    for (int b = 0; b < 256; ++b) {
      ASSERT_TRUE(std::getline(expected, line)) << s.name;
      const char byte = static_cast<char>(b);
      // The length is given explicitly because byte 0 would otherwise end the text.
      EXPECT_EQ(UrlEncodeToString(UText(&byte, 1), s.set), line) << s.name << " byte " << b;
    }
    ASSERT_TRUE(std::getline(expected, line));
    EXPECT_EQ(UrlEncodeToString(longText, s.set), line) << s.name;
  }
}

TEST(URLDecoding, EscapesAndMalformedEscapes) {
  EXPECT_EQ(S(UrlDecodeBytes("%41%42")), "AB");
  EXPECT_EQ(S(UrlDecodeBytes("%4a%4A")), "JJ");
  // A "%" without two hex digits after it is ordinary text and passes through unchanged.
  EXPECT_EQ(S(UrlDecodeBytes("%zz %4g %% b")), "%zz %4g %% b");
  // An escape cut off at the end is dropped by UrlDecodeBytes, whereas DecodeAll and
  // URLDecodeRange below keep its characters: "a%4" gives "a" here and "a%4" there.
  EXPECT_EQ(S(UrlDecodeBytes("a%")), "a");
  EXPECT_EQ(S(UrlDecodeBytes("a%4")), "a");
  // The expected string needs its length of 5, as it has a null byte inside.
  EXPECT_EQ(UrlDecodeToString("a%20b%00c"), std::string("a b\0c", 5));
  EXPECT_EQ(S(URLDecoder::DecodeAll("a%4")), "a%4");
  EXPECT_EQ(S(URLDecoder::DecodeAll("a%")), "a%");
  EXPECT_EQ(S(URLDecoder::DecodeAll("%7e%2F")), "~/");
  char buffer[8];
  MutableUText room(buffer, sizeof buffer);
  URLDecodeRange("x%4", room);
  // The call moves room.begin past what it wrote, so the output lies between buffer and
  // room.begin.
  EXPECT_EQ(std::string(buffer, room.begin), "x%4");
  EXPECT_TRUE(UrlDecodeBytes(UText()).IsEmpty());
}

// The decoder carries an open escape from one call to the next. After "a%4" it has written "a" and
// holds the 4; the "1" then completes 0x41, and "Ab" follows.
TEST(URLDecoder, EscapesSplitAcrossCalls) {
  URLDecoder decoder;
  char buffer[8];
  MutableUText room(buffer, sizeof buffer);
  UText first("a%4");
  decoder.Filter(first, room);
  EXPECT_FALSE(decoder.IsStreamEnd());
  UText second("1b");
  decoder.Filter(second, room);
  EXPECT_TRUE(decoder.IsStreamEnd());
  EXPECT_EQ(std::string(buffer, room.begin), "aAb");
}

TEST(URLDecoder, FullOutputWithAnOpenEscapeRaises) {
  URLDecoder decoder;
  char buffer[1];
  MutableUText room(buffer, sizeof buffer);
  UText first("a%");
  decoder.Filter(first, room);
  // The "a" filled the single byte of room, and the decoder stopped before the "%".
  EXPECT_EQ(first.Length(), 1u);
  // The '%' was left unread while the output was full; with room it opens the escape.
  char more[1];
  MutableUText next(more, sizeof more);
  // Opening an escape writes nothing, so the byte of room is still unused afterwards.
  decoder.Filter(first, next);
  EXPECT_FALSE(decoder.IsStreamEnd());
  MutableUText full(more, std::size_t{0});
  UText second("41");
  // The two digits complete a byte that has nowhere to go, and the decoder raises instead of
  // losing it.
  EXPECT_THROW(decoder.Filter(second, full), DataOverflow);
}

TEST(URLEncoder, DigitsPendingUntilThereIsRoom) {
  URLEncoder encoder(URLCharacterClasses());
  char buffer[2];
  std::string out;
  UText input(" x");
  // An escape takes three characters and the buffer holds two, so digits can be pending when the
  // input is already used up. Testing the input alone would end the loop too early and cut the
  // output; both conditions are needed.
  while (!input.IsEmpty() || !encoder.IsStreamEnd()) {
    MutableUText room(buffer, sizeof buffer);
    encoder.Filter(input, room);
    // Finish is for the end of the input: it writes what is still pending into the room left.
    if (input.IsEmpty()) encoder.Finish(room);
    out.append(buffer, room.begin);
  }
  EXPECT_EQ(out, "%20x");
}

TEST(URLEncoding, Lengths) {
  EXPECT_EQ(URLEncodedLength("a b", URLCharacterClasses()), 5u);
  // Counts the unfinished escape as kept text, one byte for %41 and two for "%4", which agrees
  // with DecodeAll.
  EXPECT_EQ(URLDecodedLength("%41%4"), 3u);
  EXPECT_EQ(URLDecodedLength("%41"), 1u);
  EXPECT_EQ(URLDecodedLength(""), 0u);
  // A complete escape counts as encoded although "%" itself is outside this set.
  EXPECT_TRUE(IsURLEncodedForSet("a%20b", URLCharacterClasses()));
  EXPECT_FALSE(IsURLEncodedForSet("a b", URLCharacterClasses()));
  EXPECT_TRUE(IsURLEncodedForSet("", URLCharacterClasses()));
}

TEST(PercentInsensitiveEquals, Units) {
  // Both sides are compared unit by unit, a unit being a plain byte or a decoded escape. Letter
  // case still matters: %61 is "a" and differs from "A".
  EXPECT_TRUE(PercentInsensitiveEquals("%41", "A"));
  EXPECT_TRUE(PercentInsensitiveEquals("%25", "%"));
  EXPECT_TRUE(PercentInsensitiveEquals("a%2Fb", "a/b"));
  EXPECT_FALSE(PercentInsensitiveEquals("%61", "A"));
  EXPECT_TRUE(PercentInsensitiveEquals("", ""));
  EXPECT_FALSE(PercentInsensitiveEquals("", "a"));
  // An unfinished escape is no unit of its own: "%4" stands for its two characters and so differs
  // from "%".
  EXPECT_FALSE(PercentInsensitiveEquals("%4", "%"));
  EXPECT_LT(PercentInsensitiveCompare("%41", "B"), 0);
  EXPECT_GT(PercentInsensitiveCompare("ab", "a"), 0);
}

// Decoded bytes read as UTF-8 are checked like those of any other character set: malformed
// bytes fail, and bytes that end inside a character fail as cut off.
TEST(URLEncoding, DecodedBytesMustBeValidUTF8) {
  const IANANamedTextEncoding utf8("UTF-8");
  EXPECT_EQ(S(UrlDecodeToText("caf%C3%A9", utf8, InvalidCharacterAction::Stop)), "caf\xC3\xA9");
  // The lone "%" at the end is kept here, as in DecodeAll.
  EXPECT_EQ(S(URLDecodeToUTF8("caf%C3%A9%", utf8)), "caf\xC3\xA9%");
  // The code tells the two failures apart. In "caf%E9" the text ends while E9 still waits for two
  // more bytes, so it is truncated; in "caf%E9x" the "x" breaks the sequence, so it is illegal.
  struct Case {
    const char* input;
    int code;
  } cases[] = {{"caf%E9", U_TRUNCATED_CHAR_FOUND},    {"%F0%9F%98", U_TRUNCATED_CHAR_FOUND},
               {"caf%E9x", U_ILLEGAL_CHAR_FOUND},     {"%FF", U_ILLEGAL_CHAR_FOUND},
               {"%C0%AF", U_ILLEGAL_CHAR_FOUND},      {"%ED%A0%80", U_ILLEGAL_CHAR_FOUND},
               {"a%A9b", U_ILLEGAL_CHAR_FOUND}};
  for (const Case& c : cases) {
    // Substitute does not soften this: malformed bytes raise under either action.
    for (auto action : {InvalidCharacterAction::Stop, InvalidCharacterAction::Substitute}) {
      try {
        UrlDecodeToText(c.input, utf8, action);
        // Reached when no exception came, which is the failure being tested for.
        ADD_FAILURE() << c.input << " decoded";
      } catch (const CharacterSetResult& failure) {
        EXPECT_EQ(failure.Code(), c.code) << c.input;
      }
    }
    EXPECT_THROW(URLDecodeToUTF8(c.input, utf8), CharacterSetResult) << c.input;
  }
}

TEST(URLEncoding, WithCharacterSets) {
  const IANANamedTextEncoding latin1("ISO-8859-1");
  // The text is converted first and escaped afterwards, so é is the single byte E9 and one escape,
  // not the two of its UTF-8 form.
  EXPECT_EQ(S(UrlEncodeWithSet("caf\xC3\xA9", latin1, URLCharacterClasses(), InvalidCharacterAction::Stop)), "caf%e9");
  EXPECT_THROW(UrlEncodeWithSet("\xE2\x82\xAC", latin1, URLCharacterClasses(), InvalidCharacterAction::Stop),
               CharacterSetResult);
  EXPECT_EQ(S(UrlDecodeToText("caf%E9", latin1, InvalidCharacterAction::Stop)), "caf\xC3\xA9");
  EXPECT_EQ(S(URLDecodeToUTF8("caf%E9%", latin1)), "caf\xC3\xA9%");
  // 0x81 is the first half of a two-byte Shift_JIS character, and the second half is absent.
  EXPECT_THROW(UrlDecodeToText("%81", IANANamedTextEncoding("Shift_JIS"), InvalidCharacterAction::Stop),
               CharacterSetResult);

  // Converts plain and escaped characters alike but keeps their form: the plain é becomes the byte
  // E9, the escaped one %e9, and %20 stays as it is.
  AutoUString<IANANamedTextEncoding> transcoded = URLTranscodeEscapes("caf\xC3\xA9/%C3%A9%20x", latin1,
                                                                      InvalidCharacterAction::Stop);
  EXPECT_EQ(S(transcoded), "caf\xE9/%e9%20x");
  EXPECT_TRUE(transcoded.Encoding() == latin1);
  EXPECT_TRUE(URLTranscodeEscapes("", latin1, InvalidCharacterAction::Stop).IsEmpty());

  AutoUString<IANANamedTextEncoding> labelled(UText("a b"), latin1);
  // The label of the input travels with the result, so that decoding can find the character set
  // again.
  AutoUString<IANANamedTextEncoding> encoded = URLEncodeLabelledText(labelled, URLCharacterClasses());
  EXPECT_EQ(S(encoded), "a%20b");
  EXPECT_TRUE(encoded.Encoding() == latin1);
  EXPECT_EQ(S(URLDecodeToLargeText(encoded)), "a b");
}

}  // namespace
