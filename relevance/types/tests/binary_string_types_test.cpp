// Binary strings through the engine: creation from hexadecimal and percent text, comparisons,
// validity in encodings, and the UTF-16 casts checked against Python's codecs (big-endian, no
// byte-order mark); the local and content-encoding concatenations over a Latin-1 target.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relevance/types/tests/evaluation_support.h"
#include "text/charset/client_transcode.h"
#include "testsupport/peer.h"

namespace {

using Case = AnswerCase;

void Check(const std::vector<Case>& cases) { CheckAnswers(cases); }

// Turns pairs of hex digits into percent escapes: c3a9 becomes %c3%a9, and an empty text stays
// empty. The length must be even, since an odd one would leave a last escape with a single digit.
std::string PercentText(const std::string& hex) {
  std::string text;
  for (std::size_t i = 0; i < hex.size(); i += 2) text += "%" + hex.substr(i, 2);
  return text;
}

// The string literal decodes its own percent escapes first, so %25 stands for a percent sign:
// a%2520b arrives as a%20b and gives 61 20 62. Escapes that are not complete stay as they are, so
// %zz%4 gives 25 7a 7a 25 34. The hexadecimal form takes whole pairs of digits in either case,
// with no blank and no 0x. A missing byte is an error in the singular (byte 256), but the plural
// form just counts zero values.
TEST(BinaryStrings, CreationAndBytes) {
  Check({
      {"binary_string \"\"", "binary_string: "},
      {"length of binary_string \"\"", "integer: 0"},
      {"binary_string \"\" = binary_string \"\"", "boolean: True"},
      {"binary_string \"0aFf\"", "binary_string: 0aff"},
      {"binary_string \"0aF\"", "Error: Input is not valid hexadecimal."},
      {"binary_string \"0g\"", "Error: Input is not valid hexadecimal."},
      {"binary_string \" 0a\"", "Error: Input is not valid hexadecimal."},
      {"binary_string \"0x0a\"", "Error: Input is not valid hexadecimal."},
      {"binary_string \"a%2520b\"", "binary_string: 612062"},
      {"binary_string \"%25zz%254\"", "binary_string: 257a7a2534"},
      {"binary_string \"%2500\"", "binary_string: 00"},
      {"byte 0", "binary_string: 00"},
      {"byte 255", "binary_string: ff"},
      {"byte 256", "Error: ArgumentDoesNotExist"},
      {"number of bytes (-1)", "integer: 0"},
      {"length of binary_string \"00ff00\"", "integer: 3"},
      {"byte 1 & byte 2", "binary_string: 0102"},
  });
}

// Order goes by the first byte that differs, not by length: 02 is not below 0100, while 01 is,
// being its prefix. ff above 7f shows that bytes compare as unsigned. A zero byte is ordinary
// content, so 0002 is found inside 01000203, and the empty string is a prefix, a suffix and a part
// even of itself.
TEST(BinaryStrings, Comparisons) {
  Check({
      {"binary_string \"\" < byte 0", "boolean: True"},
      {"binary_string \"01\" < binary_string \"0100\"", "boolean: True"},
      {"binary_string \"02\" < binary_string \"0100\"", "boolean: False"},
      {"binary_string \"ff\" > binary_string \"7f\"", "boolean: True"},
      {"binary_string \"0102\" <= binary_string \"0102\"", "boolean: True"},
      {"binary_string \"0102\" = binary_string \"010203\"", "boolean: False"},
      {"binary_string \"010203\" starts with binary_string \"\"", "boolean: True"},
      {"binary_string \"010203\" ends with binary_string \"\"", "boolean: True"},
      {"binary_string \"\" contains binary_string \"\"", "boolean: True"},
      {"binary_string \"\" contains byte 0", "boolean: False"},
      {"binary_string \"010203\" starts with binary_string \"0102\"", "boolean: True"},
      {"binary_string \"010203\" ends with binary_string \"0203\"", "boolean: True"},
      {"binary_string \"0102\" ends with binary_string \"010203\"", "boolean: False"},
      {"binary_string \"01000203\" contains binary_string \"0002\"", "boolean: True"},
  });
}

// c3 is the first half of a two-byte sequence, eda080 would encode a surrogate, 004100 has an odd
// byte count for UTF-16 and d800 is a surrogate without its partner. Encoding names come as a list
// split at semicolons, with blanks, letter case, empty entries and unknown names tolerated, but a
// list with no name in it fits nothing. The first encoding that accepts the bytes decides: with
// UTF-8 before ISO-8859-1, c3a9 reads as one é, and e9, which is not valid UTF-8, falls through to
// the second name and gives é too.
TEST(BinaryStrings, Representability) {
  Check({
      {"representable of binary_string \"c3a9\"", "boolean: True"},
      {"representable of binary_string \"c3\"", "boolean: False"},
      {"representable in utf8 of binary_string \"eda080\"", "boolean: False"},
      {"representable in utf16 of binary_string \"004100\"", "boolean: False"},
      {"representable in utf16 of binary_string \"\"", "boolean: True"},
      {"representable in utf16 of binary_string \"d800\"", "boolean: False"},
      {"representable in utf16 of binary_string \"d83dde00\"", "boolean: True"},
      {"representable in \"\" of binary_string \"41\"", "boolean: False"},
      {"representable in \"; uTf8 \" of binary_string \"c3a9\"", "boolean: True"},
      {"representable in \"; uTf8 \" of binary_string \"ff\"", "boolean: False"},
      {"representable in \"ISO-8859-1; UTF-8\" of binary_string \"ff\"", "boolean: True"},
      {"representable in \"no-such-set; UTF-8\" of binary_string \"41\"", "boolean: True"},
      {"representation in \"UTF-8\" of binary_string \"ff\"", "Error: UnrepresentableBinaryString"},
      {"representation in \"UTF-8; ISO-8859-1\" of binary_string \"e9\"", "string: é"},
      {"representation in \"UTF-8; ISO-8859-1\" of binary_string \"c3a9\"", "string: é"},
      {"binary_string \"ff\" as string", "Error: UnrepresentableBinaryStringU8"},
      {"binary_string \"c3a9\" as utf8 string", "string: é"},
      {"binary_string \"41\" as string & \"b\"", "string: Ab"},
  });
}

TEST(BinaryStrings, UTF16CastsAgreeWithPython) {
  // UTF-8 texts given as hexadecimal, so that the relevance text and Python read the same bytes.
  const std::vector<std::string> texts = {"41", "", "c3a9", "e697a5", "f09f9880", "61c3a9e697a5f09f988000", "ef bb bf"};
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  // Taken by value because the next line edits it.
  for (std::string hex : texts) {
    // PercentText cuts the text into pairs by position, so a blank would shift the digits after
    // it.
    std::erase(hex, ' ');
    // The empty end argument keeps a newline out of the output, which is compared as it stands.
    const std::string expected =
        TestPeer::Run("python3 -c \"import codecs; print(codecs.encode(bytes.fromhex('" + hex +
                      "').decode('utf-8'), 'utf-16-be').hex(), end='')\"");
    const std::string text = "\"" + PercentText(hex) + "\"";
    EXPECT_EQ(Evaluate(*guard, text + " as utf16 binary_string"), "binary_string: " + expected) << hex;
    // Encoding and decoding must cancel out; the comparison is done by the language itself.
    EXPECT_EQ(Evaluate(*guard, "(" + text + " as utf16 binary_string) as utf16 string = " + text), "boolean: True")
        << hex;
    // Decoding starts from Python's bytes here, so an error that encoding and decoding share, such
    // as swapped byte order, cannot hide.
    EXPECT_EQ(Evaluate(*guard, "binary_string \"" + (expected.empty() ? std::string() : expected) +
                                   "\" as utf16 string as utf8 binary_string"),
              "binary_string: " + hex)
        << hex;
  }
  // dc00d800 holds both halves of a pair in the wrong order and is refused like a lone half. A
  // zero character passes through: a, NUL, b gives 0061 0000 0062.
  Check({
      {"\"A\" as utf16 binary_string", "binary_string: 0041"},
      {"binary_string \"\" as utf16 string", "string: "},
      {"binary_string \"d800\" as utf16 string", "Error: UnrepresentableBinaryStringU16"},
      {"binary_string \"004100\" as utf16 string", "Error: UnrepresentableBinaryStringU16"},
      {"binary_string \"dc00d800\" as utf16 string", "Error: UnrepresentableBinaryStringU16"},
      {"(character 255) as utf16 binary_string", "Error: ArgumentDoesNotExist"},
      {"\"a%00b\" as utf16 binary_string", "binary_string: 006100000062"},
      {"\"é\" as binary_string", "binary_string: c3a9"},
  });
}

TEST(BinaryStrings, UTF16DecodingAgreesWithPython) {
  // Python's answer for big-endian UTF-16 bytes: their UTF-8 hex, or "error".
  const std::vector<std::string> inputs = {"0041", "00e9", "65e5", "d83dde00", "d800", "de00", "d83d0041", "0000"};
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  for (const std::string& hex : inputs) {
    // The program needs real line breaks because try and except are statements. The word error
    // cannot be mistaken for a result, as it is not hexadecimal.
    const std::string expected = TestPeer::Run(
        "python3 -c \"\ntry: print(bytes.fromhex('" + hex +
        "').decode('utf-16-be').encode().hex(), end='')\nexcept UnicodeDecodeError: print('error', end='')\"");
    // Each input prints at least two digits or the word error, so empty output means that Python
    // did not run.
    ASSERT_FALSE(expected.empty()) << hex;
    // The cast of a string to binary_string gives its UTF-8 bytes, which is what encode() yields
    // on the Python side.
    const std::string answer = Evaluate(*guard, "binary_string \"" + hex + "\" as utf16 string as binary_string");
    EXPECT_EQ(answer, expected == "error" ? "Error: UnrepresentableBinaryStringU16" : "binary_string: " + expected)
        << hex;
  }
}

TEST(BinaryStrings, LocalAndContentCasts) {
  // The test process runs in the C locale, whose conversion goes through the C library; the
  // content set is the one of a client whose encodings are not chosen yet.
  const IANANamedTextEncoding qvf = QvfTextEncoding();
  QvfTextEncoding() = IANANamedTextEncoding("US-ASCII");
  // The local casts refuse a NUL in either direction instead of cutting the text there. With
  // US-ASCII as the content set, é cannot be written and the converter's error reaches the caller,
  // while reading the byte e9 does not fail.
  Check({
      {"\"abc\" as local binary_string", "binary_string: 616263"},
      {"\"a%00b\" as local binary_string", "Error: EmbeddedNulInString"},
      {"binary_string \"610062\" as local string", "Error: EmbeddedNulInString"},
      {"binary_string \"\" as local string", "string: "},
      {"binary_string \"616263\" as local string", "string: abc"},
      {"\"abc\" as qvf binary_string", "binary_string: 616263"},
      {"\"é\" as qvf binary_string",
       "Error: CharacterSetResult: UErrorCode=10 [U_INVALID_CHAR_FOUND] in ucnv_fromUChars [\"\\xe9\"]"},
      // The converter writes the replacement character for a byte the content set lacks.
      {"binary_string \"41e9\" as qvf string", "string: A\xef\xbf\xbd"},
  });
  QvfTextEncoding() = qvf;
}

// Puts both encoding settings on Latin-1 for one test. They are shared by the process, so SetUp
// saves them before the change and TearDown, which also runs after a failed assertion, restores
// them.
class TargetEncodings : public ::testing::Test {
 protected:
  void SetUp() override {
    local_ = LocalTextEncoding();
    qvf_ = QvfTextEncoding();
    LocalTextEncoding() = IANANamedTextEncoding("ISO-8859-1");
    QvfTextEncoding() = IANANamedTextEncoding("ISO-8859-1");
  }
  void TearDown() override {
    LocalTextEncoding() = local_;
    QvfTextEncoding() = qvf_;
  }
  IANANamedTextEncoding local_, qvf_;
};

// Latin-1 has é and ü but not 日 or →. With the delimiter "," a leading 日 stays in the result while
// a later one is dropped together with its delimiter; the cases without a delimiter drop 日 in the
// middle and at the front. A delimiter that Latin-1 lacks is an error when there are values to
// join, but not when the list is empty.
TEST_F(TargetEncodings, UnrepresentableValuesAreLeftOut) {
  Check({
      {"local encoding concatenation \",\" of (\"a\"; \"日\"; \"b\")", "string: a,b"},
      {"local encoding concatenation \",\" of (\"日\"; \"a\"; \"b\")", "string: 日,a,b"},
      {"local encoding concatenation of (\"a\"; \"日\"; \"b\")", "string: ab"},
      {"local encoding concatenation \"→\" of (\"a\"; \"b\")", "Error: DelimiterUnrepresentable"},
      {"local encoding concatenation \"→\" of (\"a\"; \"b\") whose (false)", "string: "},
      {"qvf encoding concatenation \";\" of (\"é\"; \"日\"; \"ü\")", "string: é;ü"},
      {"qvf encoding concatenation of (\"日\"; \"本\")", "string: "},
      // The values keep their own UTF-8 bytes.
      {"local encoding concatenation of (\"é\"; \"a%00\") as binary_string", "binary_string: c3a96100"},
      // The plain form outside an action joins as UTF-8 and leaves nothing out.
      {"concatenation \"→\" of (\"a\"; \"日\"; \"b\")", "string: a→日→b"},
  });
}

}  // namespace
