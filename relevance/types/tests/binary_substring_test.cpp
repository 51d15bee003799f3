// Binary substrings and positions through relevance expressions: ranges and their bounds,
// what precedes and follows runs and positions, byte and occurrence walks, and substrings used
// as binary strings counting within their own bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relevance/types/tests/evaluation_support.h"

namespace {

using Case = AnswerCase;

void Check(const std::vector<Case>& cases) { CheckAnswers(cases); }

// A macro rather than a constant, so that the compiler can join it with the neighbouring literals.
// Byte n holds n + 1, so a result shows where it was taken from, and the parentheses keep it one
// operand.
#define B "(binary_string \"01020304\")"

// Offsets count from zero and the end is one past the last byte: last 2 runs from 2 to 4. An empty
// range at the very end, (4, 0), is allowed, but (3, 2) would reach 5 and is an error rather than
// being cut short. 4294967296 would turn into 0 if cut to 32 bits, and 1 + 9223372036854775807
// does not fit in 64, so the bounds check must survive both.
TEST(BinarySubstrings, Ranges) {
  Check({
      {"first 0 of " B, "binary_substring: "},
      {"start of first 0 of " B, "binary position: 0"},
      {"first 4 of " B, "binary_substring: 01020304"},
      {"first 5 of " B, "Error: ArgumentDoesNotExist"},
      {"first (-1) of " B, "Error: ArgumentDoesNotExist"},
      {"first 4294967296 of " B, "Error: ArgumentDoesNotExist"},
      {"last 2 of " B, "binary_substring: 0304"},
      {"start of last 2 of " B, "binary position: 2"},
      {"end of last 2 of " B, "binary position: 4"},
      {"binary_substring (1, 2) of " B, "binary_substring: 0203"},
      {"binary_substring (4, 0) of " B, "binary_substring: "},
      {"start of binary_substring (4, 0) of " B, "binary position: 4"},
      {"binary_substring (3, 2) of " B, "Error: ArgumentDoesNotExist"},
      {"binary_substring (-1, 1) of " B, "Error: ArgumentDoesNotExist"},
      {"binary_substring (1, 9223372036854775807) of " B, "Error: ArgumentDoesNotExist"},
      {"byte 3 of " B, "binary_substring: 04"},
      {"byte 4 of " B, "Error: ArgumentDoesNotExist"},
      {"length of binary_substring (1, 2) of " B, "integer: 2"},
      {"binary_substring (1, 2) of " B " = binary_string \"0203\"", "boolean: True"},
  });
}

// What follows a substring keeps its place in the whole string and starts at 3 here, while what
// follows a position counts from 0 again. Selections inside a substring are relative to it: first
// 1 of last 2 is the byte 03 and starts at 0, not at 2.
TEST(BinarySubstrings, PrecedingAndFollowing) {
  Check({
      {"preceding binary_string of binary_substring (1, 2) of " B, "binary_substring: 01"},
      {"following binary_string of binary_substring (1, 2) of " B, "binary_substring: 04"},
      {"start of following binary_string of binary_substring (1, 2) of " B, "binary position: 3"},
      {"following binary_string of position 3 of " B, "binary_substring: 04"},
      {"start of following binary_string of position 3 of " B, "binary position: 0"},
      {"preceding binary_string of position 3 of " B, "binary_substring: 010203"},
      {"following binary_string of position 4 of " B, "binary_substring: "},
      {"position 4 of " B, "binary position: 4"},
      {"position 5 of " B, "Error: ArgumentDoesNotExist"},
      {"position 2 of " B " + 1", "integer: 3"},
      // A substring as a direct object counts within its own bytes.
      {"byte 0 of binary_substring (1, 2) of " B, "binary_substring: 02"},
      {"first 1 of last 2 of " B, "binary_substring: 03"},
      {"start of first 1 of last 2 of " B, "binary position: 0"},
      {"position 2 of binary_substring (1, 2) of " B, "binary position: 2"},
      {"preceding binary_string of position 1 of last 2 of " B, "binary_substring: 03"},
  });
}

// A string of n bytes has n + 1 positions, so an empty one still has position 0. Occurrences do
// not overlap: 6161 in 61616161 is found at 0 and 2, not at 1. In 61616162616162 the search for
// 6162 must step past near misses at 0 and 1 to find 2 and 5. An empty pattern finds nothing. The
// string cast reads just the selected bytes, so byte 1 of ff68 is h although the byte before it is
// not valid UTF-8.
TEST(BinarySubstrings, Walks) {
  Check({
      {"bytes of " B, "binary_substring: 01; 02; 03; 04"},
      {"starts of bytes of " B, "binary position: 0; 1; 2; 3"},
      {"bytes of binary_string \"\"", "binary_substring:"},
      {"positions of binary_string \"\"", "binary position: 0"},
      {"positions of binary_string \"0a0b\"", "binary position: 0; 1; 2"},
      {"starts of binary_substrings (binary_string \"6161\") of binary_string \"61616161\"", "binary position: 0; 2"},
      {"starts of binary_substrings (binary_string \"6162\") of binary_string \"61616162616162\"",
       "binary position: 2; 5"},
      {"binary_substrings (binary_string \"\") of " B, "binary_substring:"},
      {"binary_substrings (binary_string \"0102030405\") of " B, "binary_substring:"},
      {"binary_substrings (binary_string \"05\") of " B, "binary_substring:"},
      {"first 2 of binary_string \"6869\" as string", "string: hi"},
      {"byte 0 of binary_string \"ff68\" as string", "Error: UnrepresentableBinaryStringU8"},
      {"byte 1 of binary_string \"ff68\" as string", "string: h"},
      {"(byte 1 of " B ") as binary_substring", "binary_substring: 02"},
  });
}

}  // namespace
