// Relevance texts over strings, substrings, positions, searches, concatenations and unique
// strings, and their exact answers: out-of-range indices, needles at the edges and
// overlapping, multi-byte characters counted as characters, full case mapping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relevance/types/tests/evaluation_support.h"

namespace {

using Case = AnswerCase;

// Hands the list on to the shared CheckAnswers, so a case is a relevance text and the complete
// answer expected for it, type name included. Errors are matched by name in the same field.
void Check(const std::vector<Case>& cases) { CheckAnswers(cases); }

// Strings are bytes, but lengths count characters: %e4%b8%ad is one character and %41 the second,
// so the length is 2. character 200 is the single byte c8 and not its two-byte UTF-8 form, and it
// still counts as one character. A zero byte is ordinary content and doesn't end the text, which
// is why "a%00b" and "a%00c" differ. Order follows unsigned byte values: "B" (0x42) comes before
// "a" (0x61), and byte 255 comes after both.
TEST(Strings, CharactersLengthsAndOrder) {
  // The singular and plural forms treat a bad index differently. character 256 is an error, while
  // the plural characters (-1) is an empty list that can be counted as 0.
  Check({
      {"character 65", "string: A"},
      {"length of character 0", "integer: 1"},
      {"character 0 = \"%00\"", "boolean: True"},
      {"length of character 200", "integer: 1"},
      {"character 200 as binary_string", "binary_string: c8"},
      {"character 256", "Error: ArgumentDoesNotExist"},
      {"number of characters (-1)", "integer: 0"},
      {"length of \"é\"", "integer: 1"},
      {"length of \"%e4%b8%ad%41\"", "integer: 2"},
      {"length of \"a%00b\"", "integer: 3"},
      {"\"a%00b\" = \"a%00c\"", "boolean: False"},
      {"\"\" = \"\"", "boolean: True"},
      {"\"\" < \"a\"", "boolean: True"},
      {"\"a\" < \"\"", "boolean: False"},
      {"\"ab\" < \"b\"", "boolean: True"},
      {"\"a\" < \"ab\"", "boolean: True"},
      {"\"B\" < \"a\"", "boolean: True"},
      {"\"a\" <= \"a\"", "boolean: True"},
      {"\"a\" > \"B\"", "boolean: True"},
      {"\"ab\" != \"abc\"", "boolean: True"},
      {"character 255 > \"a\"", "boolean: True"},
      {"string \"x\"", "string: x"},
      {"\"ab\" & \"c\" & \"\"", "string: abc"},
      {"length of (\"é\" & \"é\")", "integer: 2"},
  });
}

// An empty needle matches at both ends and inside any text here, the empty one too. A needle
// longer than the text answers False and raises no error. This differs from the searches further
// down, where first "" of "abc" finds nothing. Matching is by exact case, so "abc" does not
// contain "B".
TEST(Strings, StartsEndsContains) {
  Check({
      {"\"abc\" starts with \"\"", "boolean: True"},
      {"\"\" starts with \"\"", "boolean: True"},
      {"\"\" ends with \"\"", "boolean: True"},
      {"\"\" contains \"\"", "boolean: True"},
      {"\"\" starts with \"a\"", "boolean: False"},
      {"\"\" ends with \"a\"", "boolean: False"},
      {"\"\" contains \"a\"", "boolean: False"},
      {"\"ab\" ends with \"abc\"", "boolean: False"},
      {"\"abcab\" contains \"cab\"", "boolean: True"},
      {"\"abc\" does not contain \"B\"", "boolean: True"},
      {"\"abc\" ends with \"bc\"", "boolean: True"},
      {"\"a%00b\" contains \"%00\"", "boolean: True"},
  });
}

// Case mapping may change the number of characters, so a result can't be written into a buffer
// sized for the input: "ß" grows from 1 character to the 2 of "SS", and "İ" becomes "i" followed
// by the combining dot cc 87. Plain "i" and "I" map to each other whatever the locale.
TEST(Strings, CaseMapping) {
  // The answer holding a zero byte needs its length spelled out, or the std::string would end at
  // that byte: 8 bytes for "string: " and 3 for A, zero and B make 11.
  Check({
      {"\"ß\" as uppercase", "string: SS"},
      {"length of (\"ß\" as uppercase)", "integer: 2"},
      {"\"İ\" as lowercase", "string: i\xcc\x87"},
      {"length of (\"İ\" as lowercase)", "integer: 2"},
      {"\"i\" as uppercase", "string: I"},
      {"\"I\" as lowercase", "string: i"},
      {"\"ǅ\" as uppercase", "string: Ǆ"},
      {"\"Straße\" as lowercase", "string: straße"},
      {"\"\" as uppercase", "string: "},
      {"\"a%00b\" as uppercase", std::string("string: A\0B", 11)},
  });
}

// A range must lie wholly inside the text, and it is refused, not shortened, when it doesn't.
// substring takes a start and a length: (3, 2) of "abcd" would end at 5 and fails, while (4, 0) is
// the empty piece at the very end, with start and end both 4.
TEST(Substrings, IndicesOutOfRange) {
  // The huge indices catch arithmetic slips. 4294967296 cut to 32 bits would be 0, and first 0
  // does exist. 1 + 9223372036854775807 overflows a signed 64-bit sum, so the end can't be tested
  // by simply adding. The "é" cases fail if bytes are counted, since it has two bytes and one
  // character.
  Check({
      {"first 0 of \"abc\"", "substring: "},
      {"start of first 0 of \"abc\"", "string position: 0"},
      {"start of last 0 of \"abc\"", "string position: 3"},
      {"first 4 of \"abc\"", "Error: ArgumentDoesNotExist"},
      {"number of firsts (-1) of \"abc\"", "integer: 0"},
      {"last 2 of \"abc\"", "substring: bc"},
      {"last 4 of \"abc\"", "Error: ArgumentDoesNotExist"},
      {"first 4294967296 of \"abc\"", "Error: ArgumentDoesNotExist"},
      {"substring (1, 2) of \"abcd\"", "substring: bc"},
      {"(start of it, end of it) of substring (4, 0) of \"abcd\"", "( string position, string position ): 4, 4"},
      {"substring (3, 2) of \"abcd\"", "Error: ArgumentDoesNotExist"},
      {"substring (-1, 2) of \"abcd\"", "Error: ArgumentDoesNotExist"},
      {"substring (1, -1) of \"abcd\"", "Error: ArgumentDoesNotExist"},
      {"substring (1, 9223372036854775807) of \"abcd\"", "Error: ArgumentDoesNotExist"},
      {"characters of \"é\"", "substring: é"},
      {"character 1 of \"é\"", "Error: ArgumentDoesNotExist"},
      {"substring (0, 2) of \"é\"", "Error: ArgumentDoesNotExist"},
      {"character 1 of \"aéb\"", "substring: é"},
      {"characters of \"aé日😀\"", "substring: a; é; 日; 😀"},
      {"number of characters of \"\"", "integer: 0"},
      {"last 2 of \"a日😀\"", "substring: 日😀"},
      {"substring (1, 1) of \"a日😀\"", "substring: 日"},
  });
}

// An empty needle is treated unevenly on purpose of these cases: first "" finds nothing and
// substrings "" gives none, but last "" is the empty piece at the end, at 3 in "abc" and at 0 in
// "". The search goes on behind each match, so "aa" in "aaaa" is found at 0 and 2 and not at 1. In
// "xéxé" the second "é" starts at byte 4 but is reported at character 3.
TEST(Substrings, NeedlesAndOccurrences) {
  Check({
      {"start of first \"b\" of \"abcb\"", "string position: 1"},
      {"start of last \"b\" of \"abcb\"", "string position: 3"},
      {"first \"\" of \"abc\"", "Error: ArgumentDoesNotExist"},
      {"first \"a\" of \"\"", "Error: ArgumentDoesNotExist"},
      {"first \"abcd\" of \"abc\"", "Error: ArgumentDoesNotExist"},
      {"first \"x\" of \"abc\"", "Error: ArgumentDoesNotExist"},
      {"start of last \"\" of \"abc\"", "string position: 3"},
      {"start of last \"\" of \"\"", "string position: 0"},
      {"last \"x\" of \"abc\"", "Error: ArgumentDoesNotExist"},
      {"starts of substrings \"b\" of \"abcba\"", "string position: 1; 3"},
      {"starts of substrings \"aa\" of \"aaaa\"", "string position: 0; 2"},
      {"number of substrings \"\" of \"abc\"", "integer: 0"},
      {"starts of substrings \"é\" of \"xéxé\"", "string position: 1; 3"},
      {"start of first \"日\" of \"é日\"", "string position: 1"},
  });
}

// A substring remembers where it lies in its whole text, so the text before and after it can still
// be reached. Searching inside a substring is different: "c" in the last 2 of "abc" is reported at
// 1, its place in "bc", and not at 2. The cast "as substring" keeps the place, so the start of
// "bc" stays 1.
TEST(Substrings, PlacesInTheWholeText) {
  Check({
      {"preceding text of first \"b\" of \"abc\"", "substring: a"},
      {"following text of first \"b\" of \"abc\"", "substring: c"},
      {"start of following text of first \"b\" of \"abc\"", "string position: 2"},
      {"following text of first \"é\" of \"aéb\"", "substring: b"},
      // A substring handed in as a string starts again at 0.
      {"start of first \"c\" of (last 2 of \"abc\" as string)", "string position: 1"},
      {"start of first \"c\" of last 2 of \"abc\"", "string position: 1"},
      {"start of character 0 of last 2 of \"abc\"", "string position: 0"},
      {"last 2 of \"abc\" as substring", "substring: bc"},
      {"start of (last 2 of \"abc\" as substring)", "string position: 1"},
  });
}

// A text of n characters has n + 1 positions, because the end counts as one: "abc" has 0 to 3, and
// "" still has position 0. The text following the start of a match includes the match ("bc"),
// while the text following its end does not ("c"). Adding a number to a position gives a plain
// integer.
TEST(StringPositions, PositionsAndTheirTexts) {
  Check({
      {"positions of \"abc\"", "string position: 0; 1; 2; 3"},
      {"position 3 of \"abc\"", "string position: 3"},
      {"position 4 of \"abc\"", "Error: ArgumentDoesNotExist"},
      {"number of positions (-1) of \"abc\"", "integer: 0"},
      {"positions of \"\"", "string position: 0"},
      {"start of first \"b\" of \"abc\" + 1", "integer: 2"},
      {"preceding text of start of first \"b\" of \"abc\"", "substring: a"},
      {"following text of start of first \"b\" of \"abc\"", "substring: bc"},
      {"following text of end of first \"b\" of \"abc\"", "substring: c"},
      {"preceding texts of positions of \"aé\"", "substring: ; a; aé"},
      {"following text of position 1 of \"日本\"", "substring: 本"},
  });
}

// With n needles found, separated by gives n + 1 pieces, before and after give n each, and between
// gives n - 1; for "a,b,c" that is 3, 2, 2 and 1. Each piece reaches just to the neighbouring
// needle, so the second piece before "," is "b" and not "a,b". A needle at an edge leaves an empty
// piece there, as at 4 in "a,b,".
TEST(SubstringSearches, CommaLists) {
  // Empty pieces hardly show in a joined answer, so such cases ask for start and length as well.
  Check({
      {"substrings before \",\" of \"a,b,c\"", "substring: a; b"},
      {"substrings after \",\" of \"a,b,c\"", "substring: b; c"},
      {"substrings between \",\" of \"a,b,c\"", "substring: b"},
      {"substrings separated by \",\" of \"a,b,c\"", "substring: a; b; c"},
      {"starts of substrings separated by \",\" of \"a,b,\"", "string position: 0; 2; 4"},
      {"(start of it, length of it) of substrings separated by \",\" of \"a,b,\"",
       "( string position, integer ): 0, 1; 2, 1; 4, 0"},
      {"(start of it, length of it) of substrings after \",\" of \"a,b,\"", "( string position, integer ): 2, 1; 4, 0"},
      {"substrings before \",\" of \"a,b,\"", "substring: a; b"},
      {"(start of it, length of it) of substrings separated by \",\" of \",a\"",
       "( string position, integer ): 0, 0; 1, 1"},
      {"(start of it, length of it) of substrings before \",\" of \",a\"", "( string position, integer ): 0, 0"},
      {"preceding texts of substrings separated by \",\" of \"a,b,c\"", "substring: ; a,; a,b,"},
      {"following text of substring between \",\" of \"a,b,c\"", "substring: ,c"},
  });
}

// When the needle is absent or empty, separated by returns the whole text as one piece, even for
// "", while before, after and between return nothing. In "aaaaa" the needle "aa" matches at 0 and
// 2, which leaves empty pieces at 0 and 2 and a last one of length 1 at 4. The singular form works
// for exactly one piece and otherwise reports ArgumentNotUnique.
TEST(SubstringSearches, AbsentEmptyAndOverlappingNeedles) {
  Check({
      {"number of substrings before \"x\" of \"abc\"", "integer: 0"},
      {"number of substrings after \"x\" of \"abc\"", "integer: 0"},
      {"number of substrings between \"x\" of \"abc\"", "integer: 0"},
      {"substrings separated by \"x\" of \"abc\"", "substring: abc"},
      {"substring separated by \"x\" of \"abc\"", "substring: abc"},
      {"substring separated by \",\" of \"a,b\"", "Error: ArgumentNotUnique"},
      {"number of substrings before \"\" of \"abc\"", "integer: 0"},
      {"number of substrings after \"\" of \"abc\"", "integer: 0"},
      {"number of substrings between \"\" of \"abc\"", "integer: 0"},
      {"substrings separated by \"\" of \"abc\"", "substring: abc"},
      {"number of substrings separated by \"\" of \"\"", "integer: 1"},
      {"number of substrings separated by \",\" of \"\"", "integer: 1"},
      {"number of substrings before \",\" of \"\"", "integer: 0"},
      {"number of substrings after \",\" of \"\"", "integer: 0"},
      {"number of substrings between \",\" of \"\"", "integer: 0"},
      {"(start of it, length of it) of substrings separated by \"aa\" of \"aaaa\"",
       "( string position, integer ): 0, 0; 2, 0; 4, 0"},
      {"(start of it, length of it) of substrings separated by \"aa\" of \"aaaaa\"",
       "( string position, integer ): 0, 0; 2, 0; 4, 1"},
      {"(start of it, length of it) of substrings between \"aa\" of \"aaaaaa\"",
       "( string position, integer ): 2, 0; 4, 0"},
      {"substrings separated by \", \" of \"a, b,c, \"", "substring: a; b,c; "},
      {"substrings separated by \"%00\" of \"a%00b\"", "substring: a; b"},
  });
}

// Starts and ends must be converted from bytes to characters for each piece. In "→é→😀→" the pieces
// begin at bytes 3 and 8, but the answers are 1 and 3.
TEST(SubstringSearches, MultiByteTextsCountCharacters) {
  Check({
      {"(start of it, end of it, it) of substrings separated by \"x\" of \"éxé\"",
       "( string position, string position, substring ): 0, 1, é; 2, 3, é"},
      {"(start of it, it) of substrings after \"日\" of \"a日bé日c\"", "( string position, substring ): 2, bé; 5, c"},
      {"(start of it, it) of substrings between \"→\" of \"→é→😀→\"", "( string position, substring ): 1, é; 3, 😀"},
      {"(start of it, it) of substrings before \"é\" of \"日é本é\"", "( string position, substring ): 0, 日; 2, 本"},
      // Splitting a substring splits a fresh text of its own.
      {"starts of substrings separated by \",\" of (following text of first \"-\" of \"xx-a,b\")",
       "string position: 0; 2"},
  });
}

// Texts above 64 bytes live on the heap and are shared by every value cut from them.
TEST(Strings, LongTextsAreShared) {
  // Each half is longer than 64 bytes by itself, so the pieces are long texts as well as the
  // whole.
  const std::string half(70, 'x');
  // The outer quotes make this a string constant of the relevance language and are not part of its
  // value. The value has 70 + 1 + 1 + 70 + 1 = 143 characters in 144 bytes, with commas at 70 and
  // 142.
  const std::string text = "\"" + half + ",é" + half + ",\"";
  // The c_str() pointers refer to temporary strings that live until the end of this statement, so
  // the list must stay inside the call. Joining the text to itself gives 286 characters, and
  // dropping its 4 commas leaves 282. Its 5 pieces are one empty and two of each half, hence the
  // multiplicities 1, 2 and 2.
  Check({
      {("(start of it, length of it) of substrings separated by \",\" of " + text).c_str(),
       "( string position, integer ): 0, 70; 71, 71; 143, 0"},
      {("length of following text of first \"é\" of " + text).c_str(), "integer: 71"},
      {("preceding text of start of last \",\" of " + text + " = first 142 of " + text).c_str(), "boolean: True"},
      {("length of concatenation of substrings separated by \",\" of (" + text + " & " + text + ")").c_str(),
       "integer: 282"},
      {("multiplicities of unique values of substrings separated by \",\" of (" + text + " & " + text + ")").c_str(),
       "integer: 1; 2; 2"},
      {("length of (" + text + " as uppercase)").c_str(), "integer: 143"},
  });
}

// An empty list joins to an empty string and is no error, and a single value gets no separator.
TEST(Concatenations, JoiningValues) {
  // The length 14 is 8 for "string: ", 3 for "日", 1 for the zero byte and 2 for "é". The literal
  // after \xff is split because "b" would otherwise be read as another hex digit.
  Check({
      {"concatenation of (\"a\"; \"b\"; \"c\")", "string: abc"},
      {"concatenation \",\" of (\"a\"; \"b\"; \"c\")", "string: a,b,c"},
      {"concatenation of (\"a\"; \"b\") whose (false)", "string: "},
      {"concatenation \",\" of (\"a\"; \"b\") whose (false)", "string: "},
      {"concatenation \",\" of \"a\"", "string: a"},
      {"concatenation \", \" of substrings separated by \",\" of \"a,b,c\"", "string: a, b, c"},
      {"concatenation of (\"日\"; \"%00\"; \"é\")", std::string("string: 日\0é", 14)},
      {"concatenation (character 255) of (\"a\"; \"b\")", "string: a\xff" "b"},
      {"length of concatenation of characters of \"aé日\"", "integer: 3"},
  });
}

// Unique values come out in byte order, capitals first, each with the number of times it occurred.
// Equality is by bytes: a composed "é", an "e" with a combining accent and "É" stay three values.
// Comparing the whole list with "a" is an error; the comparison has to be applied to each value
// through "it".
TEST(UniqueStrings, OrderAndMultiplicity) {
  Check({
      {"unique values of (\"b\"; \"a\"; \"b\")", "string with multiplicity: a; b"},
      {"(it, multiplicity of it) of unique values of (\"b\"; \"a\"; \"b\")",
       "( string with multiplicity, integer ): a, 1; b, 2"},
      {"unique values of (\"B\"; \"a\"; \"A\"; \"ab\"; \"b\")", "string with multiplicity: A; B; a; ab; b"},
      {"number of unique values of (\"a\"; \"b\") whose (false)", "integer: 0"},
      {"unique values of (\"x\"; \"\"; \"x\")", "string with multiplicity: ; x"},
      {"number of unique values of (\"é\"; \"e%cc%81\"; \"É\")", "integer: 3"},
      {"unique values of (\"b\"; \"a\") = \"a\"", "Error: SingularExpressionRequired"},
      {"(it = \"a\") of unique values of (\"b\"; \"a\")", "boolean: True; False"},
      {"length of unique values of (\"ab\"; \"ab\")", "integer: 2"},
      {"(it, multiplicity of it) of unique values of substrings separated by \",\" of \"x,y,x,x\"",
       "( string with multiplicity, integer ): x, 3; y, 1"},
  });
}

}  // namespace
