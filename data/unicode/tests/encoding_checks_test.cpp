/*
 * Checks the strict UTF-8 test and the conversion check that ends in it. ValidateUTF8 is held to a
 * table of sequences and then to Python's strict decoder on 300 seeded samples, both for the
 * verdict and for the bytes it reports. TextInEncoding is judged by the code and operation of the
 * result it returns, and by the two exceptions it lets through to the caller.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testsupport/peer.h"
#include "data/unicode/text_in_encoding.h"
#include "data/unicode/utf8_validation.h"
#include "text/strings/const_data_capacity_exceeded.h"

namespace {

// The loop variable is unsigned char so that bytes from 0x80 up do not become negative indexes;
// 0xC3 gives 12 and 3, hence "c3".
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string text;
  for (unsigned char c : bytes) {
    text += digits[c >> 4];
    text += digits[c & 15];
  }
  return text;
}

TEST(ValidateUTF8, WellFormedAndIllFormedSequences) {
  // The reported bytes end where the sequence broke off. "\xF0\x9F\x98x" is still incomplete after
  // three bytes and fails at the "x", so three are reported; "\xED\xA0\x80" already fails at its
  // second byte, so one is.
  struct Case {
    std::string bytes;
    bool valid;
    std::string offending;  // the bytes of the first ill-formed sequence
  } cases[] = {
      {"", true, ""},
      {"plain ASCII", true, ""},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", true, ""},
      {"\xEF\xBF\xBE", true, ""},  // U+FFFE, a noncharacter
      {"\xC3\x28", false, "\xC3"},
      {"ok\xE2\x82", false, "\xE2\x82"},  // cut off at the end
      {"\xED\xA0\x80", false, "\xED"},    // encoded surrogate
      {"\xC0\x80", false, "\xC0"},        // overlong
      {"\xE0\x80\x80", false, "\xE0"},
      {"\xF0\x8F\xBF\xBF", false, "\xF0"},
      {"\xF4\x90\x80\x80", false, "\xF4"},  // above U+10FFFF
      {"\xF5\x80", false, "\xF5"},
      {"\x80", false, "\x80"},
      {"\xF0\x9F\x98x", false, "\xF0\x9F\x98"},
  };
  for (const Case& c : cases) {
    CharacterSetResult result = ValidateUTF8(c.bytes);
    EXPECT_EQ(result.IsSuccess(), c.valid) << c.bytes;
    if (c.valid) {
      EXPECT_EQ(result.Code(), 0);
      EXPECT_TRUE(result.Offending().empty());
      continue;
    }
    EXPECT_EQ(result.Code(), 10);
    EXPECT_EQ(result.Operation(), "");
    EXPECT_EQ(result.Context(), "");
    // The expected bytes go through the same FromConversion, so the test does not depend on how
    // the result stores its offending units.
    EXPECT_EQ(result.Offending(), CharacterSetResult::FromConversion(ICUResult(10, ""), c.offending.data(),
                                                                     c.offending.size()).Offending());
  }
}

// Python's strict decoder reports the same first ill-formed sequence.
TEST(ValidateUTF8, AgreesWithPythonOnRandomBytes) {
  if (!TestPeer::Available("python3")) GTEST_SKIP() << "python3 not installed";
  std::vector<std::string> samples;
  std::string input;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    // Lengths run from 1 to 7. An empty sample would be a blank line, which the script's split()
    // drops, and each later answer would then be matched to the wrong sample.
    std::string bytes = TestPeer::Bytes(1 + seed % 7, seed);
    // Every other sample without ASCII, so that multi-byte sequences are common.
    for (auto& b : bytes)
      if ((seed & 1) && static_cast<unsigned char>(b) < 0x80) b = static_cast<char>(0x80 | (b & 0x3F));
    samples.push_back(bytes);
    input += Hex(bytes) + "\n";
  }
  // The script prints one line for each sample: "ok", or the offending bytes as hex.
  const std::string script =
      "python3 -c \"\nimport sys\nfor line in open(sys.argv[1]).read().split():\n b=bytes.fromhex(line)\n"
      " try:\n  b.decode('utf-8'); print('ok')\n except UnicodeDecodeError as e:\n  print(b[e.start:e.end].hex())\n\" \"$IN\"";
  std::istringstream expected(TestPeer::RunWithInputFile(script, input));
  std::string line;
  for (const std::string& s : samples) {
    ASSERT_TRUE(std::getline(expected, line));
    CharacterSetResult result = ValidateUTF8(s);
    if (line == "ok") {
      EXPECT_TRUE(result.IsSuccess()) << Hex(s);
      continue;
    }
    std::string piece;
    // Turns the hex digits back into bytes two at a time: "e282" gives 0xE2 and 0x82.
    for (std::size_t i = 0; i + 1 < line.size(); i += 2) piece += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
    EXPECT_EQ(result.Code(), 10) << Hex(s);
    EXPECT_EQ(result.Offending(), CharacterSetResult::FromConversion(ICUResult(10, ""), piece.data(), piece.size()).Offending())
        << Hex(s);
  }
}

// Puts a character set name on raw bytes. The bytes need not be well formed for that name, which
// the ill-formed UTF-8 case below relies on.
LabelledString Labelled(const char* encoding, const std::string& bytes) {
  return LabelledString(UText(bytes), IANANamedTextEncoding(encoding));
}

TEST(TextInEncoding, ConvertibleAndUnconvertibleText) {
  EXPECT_EQ(TextInEncoding(Labelled("ISO-8859-1", "caf\xE9"), "UTF-8").Code(), 0);
  EXPECT_EQ(TextInEncoding(Labelled("UTF-8", "caf\xC3\xA9"), "ISO-8859-1").Code(), 0);
  // This call takes the overload with a named encoding, which hands the name on to the string one.
  // ISO-8859-1 has no euro sign, so the conversion stops there.
  CharacterSetResult euro = TextInEncoding(Labelled("UTF-8", "\xE2\x82\xAC"), IANANamedTextEncoding("ISO-8859-1"));
  EXPECT_EQ(euro.Code(), 10);  // U_INVALID_CHAR_FOUND
  // Between two UTF-8 texts the bytes are copied; the strict check still catches them.
  CharacterSetResult broken = TextInEncoding(Labelled("UTF-8", "a\xC0\x80"), "UTF-8");
  EXPECT_EQ(broken.Code(), 10);
  EXPECT_FALSE(broken.Offending().empty());
}

TEST(TextInEncoding, UTF8ConverterThroughAnotherName) {
  // The library opens its UTF-8 converter for "utf8", but the label differs from "UTF-8". ASCII
  // text passes, as its bytes are below 0x80; the converted é is C3 A9 and raises.
  EXPECT_EQ(TextInEncoding(Labelled("ISO-8859-1", "plain"), "utf8").Code(), 0);
  EXPECT_THROW(TextInEncoding(Labelled("ISO-8859-1", "caf\xE9"), "utf8"), NamedNotIANAUTF8Encoding);
}

TEST(TextInEncoding, UnknownNamesAreReportedNotRaised) {
  // The ICUResult thrown while opening the target is caught inside TextInEncoding and comes back
  // as the result.
  CharacterSetResult result = TextInEncoding(Labelled("UTF-8", "x"), "no-such-charset");
  EXPECT_GT(result.Code(), 0);
  EXPECT_EQ(result.Operation(), "ucnv_open");
  EXPECT_TRUE(result.Context().empty());
  // The library ignores the dashes and opens UTF-8; the name is too long for a label.
  EXPECT_THROW(TextInEncoding(Labelled("UTF-8", "x"), "UTF-8" + std::string(48, '-')), ConstDataCapacityExceeded);
}

}  // namespace
