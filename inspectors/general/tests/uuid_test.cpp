// UUID texts read and written by the parser and formatter and by relevance, checked against
// Python's uuid module on random values, and the parse rules at their edges.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "inspectors/general/uuid.h"
#include "relevance/types/tests/evaluation_support.h"
#include "testsupport/peer.h"

namespace {

// Passing the length along keeps zero bytes in the result, which a UUID may well contain.
std::string Hex(const binary_string& bytes) { return TestPeer::Hex(bytes.View().begin, bytes.View().Length()); }
std::string Text(const inspector_string& s) { return s.View().ToStdString(); }

// Python's forms of one value: str, hex, bytes and bytes_le (both in hexadecimal).
struct PythonUuid {
  // The fields stand in the order in which the script prints them, and the reading loop relies on
  // that order.
  std::string text, hex, bytes, bytesLittleEndian;
};

// 1,000 values drawn from 700 random ones, so that some repeat.
std::vector<PythonUuid> PythonValues() {
  // The fixed seed gives the same list on each call. Drawing 1,000 times from 700 values forces
  // repeats, which the multiplicity test needs. The script stands in single quotes on the command
  // line, so it must not contain any itself.
  const std::string output = TestPeer::Run(
      "python3 -c 'import random, uuid\n"
      "random.seed(48)\n"
      "pool = [uuid.UUID(int=random.getrandbits(128)) for _ in range(700)]\n"
      "for u in (random.choice(pool) for _ in range(1000)):\n"
      "    print(u, u.hex, u.bytes.hex(), u.bytes_le.hex())'");
  std::vector<PythonUuid> values;
  std::istringstream lines(output);
  // Reading stops at the first record that lacks one of its four words, so empty output gives an
  // empty vector rather than an error.
  PythonUuid v;
  while (lines >> v.text >> v.hex >> v.bytes >> v.bytesLittleEndian) values.push_back(v);
  return values;
}

}  // namespace

TEST(Uuid, FormsAgreeWithPython) {
  const std::vector<PythonUuid> values = PythonValues();
  // Without this check a script that printed nothing would leave the loop with no values, and the
  // test would pass without testing.
  ASSERT_EQ(values.size(), 1000u);
  // One guard serves the 4,000 evaluations of the loop, four for each value.
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  for (std::size_t i = 0; i < values.size(); ++i) {
    const PythonUuid& v = values[i];
    // Read back in every text form the parser takes.
    std::string upper = v.text;
    // toupper is defined only for values of unsigned char and EOF, hence the inner cast.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The index picks the form in turn: dashed lowercase, braced uppercase, then 32 bare digits.
    // Whichever goes in, the expected answers are the same lowercase texts.
    const std::string input = i % 3 == 0 ? v.text : i % 3 == 1 ? "{" + upper + "}" : v.hex;
    const std::string made = "uuid \"" + input + "\"";
    EXPECT_EQ(Evaluate(*guard, made + " as string"), "string: " + v.text);
    EXPECT_EQ(Evaluate(*guard, made + " as hexadecimal"), "string: " + v.hex);
    EXPECT_EQ(Evaluate(*guard, "(" + made + " as binary_string) as hexadecimal"), "string: " + v.bytes);
    // This is the way back: the sixteen bytes in Python's order must build the same value that the
    // text gave.
    EXPECT_EQ(Evaluate(*guard, "uuid (binary_string \"" + v.bytes + "\") = " + made), "boolean: True");

    // The little-endian layout reverses the three numeric fields only.
    const uuid swapped = UUID::Parse(UText(v.text), true);
    // For 00112233-4455-6677-8899-aabbccddeeff the swapped bytes begin 33221100 5544 7766, and the
    // last eight stay as they are.
    EXPECT_EQ(Hex(UUID::ToBinaryString(swapped)), v.bytesLittleEndian);
    // Formatting with the flag set swaps the same three fields again, so the original text
    // returns.
    EXPECT_EQ(Text(UUID::Format(swapped, UText("-"), true)), v.text);
    // The flag has another sense here: with true, a value parsed without swapping prints its own
    // text, whereas Format with true would swap it.
    EXPECT_EQ(Text(UUID::ToStringWithByteOrder(UUID::Parse(UText(v.text), false), true)), v.text);
  }
}

// The answer must list each value once, in ascending order, with its count. Python sorts texts and
// relevance sorts values; the two orders agree because the texts are lowercase hexadecimal of
// fixed width with dashes in fixed places.
TEST(Uuid, UniqueValuesAgreeWithPythonSorted) {
  std::string list;
  for (const PythonUuid& v : PythonValues()) list += (list.empty() ? "uuid \"" : "; uuid \"") + v.text + "\"";
  // Python receives the relevance list itself and picks out the 36-character texts, so both sides
  // count the same input. Its print format copies the way relevance writes tuples, "value, count"
  // joined by "; ".
  const std::string python = TestPeer::RunWithStdin(
      "python3 -c 'import collections, re, sys\n"
      "counts = collections.Counter(re.findall(\"[0-9a-f-]{36}\", sys.stdin.read()))\n"
      "print(\"; \".join(\"%s, %d\" % (u, counts[u]) for u in sorted(counts)))'",
      list);
  EXPECT_EQ(Evaluate("(it as string, multiplicity of it) of unique values of (" + list + ")"),
            "( string, integer ): " + TestPeer::TrimTrailingNewlines(python));
}

// Blanks and dashes are skipped wherever they stand, and exactly 32 digits must be found. Any
// other character ends the reading: "g" after the last digit is harmless, but "_" after sixteen
// digits leaves too few. In "ff - 0" the separators are skipped and the 0 counts as a 33rd digit.
TEST(Uuid, ParseTable) {
  const std::string reference = "00112233445566778899aabbccddeeff";
  // With braces, text before "{" and after "}" is ignored, even a digit, but a second brace of
  // either kind or one without its partner fails. The accepted rows all spell the same value, so
  // one reference serves them all.
  struct Case {
    const char* text;
    bool parses;
  } cases[] = {
      {"00112233-4455-6677-8899-aabbccddeeff", true},
      {"{00112233-4455-6677-8899-AABBCCDDEEFF}", true},
      {"00 11 22 33 44 55 66 77-88 99 aa bb cc dd ee ff", true},
      {"00112233445566778899aabbccddeeff", true},
      {"0-0-1 1 2233445566778899aabbccddeeff", true},
      {"--  00112233445566778899aabbccddeeff", true},
      {"00112233445566778899aabbccddeeff -", true},
      {"{00112233445566778899aabbccddeeff}x", true},
      {"00112233445566778899aabbccddeeffg", true},
      {"00112233445566778899aabbccddeeff.0", true},
      {"xyz{00112233-4455-6677-8899-aabbccddeeff}", true},
      {"{00112233-4455-6677-8899-aabbccddeeff} 0", true},
      {"00112233445566778899aabbccddeef", false},
      {"00112233445566778899aabbccddeeff0", false},
      {"00112233445566778899aabbccddeeff - 0", false},
      {"{00112233-4455-6677-8899-aabbccddeeff", false},
      {"00112233-4455-6677-8899-aabbccddeeff}", false},
      {"}{00112233-4455-6677-8899-aabbccddeeff}", false},
      {"{{00112233-4455-6677-8899-aabbccddeeff}", false},
      {"{00112233-4455-6677-8899-aabbccddeeff}}", false},
      {"{00112233-4455-6677-8899-aabbccddeeff}{", false},
      {"0011223344556677_8899aabbccddeeff", false},
      {"00112233-4455-6677-8899-aabbccddeefg", false},
      {"", false},
      {" - -", false},
      {"{}", false},
  };
  for (const Case& c : cases) {
    // A row fails if parsing succeeds where it should not, or throws InvalidUUID where it should
    // succeed. Other exceptions are not caught here, so they cannot pass for a refusal.
    try {
      const uuid value = UUID::Parse(UText(c.text), false);
      EXPECT_TRUE(c.parses) << c.text;
      EXPECT_EQ(Text(UUID::ToHexadecimal(value)), reference) << c.text;
      EXPECT_EQ(Text(UUID::ToString(value)), "00112233-4455-6677-8899-aabbccddeeff") << c.text;
    } catch (const InvalidUUID&) {
      EXPECT_FALSE(c.parses) << c.text;
    }
  }
}

// The separator may have any length and goes between the groups of 8, 4, 4, 4 and 12 digits. The
// byte order flag acts on the first three groups only, so 4455 becomes 5544 while 8899 stays.
TEST(Uuid, FormatWithOtherSeparators) {
  const uuid value = UUID::Parse(UText("00112233445566778899aabbccddeeff"), false);
  EXPECT_EQ(Text(UUID::Format(value, UText(" :: "), false)),
            "00112233 :: 4455 :: 6677 :: 8899 :: aabbccddeeff");
  EXPECT_EQ(Text(UUID::Format(value, UText("-"), true)), "33221100-5544-7766-8899-aabbccddeeff");
}

// A string on either side of a comparison is parsed as a UUID first, so the braced text equals the
// plain value although the characters differ. A string that does not parse makes the comparison an
// error, not False.
TEST(Uuid, RelevanceOperationsAndFailures) {
  const std::string one = "uuid \"00000000-0000-0000-0000-000000000001\"";
  const std::string two = "uuid \"00000000-0000-0000-0000-000000000002\"";
  // A binary string must hold exactly sixteen bytes; the two refused ones have fifteen and
  // seventeen. Repeated values in a list do not disturb the minimum or maximum.
  CheckAnswers({
      {one + " < " + two, "boolean: True"},
      {two + " <= " + two, "boolean: True"},
      {two + " < " + one, "boolean: False"},
      {one + " = \"{00000000-0000-0000-0000-000000000001}\"", "boolean: True"},
      {one + " < \"00000000000000000000000000000002\"", "boolean: True"},
      {"\"00000000000000000000000000000002\" <= " + one, "boolean: False"},
      {"\"00000000000000000000000000000001\" < " + two, "boolean: True"},
      {one + " = \"not a uuid\"", "Error: InvalidUUID"},
      {"\"0000\" < " + one, "Error: InvalidUUID"},
      {"uuid \"0000\"", "Error: InvalidUUID"},
      {"minimum of (" + two + "; " + one + "; " + two + ") as string", "string: 00000000-0000-0000-0000-000000000001"},
      {"maximum of (" + one + "; " + two + "; " + one + ") as string", "string: 00000000-0000-0000-0000-000000000002"},
      {"extrema of (" + two + "; " + one + ")",
       "( uuid, uuid ): 00000000-0000-0000-0000-000000000001, 00000000-0000-0000-0000-000000000002"},
      // An empty list has no extremes.
      {"minimum of ((" + one + ") whose (false))", "Error: ArgumentDoesNotExist"},
      {"maximum of ((" + one + ") whose (false))", "Error: ArgumentDoesNotExist"},
      {"extrema of ((" + one + ") whose (false))", "Error: ArgumentDoesNotExist"},
      {"uuid (binary_string \"00112233445566778899aabbccddee\")", "Error: InvalidUUID"},
      {"uuid (binary_string \"00112233445566778899aabbccddeeff00\")", "Error: InvalidUUID"},
      {"(uuid (binary_string \"00112233445566778899aabbccddeeff\") as binary_string) = "
       "binary_string \"00112233445566778899aabbccddeeff\"",
       "boolean: True"},
  });
}

// Relevance answers above show only the name of the error, so its full text is checked on the
// exception itself.
TEST(Uuid, InvalidUUIDText) {
  EXPECT_EQ(InvalidUUID().GetErrorText().ToStdString(),
            "Invalid UUID string specified. Expected format: \"xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx\", "
            "\"{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}\", or \"xx xx xx xx xx xx xx xx-xx xx xx xx xx xx xx xx\", "
            "where 'x' represents a hexadecimal digit.");
}
