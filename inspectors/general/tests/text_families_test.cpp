// Relevance texts over the Base64, hexadecimal, percent, trimming, tuple-string, format and
// rope families, with their exact answers.
#include <gtest/gtest.h>

#include "relevance/types/tests/evaluation_support.h"

// Encoding works on the UTF-8 bytes of a string, so "é" is the two bytes c3 a9 and gives w6k=.
// Decoding does not fail on loose input: a blank inside the text is skipped, surplus "=" is
// ignored and missing "=" is not needed. Bits that do not fill a byte are dropped, so "YQ" gives
// "a", while "Y" alone carries six bits and gives an empty string.
TEST(Base64, EncodeAndLenientDecode) {
  CheckAnswers({
      {"base64 encode \"\"", "string: "},
      {"base64 decode \"\"", "string: "},
      {"base64 encode \"abc\"", "string: YWJj"},
      {"base64 encode \"ab\"", "string: YWI="},
      {"base64 encode \"a\"", "string: YQ=="},
      {"base64 decode \"YWJj\"", "string: abc"},
      {"base64 decode \"YW Jj\"", "string: abc"},
      {"base64 decode \"YWJj==\"", "string: abc"},
      {"base64 decode \"YQ\"", "string: a"},
      {"base64 decode \"Y\"", "string: "},
      {"base64 encode (percent decode \"a%20b\")", "string: YSBi"},
      {"base64 encode \"é\"", "string: w6k="},
  });
}

// Text that cannot be read yields no value rather than an error, which is why those rows ask
// "exists". The limit is the range of the type and not the count of digits: leading zeros are
// free, yet 8000000000000000 is too large for integer and still fits uinteger. Signs, blanks and
// an "0x" prefix are refused.
TEST(Hexadecimal, ReadingNumbersAndStrings) {
  // The string form takes two digits for each byte, so an odd count such as "4" yields nothing.
  // Empty input differs between the forms: it is no integer, but it is a valid empty string.
  CheckAnswers({
      {"hexadecimal integer \"FF\"", "integer: 255"},
      {"hexadecimal integer \"00ff\"", "integer: 255"},
      {"hexadecimal integer \"7fffffffffffffff\"", "integer: 9223372036854775807"},
      {"exists hexadecimal integer \"8000000000000000\"", "boolean: False"},
      {"hexadecimal uinteger \"8000000000000000\"", "uinteger: 9223372036854775808"},
      {"hexadecimal uinteger \"ffffffffffffffff\"", "uinteger: 18446744073709551615"},
      {"exists hexadecimal uinteger \"10000000000000000\"", "boolean: False"},
      {"hexadecimal uinteger \"00000000000000000000ffffffffffffffff\"", "uinteger: 18446744073709551615"},
      {"exists hexadecimal integer \"\"", "boolean: False"},
      {"exists hexadecimal integer \"0x1f\"", "boolean: False"},
      {"exists hexadecimal integer \"-1\"", "boolean: False"},
      {"exists hexadecimal integer \"1 2\"", "boolean: False"},
      {"hexadecimal large integer \"ffffffffffffffffffffffffffffffff\"",
       "large integer: 340282366920938463463374607431768211455"},
      {"exists hexadecimal large integer \"100000000000000000000000000000000\"", "boolean: False"},
      {"hexadecimal string \"414243\"", "string: ABC"},
      {"hexadecimal string \"c3a9\"", "string: é"},
      {"exists hexadecimal string \"4\"", "boolean: False"},
      {"exists hexadecimal string \"4g\"", "boolean: False"},
      {"hexadecimal string \"\"", "string: "},
  });
}

// Numbers are written in lowercase without padding. A negative integer shows its 64-bit two's
// complement, so -1 becomes sixteen f digits, whereas a large integer shows its magnitude and -255
// becomes ff. Strings are written byte by byte, and a zero byte inside a binary string is kept as
// 00.
TEST(Hexadecimal, WritingValues) {
  CheckAnswers({
      {"0 as hexadecimal", "string: 0"},
      {"255 as hexadecimal", "string: ff"},
      {"(-1) as hexadecimal", "string: ffffffffffffffff"},
      {"9223372036854775807 as hexadecimal", "string: 7fffffffffffffff"},
      {"(hexadecimal uinteger \"ffffffffffffffff\") as hexadecimal", "string: ffffffffffffffff"},
      {"(-255 as large integer) as hexadecimal", "string: ff"},
      {"(hexadecimal large integer \"ffffffffffffffffffffffffffffffff\") as hexadecimal",
       "string: ffffffffffffffffffffffffffffffff"},
      {"\"\" as hexadecimal", "string: "},
      {"\"A\" as hexadecimal", "string: 41"},
      {"\"é\" as hexadecimal", "string: c3a9"},
      {"(\"a%00b\" as binary_string) as hexadecimal", "string: 610062"},
      {"(\"\" as binary_string) as hexadecimal", "string: "},
  });
}

// A relevance literal decodes its own percent escapes first, so "%25" in a row reaches the
// operation as a plain "%". Thus "a%2520b" arrives as a%20b and decodes to "a b", while "%41%4a"
// is already AJ before percent decode sees it.
TEST(PercentEncoding, StringsAndBinaryStrings) {
  // For a string, encoding leaves a blank as it is and escapes "%" and control characters; for a
  // binary string the blank becomes %20 too. Decoding copies an incomplete or non-hexadecimal
  // escape unchanged, and a string that holds "é" keeps its %41 undecoded.
  CheckAnswers({
      {"percent encode \"a b%25c\"", "string: a b%25c"},
      {"percent encode \"~\"", "string: ~"},
      {"percent encode \"a%09%7f\"", "string: a%09%7f"},
      {"percent encode (\"a b~\" as binary_string)", "string: a%20b~"},
      {"percent encode (character 255 as binary_string)", "string: %ff"},
      {"percent decode \"a%2520b\"", "string: a b"},
      {"percent decode \"%41%4a\"", "string: AJ"},
      {"percent decode \"%2541%254a\"", "string: AJ"},
      {"percent decode \"%2541%254A\"", "string: AJ"},
      {"percent decode \"100%25\"", "string: 100%"},
      {"percent decode \"%252\"", "string: %2"},
      {"percent decode \"%25g1\"", "string: %g1"},
      {"percent decode \"%254z%2541\"", "string: %4zA"},
      {"percent decode \"é%2541\"", "string: é%41"},
  });
}

// Tab, space, carriage return and line feed count as blanks; form feed (%0c) and vertical tab
// (%0b) do not and stay in place.
TEST(TrimmedStrings, BlanksAtEitherEnd) {
  // The quotes belong to the value, so that each row can append a cast to a complete relevance
  // literal. Rows whose result keeps blanks compare inside relevance, which makes the remaining
  // blanks explicit.
  const std::string text = "\"%09 x %0d%0a\"";
  CheckAnswers({
      {text + " as trimmed string", "string: x"},
      {text + " as left trimmed string = \"x %0d%0a\"", "boolean: True"},
      {text + " as right trimmed string = \"%09 x\"", "boolean: True"},
      {"\" %09%0a \" as trimmed string", "string: "},
      {"\"%0cx%0b\" as trimmed string = \"%0cx%0b\"", "boolean: True"},
      {"\" é \" as trimmed string", "string: é"},
      {"3 as trimmed string", "Error: OperationNotDefined"},
  });
}

// The separator is a comma followed by a space. One comma without the space voids the whole text,
// so "a, b,c" has no items at all, not two. Parentheses protect a nested comma and are removed
// from the item, and an unbalanced one is an error.
TEST(TupleStrings, ItemsPositionsAndJoining) {
  // Indexes start at 0; a negative one gives the first item and one past the end gives none.
  // Joining wraps an item that holds a comma, so "b, c" is written as ( b, c ) and splitting the
  // result returns the same items.
  CheckAnswers({
      {"(index of it, string of it) of tuple items of \"a, b\"", "( integer, string ): 0, a; 1, b"},
      {"indexes of tuple items of \"x, y, z\"", "integer: 0; 1; 2"},
      {"tuple items of \"a, b\" as string", "string: a; b"},
      {"tuple string items of \"a, ( b, c ), d\"", "string: a; b, c; d"},
      {"tuple string item 1 of \"a, ( b, c ), d\"", "string: b, c"},
      {"exists tuple string item 3 of \"a, b, c\"", "boolean: False"},
      {"exists tuple string item 0 of \"\"", "boolean: False"},
      {"number of tuple items of \"\"", "integer: 0"},
      {"tuple string item (-1) of \"a, b\"", "string: a"},
      {"number of tuple items of \"a,b\"", "integer: 0"},
      {"exists tuple string item 0 of \"a,b\"", "boolean: False"},
      {"number of tuple items of \"a, b,c\"", "integer: 0"},
      {"tuple items of \"a, b)\"", "Error: MismatchedParentheses"},
      {"tuple string of (\"a\"; \"b, c\"; \"d\")", "string: a, ( b, c ), d"},
      {"tuple string of (\"a\"; \"b\") whose (it = \"c\")", "string: "},
      {"tuple string of \",\"", "string: ( , )"},
      {"tuple string items of tuple string of (\"a\"; \"b, c\")", "string: a; b, c"},
  });
}

// The highest placeholder number sets how many arguments are expected: "{1}" needs two even though
// it shows only the second, and "{0}{0}" needs one. A format may be short of arguments while they
// are being added, so the count is checked when it becomes a string, also for a format nested as
// an argument.
TEST(Formats, PlaceholdersArgumentsAndCounts) {
  // A lone "}" is plain text but an unclosed "{" fails, and {_obrace} and {_cbrace} write the
  // braces themselves. "{01}" does not stand for "{1}", even with two arguments given. In
  // intervals the fraction of a second is dropped, so 1500 milliseconds read 00:00:01, and the day
  // part appears only for whole days or for zero.
  CheckAnswers({
      {"(format \"{0} and {1}\" + \"a\" + 2) as string", "string: a and 2"},
      {"(format \"{1}\" + \"a\" + \"b\") as string", "string: b"},
      {"(format \"{0}{0}\" + \"ab\") as string", "string: abab"},
      {"(format \"plain\") as string", "string: plain"},
      {"(format \"\") as string", "string: "},
      {"(format \"plain\" + \"x\") as string", "Error: Invalid format argument count: expected 0, found 1"},
      {"(format \"{0}\") as string", "Error: Invalid format argument count: expected 1, found 0"},
      {"format \"{a}\"", "Error: Invalid non-numeric format key: a"},
      {"format \"{}\"", "Error: ImproperFormatVariableName"},
      {"format \"{0\"", "Error: BadFormatStringError"},
      {"(format \"a}b\") as string", "string: a}b"},
      {"(format \"{_obrace}{0}{_cbrace}\" + 5) as string", "string: {5}"},
      {"(format \"{01}\" + 1 + 2) as string", "Error: UndefinedFormatVariable"},
      {"(format \"{_nope}\") as string", "Error: UndefinedFormatVariable"},
      {"(format \"[{0}]\" + (format \"{0}\" + 1)) as string", "string: [1]"},
      {"(format \"{0}\" + (format \"{0}\")) as string", "Error: Invalid format argument count: expected 1, found 0"},
      {"(format \"{0}\" + monday) as string", "string: Monday"},
      {"(format \"{0}\" + -5) as string", "string: -5"},
      {"(format \"{0}\" + 3 * hour) as string", "string: 03:00:00"},
      // Intervals take the clock form of the message texts, not the cast's text.
      {"(format \"{0}\" + 0 * second) as string", "string: 0 days"},
      {"(format \"{0}\" + 1500 * millisecond) as string", "string: 00:00:01"},
      {"(format \"{0}\" + (2 * day + 61 * second)) as string", "string: 2 days, 00:01:01"},
      {"(format \"{0}\" + (\"13:05:09\" as time_of_day)) as string", "string: 13:05:09"},
      {"(format \"{0}\" + (\"2 Jan 2024\" as date)) as string", "string: Tue, 02 Jan 2024"},
  });
}

// Either operand of "&" may be a plain string as long as the other is a rope. Length counts UTF-8
// bytes, so "é" adds 2.
TEST(Ropes, ConcatenationLengthContainsAndText) {
  // A search must see across the joins and restart properly after a partial match: "aab" & "aab"
  // holds "abaa" from its second character over the join. The last two rows reuse one rope as
  // operand, and it must remain "ab" after each concatenation.
  CheckAnswers({
      {"length of rope \"\"", "integer: 0"},
      {"rope \"\" as string", "string: "},
      {"rope \"\" contains \"\"", "boolean: True"},
      {"(rope \"ab\" & \"cd\") as string", "string: abcd"},
      {"(\"ab\" & rope \"cd\") as string", "string: abcd"},
      {"((rope \"ab\" & rope \"cd\") & \"ef\") as string", "string: abcdef"},
      {"(\"x\" & (rope \"ab\" & rope \"cd\") & \"ef\" & rope \"gh\") as string", "string: xabcdefgh"},
      {"(rope \"ab\" & \"cd\") contains \"bc\"", "boolean: True"},
      {"(rope \"ab\" & \"cd\") contains \"abcde\"", "boolean: False"},
      {"(rope \"a\" & \"b\" & \"c\" & rope \"d\") contains \"abcd\"", "boolean: True"},
      {"(rope \"aab\" & \"aab\") contains \"abaa\"", "boolean: True"},
      {"length of rope \"é\"", "integer: 2"},
      {"length of (rope \"ab\" & \"cd\" & rope \"é\")", "integer: 6"},
      {"((it & \"1\") as string, (it & \"2\") as string, it as string) of rope \"ab\"",
       "( string, string, string ): ab1, ab2, ab"},
      {"((rope \"ab\" & it) as string) of (\"x\"; \"y\")", "string: abx; aby"},
  });
}

// Adding to a format leaves the format itself as it was, so it can be added to twice.
TEST(Formats, OperandKeepsItsArguments) {
  // The first row adds to the same format twice within one tuple, the second adds "x" and then "y"
  // to one operand. If the additions shared their argument list, the second would carry three
  // arguments where two are expected, and the count check would fail.
  CheckAnswers({
      {"((it + \"b\") as string, (it + \"c\") as string) of (format \"{0}{1}\" + \"a\")",
       "( string, string ): ab, ac"},
      {"(((format \"{0}{1}\" + \"a\") + it) as string) of (\"x\"; \"y\")", "string: ax; ay"},
  });
}
