/*
 * Checks TextEncoding, which converts between a named character set, UTF-8 and UTF-16, mostly
 * against fixed bytes and the output of the uconv and iconv commands, which must be installed. An
 * encoding is opened by name with an action for characters that cannot be converted: stop,
 * substitute or escape. Failing to open throws an ICUResult, while most conversions return a
 * CharacterSetResult whose code is positive on failure and zero or negative on success. The later
 * tests cover streaming through a caller's pivot buffer, the error texts and the one-call
 * conversion by name.
 */
#include "text/charset/text_encoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "text/charset/tests/test_support.h"

namespace {

using charset_test::FromHex;
using charset_test::RunTool;

const std::string Euro = "\xE2\x82\xAC";                      // U+20AC, in windows-1252 but not Latin-1
const std::string Snowman = "\xE2\x98\x83";                   // U+2603, in neither
const std::string AUmlautOUmlaut = "\xC3\x84\xC3\x96";        // Ä Ö
const std::string Nihongo = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // 日本語

TEST(TextEncoding, NamesAreNormalised) {
  struct Case {
    const char* opened;
    const char* name;
  } cases[] = {{"utf8", "UTF-8"},          {"UTF8", "UTF-8"},   {"latin1", "ISO_8859-1:1987"},
               {"ms949", "windows-949-2000"}, {"korean", "windows-949-2000"}, {"sjis", "Shift_JIS"}};
  for (const Case& c : cases) {
    TextEncoding e(c.opened, InvalidCharacterAction::Stop);
    EXPECT_EQ(e.Name(), c.name) << c.opened;
    // The UTF-8 flag must agree with the normalised name, whatever spelling was used to open the
    // encoding.
    EXPECT_EQ(e.IsUTF8(), std::string(c.name) == "UTF-8") << c.opened;
  }
  // The library opens TIS-620 as its converter windows-874-2000, which has no IANA name.
  TextEncoding thai("TIS-620", InvalidCharacterAction::Stop);
  EXPECT_EQ(thai.Name(), "windows-874-2000");
  // This lookup starts from the name given, so it finds an IANA name that the converter's own name
  // would not lead to.
  EXPECT_EQ(IANANameOfEncoding("TIS-620"), "TIS-620");
}

TEST(TextEncoding, EmptyNameOpensDefaultConverter) {
  TextEncoding e(std::string(), InvalidCharacterAction::Stop);
  EXPECT_EQ(e.Name(), DefaultConverterEncodingName());
  // The cast gives the null pointer a definite type; a null name is treated like an empty one.
  TextEncoding n(static_cast<const char*>(nullptr), InvalidCharacterAction::Stop);
  EXPECT_EQ(n.Name(), e.Name());
}

TEST(TextEncoding, OpenFailures) {
  try {
    TextEncoding e("no-such-charset-x", InvalidCharacterAction::Stop);
    // Reached only if the constructor did not throw.
    FAIL();
  } catch (const ICUResult& r) {
    EXPECT_GT(r.Code(), 0);
    EXPECT_EQ(r.Operation(), "ucnv_open");
    // The text names the code and the call, nothing more.
    EXPECT_EQ(std::string(r.what()), "UErrorCode=" + std::to_string(r.Code()) + " [" + r.CodeName() + "] in ucnv_open");
  }
  try {
    // The name is valid, so only the action, which is none of the three enumerators, can be at
    // fault. The error names the argument instead of an ICU call.
    TextEncoding e("UTF-8", static_cast<InvalidCharacterAction>(3));
    FAIL();
  } catch (const ICUResult& r) {
    EXPECT_EQ(r.Code(), 1);
    EXPECT_EQ(r.Operation(), "InvalidCharacterAction");
  }
}

TEST(TextEncoding, CharacterSizesAndKinds) {
  TextEncoding latin1("ISO-8859-1", InvalidCharacterAction::Stop), sjis("Shift_JIS", InvalidCharacterAction::Stop);
  // Sizes count bytes per character: Shift_JIS mixes one-byte and two-byte characters, so its
  // smallest and largest sizes differ.
  EXPECT_EQ(latin1.MaxCharSize(), 1);
  EXPECT_EQ(sjis.MaxCharSize(), 2);
  EXPECT_EQ(sjis.MinCharSize(), 1);
  EXPECT_TRUE(sjis.IsMultiByte());
  EXPECT_FALSE(sjis.IsSingleByte());
  EXPECT_EQ(TextEncoding("UTF-8", InvalidCharacterAction::Stop).StandardName("MIME"), "UTF-8");
}

// UTF-8 opens its converter only for a conversion; until then it answers as the library's own
// UTF-8 converter does, and the converter it opens later keeps the chosen action.
TEST(TextEncoding, UTF8AnswersAsTheLibrarysConverter) {
  UErrorCode code = U_ZERO_ERROR;
  // A converter opened directly is the reference, so the expected sizes and kinds come from the
  // library and are not written down here.
  UConverter* library = ucnv_open("UTF-8", &code);
  ASSERT_TRUE(U_SUCCESS(code));
  // ICU compares names without regard to case, spaces, hyphens and underscores, so these are all
  // one name.
  for (const char* spelling : {"UTF-8", "utf-8", "Utf_8", "u t f 8", "UTF8"}) {
    TextEncoding e(spelling, InvalidCharacterAction::Stop);
    EXPECT_EQ(e.Name(), "UTF-8") << spelling;
    EXPECT_TRUE(e.IsUTF8()) << spelling;
    EXPECT_EQ(e.MaxCharSize(), ucnv_getMaxCharSize(library)) << spelling;
    EXPECT_EQ(e.MinCharSize(), ucnv_getMinCharSize(library)) << spelling;
    EXPECT_EQ(e.IsSingleByte(), ucnv_getType(library) == UCNV_SBCS) << spelling;
    EXPECT_EQ(e.IsMultiByte(), ucnv_getType(library) == UCNV_MBCS) << spelling;
  }
  ucnv_close(library);
  // Near misses must still throw from the constructor, although opening the UTF-8 converter itself
  // is put off until a conversion.
  for (const char* other : {"utf-88", "utf"})
    EXPECT_THROW(TextEncoding(other, InvalidCharacterAction::Stop), ICUResult) << other;

  TextEncoding substitute("utf-8", InvalidCharacterAction::Substitute, false);
  UTF16String units;
  // With the third argument false, malformed input is substituted too: the byte FF becomes one
  // U+FFFD.
  ASSERT_TRUE(substitute.ToUTF16(UText(AUmlautOUmlaut + "\xFF"), units).IsSuccess());
  EXPECT_EQ(std::u16string(TextOf(units).begin, TextOf(units).end), u"\u00C4\u00D6\uFFFD");
  TextEncoding stop("UTF-8", InvalidCharacterAction::Stop);
  UTF16String rejected;
  EXPECT_FALSE(stop.ToUTF16(UText(AUmlautOUmlaut + "\xFF"), rejected).IsSuccess());
  ByteString bytes;
  // U+FFFD is an ordinary character when writing, so even the Stop action accepts it and gives EF
  // BF BD.
  ASSERT_TRUE(stop.FromUTF16(TextOf(units), bytes).IsSuccess());
  EXPECT_EQ(TextOf(bytes).ToStdString(), AUmlautOUmlaut + "\xEF\xBF\xBD");
}

// Every spelling of UTF-8 that the library knows opens the same check: well-formed text is
// copied, malformed bytes fail (naming the first), bytes cut inside a character fail as cut
// off, and the substituting and escaping actions replace them as for any other set.
TEST(TextEncoding, UTF8InputIsCheckedWhateverTheNamesSpelling) {
  for (const char* name : {"UTF-8", "UTF8", "utf_8", "utf-8", "unicode-1-1-utf-8", "ibm-1208"}) {
    TextEncoding e(name, InvalidCharacterAction::Stop);
    EXPECT_TRUE(e.IsUTF8()) << name;
    UTF8String out;
    EXPECT_TRUE(e.ToUTF8(UText("h\xC3\xA9 \xE6\x97\xA5"), out).IsSuccess()) << name;
    EXPECT_EQ(TextOf(out).ToStdString(), "h\xC3\xA9 \xE6\x97\xA5") << name;
    // FF is malformed and the C3 after it is cut off; the error must be about FF, which comes
    // first.
    const CharacterSetResult bad = e.ToUTF8(UText("a\xFF\xC3"), out);
    EXPECT_EQ(bad.Code(), U_ILLEGAL_CHAR_FOUND) << name;
    EXPECT_NE(std::string(bad.what()).find("\\xff"), std::string::npos) << name << ": " << bad.what();
    // E6 announces three bytes and only two are there, so this is reported as cut off, not as
    // illegal.
    EXPECT_EQ(e.ToUTF8(UText("a\xE6\x97"), out).Code(), U_TRUNCATED_CHAR_FOUND) << name;
    EXPECT_EQ(e.ToUTF8(UText("\xED\xA0\x80"), out).Code(), U_ILLEGAL_CHAR_FOUND) << name << " (a surrogate)";
  }
  TextEncoding substitute("utf_8", InvalidCharacterAction::Substitute, false);
  UTF8String out;
  // E9 announces a three-byte character, but B cannot continue one. Only E9 is replaced and B
  // survives as text.
  EXPECT_TRUE(substitute.ToUTF8(UText("A\xE9" "B"), out).IsSuccess());
  EXPECT_EQ(TextOf(out).ToStdString(), "A\xEF\xBF\xBD" "B");
  // The third argument set to true makes malformed input an error even though the action is
  // Substitute.
  TextEncoding stopAtMalformed("utf_8", InvalidCharacterAction::Substitute, true);
  EXPECT_GT(stopAtMalformed.ToUTF8(UText("A\xE9" "B"), out).Code(), 0);
  TextEncoding escape("UTF8", InvalidCharacterAction::Escape);
  EXPECT_TRUE(escape.ToUTF8(UText("A\xE9" "B"), out).IsSuccess());
  EXPECT_EQ(TextOf(out).ToStdString(), "A%XE9B");
}

TEST(TextEncoding, EmptyInputSucceedsEmpty) {
  for (auto action : {InvalidCharacterAction::Stop, InvalidCharacterAction::Substitute}) {
    TextEncoding e("Shift_JIS", action);
    UTF8String out;
    // The starting content shows that converting empty input clears the output instead of leaving
    // it alone.
    AssignUnits(out, "x", 1);
    EXPECT_EQ(e.ToUTF8(UText(), out).Code(), 0);
    EXPECT_TRUE(TextOf(out).IsEmpty());
    ByteString bytes;
    EXPECT_EQ(e.FromUTF8(UText(), bytes).Code(), 0);
    EXPECT_TRUE(TextOf(bytes).IsEmpty());
  }
}

// Each input file converted by the library tools and by TextEncoding gives the same bytes.
TEST(TextEncoding, DecodingMatchesUconvAndIconv) {
  // The UTF-16 rows end in the surrogate pair D83D DE00, which must be joined into one four-byte
  // UTF-8 character.
  struct Case {
    const char* name;
    std::string input;
  } cases[] = {
      {"ISO-8859-1", FromHex("C4D620E9FF")},
      {"Shift_JIS", FromHex("93FA967B8CEA41")},
      {"UTF-16BE", FromHex("00C4D83DDE00")},
      {"UTF-16LE", FromHex("C4003DD800DE")},
  };
  for (const Case& c : cases) {
    for (auto action : {InvalidCharacterAction::Stop, InvalidCharacterAction::Substitute}) {
      TextEncoding e(c.name, action);
      UTF8String out;
      CharacterSetResult r = e.ToUTF8(c.input, out);
      ASSERT_LE(r.Code(), 0) << c.name << " " << r.what();
      std::string viaUconv = RunTool(std::string("uconv -f ") + c.name + " -t UTF-8", c.input);
      // uconv is built on ICU itself, so it would share a fault of the library's converter. iconv
      // comes from a different implementation and gives a second opinion.
      std::string viaIconv = RunTool(std::string("iconv -f ") + c.name + " -t UTF-8", c.input);
      EXPECT_EQ(TextOf(out).ToStdString(), viaUconv) << c.name;
      EXPECT_EQ(TextOf(out).ToStdString(), viaIconv) << c.name;
    }
  }
}

TEST(TextEncoding, EncodingMatchesUconvAndIconv) {
  for (const char* name : {"ISO-8859-1", "Shift_JIS", "UTF-16BE", "UTF-16LE"}) {
    // The text is limited to what the set can hold, because Stop would fail on the rest: Latin-1
    // has no kanji and Shift_JIS has no umlauts. The UTF-16 names state their byte order, so no
    // byte order mark is written that would upset the comparison.
    std::string text = std::string(name) == "ISO-8859-1" ? AUmlautOUmlaut + " A"
                       : std::string(name) == "Shift_JIS" ? Nihongo + " A"
                                                          : AUmlautOUmlaut + " " + Nihongo + " A";
    for (auto action : {InvalidCharacterAction::Stop, InvalidCharacterAction::Substitute}) {
      TextEncoding e(name, action);
      ByteString out;
      CharacterSetResult r = e.FromUTF8(text, out);
      ASSERT_LE(r.Code(), 0) << name << " " << r.what();
      EXPECT_EQ(TextOf(out).ToStdString(), RunTool(std::string("uconv -f UTF-8 -t ") + name, text)) << name;
      EXPECT_EQ(TextOf(out).ToStdString(), RunTool(std::string("iconv -f UTF-8 -t ") + name, text)) << name;
    }
  }
}

TEST(TextEncoding, UTF16RoundTrip) {
  TextEncoding sjis("Shift_JIS", InvalidCharacterAction::Stop);
  UTF16String units;
  ASSERT_LE(sjis.ToUTF16(FromHex("93FA967B8CEA"), units).Code(), 0);
  // Three Shift_JIS pairs become three UTF-16 units, and the way back must give the same six
  // bytes.
  EXPECT_EQ(std::u16string(TextOf(units).begin, TextOf(units).end), u"日本語");
  ByteString back;
  ASSERT_LE(sjis.FromUTF16(TextOf(units), back).Code(), 0);
  EXPECT_EQ(TextOf(back).ToStdString(), FromHex("93FA967B8CEA"));
}

TEST(TextEncoding, UnrepresentableCharacterByAction) {
  std::string text = "a" + Snowman + "b";
  {
    TextEncoding stop("windows-1252", InvalidCharacterAction::Stop);
    ByteString out;
    CharacterSetResult r = stop.FromUTF8(text, out);
    EXPECT_GT(r.Code(), 0);
    EXPECT_EQ(r.Operation(), "ucnv_fromUChars");
    EXPECT_EQ(r.Offending(), "\\x03");
    EXPECT_NE(std::string(r.what()).find("[\"\\x03\"]"), std::string::npos) << r.what();
  }
  {
    TextEncoding substitute("windows-1252", InvalidCharacterAction::Substitute);
    ByteString out;
    ASSERT_LE(substitute.FromUTF8(text + Euro, out).Code(), 0);
    // The system's substitution string is "?", where the library's tool writes the SUB byte.
    EXPECT_EQ(TextOf(out).ToStdString(), "a?b\x80");
    // The literal is split after the escape because b is a hexadecimal digit and would be taken
    // into it.
    EXPECT_EQ(RunTool("uconv --to-callback substitute -f UTF-8 -t windows-1252", text + Euro), "a\x1A" "b\x80");
  }
  {
    TextEncoding escape("windows-1252", InvalidCharacterAction::Escape);
    ByteString out;
    ASSERT_LE(escape.FromUTF8(text, out).Code(), 0);
    // Escaping writes the code point when a character cannot be encoded; when a byte cannot be
    // decoded, as in the next test, it writes the byte as %XA1.
    EXPECT_EQ(TextOf(out).ToStdString(), "a{U+2603}b");
    EXPECT_EQ(TextOf(out).ToStdString(), RunTool("uconv --to-callback escape-unicode -f UTF-8 -t windows-1252", text));
  }
}

TEST(TextEncoding, MalformedInputByAction) {
  // 0x81 0x20 is not a Shift_JIS character: the lead byte has an invalid trail byte.
  std::string input = "A" + FromHex("8120") + "B";
  {
    TextEncoding stop("Shift_JIS", InvalidCharacterAction::Stop);
    UTF8String out;
    CharacterSetResult r = stop.ToUTF8(input, out);
    EXPECT_GT(r.Code(), 0);
    EXPECT_EQ(r.Operation(), "ucnv_toUChars");
    // The exact bytes are not fixed here, only that the error shows some.
    EXPECT_FALSE(r.Offending().empty());
  }
  {
    TextEncoding escape("ISO-8859-6", InvalidCharacterAction::Escape);  // 0xA1 is unassigned in Arabic
    UTF8String out;
    ASSERT_LE(escape.ToUTF8("x" + FromHex("A1") + "y", out).Code(), 0);
    EXPECT_EQ(TextOf(out).ToStdString(), "x%XA1y");
    EXPECT_EQ(TextOf(out).ToStdString(),
              RunTool("uconv --from-callback escape-unicode -f ISO-8859-6 -t UTF-8", "x" + FromHex("A1") + "y"));
  }
  {
    TextEncoding substitute("ISO-8859-6", InvalidCharacterAction::Substitute);
    UTF8String out;
    ASSERT_LE(substitute.ToUTF8("x" + FromHex("A1") + "y", out).Code(), 0);
    EXPECT_EQ(TextOf(out).ToStdString(), "x\xEF\xBF\xBDy");
    EXPECT_EQ(TextOf(out).ToStdString(),
              RunTool("uconv --from-callback substitute -f ISO-8859-6 -t UTF-8", "x" + FromHex("A1") + "y"));
  }
  {
    // With the illegal-input flag set, malformed input in the source character set still stops
    // a substituting converter.
    TextEncoding substitute("Shift_JIS", InvalidCharacterAction::Substitute, true);
    UTF8String out;
    CharacterSetResult r = substitute.ToUTF8(input, out);
    EXPECT_GT(r.Code(), 0);
    // This conversion went straight to UTF-8, whereas the Stop converter above went through UTF-16
    // and reported ucnv_toUChars. The operation in an error therefore depends on how the encoding
    // was opened.
    EXPECT_EQ(r.Operation(), "ucnv_toAlgorithmic");
    // The lead byte alone is named; the 20 after it is not part of the error.
    EXPECT_EQ(r.Offending(), "\\x81");
  }
}

TEST(TextEncoding, LongTextNeedsOneRetry) {
  // Latin-1 to UTF-8 through UTF-16 doubles the bytes: the first estimate is too small.
  std::string input(1000, '\xE9');
  TextEncoding latin1("ISO-8859-1", InvalidCharacterAction::Stop);
  UTF8String out;
  // 1000 bytes of E9 become 2000 bytes. The result must be complete, and the enlarging of the
  // buffer must not show as an error or a warning turned failure.
  ASSERT_LE(latin1.ToUTF8(input, out).Code(), 0);
  std::string expected;
  for (int i = 0; i < 1000; ++i) expected += "\xC3\xA9";
  EXPECT_EQ(TextOf(out).ToStdString(), expected);
  // Shift_JIS from UTF-16 of 1000 kanji: two bytes per unit, more than the unit count plus 10.
  TextEncoding sjis("Shift_JIS", InvalidCharacterAction::Stop);
  std::string kanji;
  for (int i = 0; i < 1000; ++i) kanji += "\xE6\x97\xA5";
  ByteString bytes;
  ASSERT_LE(sjis.FromUTF8(kanji, bytes).Code(), 0);
  // 1000 kanji are 3000 bytes of UTF-8, 1000 UTF-16 units and 2000 bytes of Shift_JIS.
  EXPECT_EQ(TextOf(bytes).Length(), 2000u);
}

TEST(TextEncoding, TranscodeBetweenCharacterSets) {
  TextEncoding latin1("latin1", InvalidCharacterAction::Stop), sameLatin1("ISO_8859-1", InvalidCharacterAction::Stop);
  TextEncoding sjis("Shift_JIS", InvalidCharacterAction::Stop), utf8("UTF-8", InvalidCharacterAction::Stop);
  LabelledString input, output;
  // Same normalised names: bytes and label copied, even when invalid.
  AssignLabelled(input, "whatever", FromHex("FFFE"));
  // latin1 and ISO_8859-1 are different spellings of one set. The odd label shows that this is a
  // plain copy, since a real conversion labels its output with the target's name, as the next case
  // does.
  ASSERT_EQ(latin1.Transcode(input, sameLatin1, output).Code(), 0);
  EXPECT_EQ(TextOf(output).ToStdString(), FromHex("FFFE"));
  EXPECT_EQ(LabelOf(output).ToStdString(), "whatever");
  // Shift_JIS to UTF-8 and back.
  AssignLabelled(input, "Shift_JIS", FromHex("93FA967B"));
  ASSERT_LE(sjis.Transcode(input, utf8, output).Code(), 0);
  EXPECT_EQ(TextOf(output).ToStdString(), "\xE6\x97\xA5\xE6\x9C\xAC");
  EXPECT_EQ(LabelOf(output).ToStdString(), "UTF-8");
  LabelledString back;
  // The previous output is the input here, and its UTF-8 label is what allows its non-ASCII text
  // to be read as UTF-8.
  ASSERT_LE(utf8.Transcode(output, sjis, back).Code(), 0);
  EXPECT_EQ(TextOf(back).ToStdString(), FromHex("93FA967B"));
  EXPECT_EQ(LabelOf(back).ToStdString(), "Shift_JIS");
  // Latin-1 to Shift_JIS: through UTF-16; Ä has no Shift_JIS form.
  AssignLabelled(input, "ISO-8859-1", "A" + FromHex("C4"));
  CharacterSetResult r = latin1.Transcode(input, sjis, output);
  EXPECT_GT(r.Code(), 0);
  EXPECT_EQ(r.Operation(), "ucnv_fromUChars");
  // Non-ASCII text labelled as something else cannot be read as UTF-8.
  AssignLabelled(input, "ISO-8859-1", AUmlautOUmlaut);
  // A label that does not fit the text is thrown, while a character the target lacks, as just
  // above, comes back in the result.
  EXPECT_THROW(utf8.Transcode(input, sjis, output), NamedNotIANAUTF8Encoding);
}

TEST(TextEncoding, StreamingConversionWithPivot) {
  TextEncoding sjis("Shift_JIS", InvalidCharacterAction::Stop), utf8("UTF-8", InvalidCharacterAction::Stop);
  std::string input = FromHex("93FA967B8CEA41");
  const char* source = input.data();
  const char* sourceLimit = source + input.size();
  // The pivot holds UTF-16 units between the two converters. Four units and a four-byte chunk are
  // small on purpose: the ten bytes of output need at least three calls.
  UChar pivot[4];
  // Units already decoded but not yet encoded lie between these two pointers. They must keep their
  // values from one call to the next, or such units would be lost; equal pointers mean an empty
  // pivot.
  UChar* pivotSource = pivot;
  UChar* pivotTarget = pivot;
  std::string collected;
  char chunk[4];
  // The limit on calls ends the test if the conversion makes no progress, instead of letting it
  // hang.
  for (int calls = 0; calls < 100; ++calls) {
    // The chunk is used afresh on every call, so what was written must be collected before the
    // next one, also when the call reports overflow.
    char* out = chunk;
    CharacterSetResult r =
        sjis.ConvertTo(utf8, source, sourceLimit, out, chunk + sizeof chunk, pivot, pivotSource, pivotTarget, pivot + 4);
    collected.append(chunk, out);
    // Overflow only means that the chunk is full, so the loop goes on from where the pointers
    // stand.
    if (r.Code() == U_BUFFER_OVERFLOW_ERROR) continue;
    ASSERT_LE(r.Code(), 0) << r.what();
    // Used-up input is not enough to finish, as units may still wait in the pivot.
    if (source == sourceLimit && pivotSource == pivotTarget) break;
  }
  EXPECT_EQ(collected, Nihongo + "A");
}

TEST(EncodingNames, IANAAndPreferred) {
  EXPECT_EQ(IANANameOfEncoding("no-such-charset-x"), "");
  EXPECT_EQ(IANANameOfEncoding("utf8"), "UTF-8");
  // An unknown name comes back unchanged here, while IANANameOfEncoding answers with an empty
  // string.
  EXPECT_EQ(PreferredEncodingName("no-such-charset-x"), "no-such-charset-x");
  EXPECT_EQ(PreferredEncodingName("KS_C_5601-1987"), "windows-949-2000");
  EXPECT_EQ(PreferredEncodingName("cp1252"), "windows-1252");
}

}  // namespace

TEST(ICUResultText, NamesCodeAndOperation) {
  EXPECT_STREQ(ICUResult(10, "ucasemap_utf8ToLower").what(), "UErrorCode=10 [U_INVALID_CHAR_FOUND] in ucasemap_utf8ToLower");
  // With an empty operation the " in ..." part is left out altogether.
  EXPECT_STREQ(ICUResult(10, "").what(), "UErrorCode=10 [U_INVALID_CHAR_FOUND]");
  const char bad[] = "\xE9";
  // The offending bytes are passed with a length; a length of zero, as below, leaves the bracketed
  // part out.
  CharacterSetResult withContext = CharacterSetResult::FromConversion(ICUResult(10, ""), bad, 1);
  // The context is set after the result is made and appears in the text before the error code.
  withContext.SetContext("ClientTranscode::UTF8ToLocal");
  EXPECT_STREQ(withContext.what(),
               "CharacterSetResult: ClientTranscode::UTF8ToLocal: UErrorCode=10 [U_INVALID_CHAR_FOUND] [\"\\xe9\"]");
  EXPECT_STREQ(CharacterSetResult::FromConversion(ICUResult(10, ""), bad, 0).what(),
               "CharacterSetResult: UErrorCode=10 [U_INVALID_CHAR_FOUND]");
}

namespace {

TEST(TextEncoding, NamedConversionAgreesWithIconv) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {{"UTF-16BE", "Gr" + AUmlautOUmlaut + "n " + Euro + " " + Nihongo},
               {"EUC-JP", "Gr" + AUmlautOUmlaut + "n " + Nihongo},
               {"Shift_JIS", "ab " + Nihongo},
               {"windows-1252", "Gr" + AUmlautOUmlaut + "n " + Euro},
               {"UTF-8", Snowman}};
  for (const auto& c : cases) {
    // Opens the target by name, converts and returns the bytes in one call. Each text keeps to
    // characters its set contains, because Stop would throw here.
    const ByteString converted = ConvertUTF8ToNamedEncoding(UText(c.name), UText(c.text), InvalidCharacterAction::Stop);
    EXPECT_EQ(std::string(TextOf(converted).View()), RunTool(std::string("iconv -f UTF-8 -t ") + c.name, c.text))
        << c.name;
  }
}

TEST(TextEncoding, NamedConversionRaisesWhatItCannotConvert) {
  const std::string text = "a" + Euro + "b";
  // There is no result object to look at, so a failed conversion arrives as an exception. Latin-1
  // has no euro sign, which makes Stop throw and Substitute write a question mark.
  EXPECT_THROW(ConvertUTF8ToNamedEncoding(UText("ISO-8859-1"), UText(text), InvalidCharacterAction::Stop),
               CharacterSetResult);
  const ByteString substituted =
      ConvertUTF8ToNamedEncoding(UText("ISO-8859-1"), UText(text), InvalidCharacterAction::Substitute);
  EXPECT_EQ(std::string(TextOf(substituted).View()), "a?b");
}

}  // namespace
