// The integer and string set types: building sets from plural values, the operators, the
// aggregates over sets, element order, and the sum of time intervals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relevance/types/tests/evaluation_support.h"

namespace {

using Case = AnswerCase;

// Set values are observed through their size, elements and comparisons, since the tables compare
// answers as text. The order in "elements of" is therefore part of what is checked.
void Check(const std::vector<Case>& cases) { CheckAnswers(cases); }

// Building a set drops duplicates and sorts: (3; 1; 3; 2) has size 3 and lists 1; 2; 3, with
// negatives first.
TEST(Sets, IntegerSets) {
  // Building from no values still gives one set, the empty one, and so do a union and an
  // intersection of no sets. An intersection must therefore start from its first set and not from
  // an empty one: for {1, 2} alone it is {1, 2}. "contains" between sets is the superset test,
  // which the empty set passes as the right operand, even against another empty set.
  Check({
      {"size of set of (3; 1; 3; 2)", "integer: 3"},
      {"elements of set of (3; 1; 3; 2)", "integer: 1; 2; 3"},
      {"elements of set of (1; -1)", "integer: -1; 1"},
      {"size of set of (1; 2) whose (false)", "integer: 0"},
      {"elements of set of (1; 2) whose (false)", "integer:"},
      {"size of union of ((set of (1; 2); set of (3)) whose (false))", "integer: 0"},
      {"size of intersection of ((set of (1; 2); set of (3)) whose (false))", "integer: 0"},
      {"elements of intersection of set of (1; 2)", "integer: 1; 2"},
      {"size of intersection of (set of (1; 2); set of (1; 2) whose (false))", "integer: 0"},
      {"elements of intersection of (set of (1; 2; 3); set of (2; 3; 4); set of (3; 2))", "integer: 2; 3"},
      {"elements of union of (set of (1; 5); set of (2; 5); set of (0))", "integer: 0; 1; 2; 5"},
      {"elements of (set of (1; 2; 3) - set of (2; 4))", "integer: 1; 3"},
      {"elements of (set of (1; 2) + set of (2; 3))", "integer: 1; 2; 3"},
      {"elements of (set of (1; 2) * set of (2; 3))", "integer: 2"},
      {"set of (1; 2) contains 2", "boolean: True"},
      {"set of (1; 2) contains 3", "boolean: False"},
      {"set of (1; 2) contains set of (1; 2) whose (false)", "boolean: True"},
      {"(set of ((1; 2) whose (false))) contains (set of ((1; 2) whose (false)))", "boolean: True"},
      {"set of (1) contains set of (1; 2)", "boolean: False"},
      {"set of (1; 2) = set of (2; 1)", "boolean: True"},
      {"set of (1) = set of (1; 2)", "boolean: False"},
      {"number of sets of (1; 2)", "integer: 1"},
  });
}

// Strings are ordered and compared by bytes with case kept: "A" (0x41) comes before "a" (0x61),
// and "\xc3\xa9" comes after "z". The composed and decomposed forms of that letter are therefore
// two elements, although both print alike.
TEST(Sets, StringSets) {
  Check({
      {"elements of set of (\"b\"; \"a\"; \"ab\"; \"a\")", "string: a; ab; b"},
      {"elements of set of (\"a\"; \"A\")", "string: A; a"},
      {"elements of set of (\"\xc3\xa9\"; \"z\"; \"\")", "string: ; z; \xc3\xa9"},
      {"size of set of (\"x\"; \"x\")", "integer: 1"},
      // Elements are kept as given and normalised only on the way out.
      {"size of set of (\"e\xcc\x81\"; \"\xc3\xa9\")", "integer: 2"},
      {"elements of set of (\"e\xcc\x81\")", "string: \xc3\xa9"},
      {"set of (\"a\"; \"b\") contains \"b\"", "boolean: True"},
      {"set of (\"a\"; \"b\") contains \"B\"", "boolean: False"},
      {"elements of (set of (\"a\"; \"b\") - set of (\"b\"))", "string: a"},
      {"elements of union of (set of \"b\"; set of \"a\")", "string: a; b"},
      {"set of (\"a\"; \"b\") = set of (\"b\"; \"a\")", "boolean: True"},
  });
}

// A sum of no intervals is zero. Overflow is checked at each addition in the order given: the
// largest count plus 1 already fails although -2 follows, while taking -2 first stays in range and
// ends at the largest count minus 1.
TEST(Sets, TimeIntervalSums) {
  Check({
      {"sum of (second; 1500 * millisecond) = 2500 * millisecond", "boolean: True"},
      {"sum of (second; - minute) = - 59 * second", "boolean: True"},
      {"sum of (second; second) whose (false) = 0 * second", "boolean: True"},
      {"number of sums of (second; second)", "integer: 1"},
      {"exists sum of (9223372036854775807 * microsecond; microsecond; - 2 * microsecond)", "boolean: False"},
      {"sum of (9223372036854775807 * microsecond; - 2 * microsecond; microsecond) = "
       "9223372036854775806 * microsecond",
       "boolean: True"},
  });
}

}  // namespace
