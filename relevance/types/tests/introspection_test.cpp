// The introspection types through relevance expressions: descriptions of properties, casts
// and operators, the filters by name and type, the walk of the type table, the getters that
// have nothing to give, and the registration order of the floating-point comparisons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relevance/types/tests/evaluation_support.h"

namespace {

using Case = AnswerCase;

// Sends the cases to CheckAnswers. When an expression gives several values, they are joined with
// "; " into one string, so these tables also fix the number and order of the registered entries.
void Check(const std::vector<Case>& cases) { CheckAnswers(cases); }

// A description names the entry, its operand types in angle brackets and its result type.
// Properties with a direct object read "length of <binary_string>"; those of the world have no
// "of" part, and "not exists direct object type of it" picks them out. An index type follows the
// name, as in "byte <integer>".
TEST(Introspection, Descriptions) {
  // The version answers list every cast and property of that type in full, so adding, removing or
  // moving one means updating the expected text here.
  Check({
      {"unary operators whose (operand type of it = type \"integer\") as string", "string: - <integer>: integer"},
      {"(properties \"length\" whose (direct object type of it = type \"binary_string\")) as string",
       "string: length of <binary_string>: integer"},
      {"(properties \"byte\" whose (not exists direct object type of it)) as string",
       "string: byte <integer>: binary_string"},
      {"(properties \"properties returning\" whose (not exists direct object type of it)) as string",
       "string: properties returning <type>: property"},
      {"(binary operators \"&\" whose (left operand type of it = type \"binary_string\" and right operand type of it "
       "= type \"binary_string\")) as string",
       "string: <binary_string> & <binary_string>: binary_string"},
      {"(binary operators \"contains\" whose (left operand type of it = type \"binary_string\" and right operand "
       "type of it = type \"binary_string\")) as string",
       "string: <binary_string> contains <binary_string>: boolean"},
      {"(casts from of type \"version\") as string",
       "string: <version> as string: string; <version> as version: version"},
      {"(properties of type \"version\") as string",
       "string: pad of <version>: version; major revision of <version>: integer; minor revision of <version>: "
       "integer; patch revision of <version>: integer; build revision of <version>: integer; unique values of "
       "<version>: version with multiplicity; minima of <version>: version; maxima of <version>: version; extremas "
       "of <version>: ( version, version )"},
      {"type \"floating point\" as string", "string: floating point"},
  });
}

// Entries can be looked up by either form of their name: "plus" or "+" for an operator, "length"
// or "lengths" for a property. An unknown property name gives an empty list and a count of 0,
// whereas an unknown type, asked for in the singular, is an error.
TEST(Introspection, FiltersAndGetters) {
  // A getter with nothing to give fails in the singular, as "parent of type integer" does, but
  // yields an empty list in the plural, written "type:" with nothing after the colon. That differs
  // from "string: " with a trailing space, which is one value, the empty name. "elements" answers
  // twice because both the integer set and the string set have that property.
  Check({
      {"number of binary operators \"plus\" = number of binary operators \"+\"", "boolean: True"},
      {"number of binary operators \"plus\" > 0", "boolean: True"},
      {"number of properties \"length\" = number of properties \"lengths\"", "boolean: True"},
      {"number of properties \"no such property name\"", "integer: 0"},
      {"name of type \"integer\"", "string: integer"},
      {"name of parent of type \"version with multiplicity\"", "string: version"},
      {"parent of type \"integer\"", "Error: ArgumentDoesNotExist"},
      {"type \"no such type\"", "Error: ArgumentDoesNotExist"},
      {"name of type \"( version, version )\"", "string: ( version, version )"},
      {"names of types whose (it = type \"\")", "string: "},
      {"parents of types whose (it = type \"\")", "type:"},
      {"index types of properties \"major revision\"", "type:"},
      {"names of result types of properties \"major revision\"", "string: integer"},
      {"usual names of properties \"elements\"", "string: elements; elements"},
      {"multivalueds of properties \"elements\"", "boolean: True; True"},
      {"multivalueds of properties \"size\" whose (direct object type of it = type \"integer set\")", "boolean: False"},
      {"dependencies known of properties \"size\" whose (direct object type of it = type \"integer set\")", "boolean: True"},
      {"names of binary operators returning (type \"integer set\")", "string: plus; minus; times"},
      {"symbols of binary operators returning (type \"string set\")", "string: +; -; *"},
      {"names of unary operators returning (type \"floating point\")", "string: minus"},
      {"names of casts \"scientific notation\"", "string: scientific notation"},
      {"names of result types of casts from of type \"floating point\"",
       "string: integer; string; string; string; floating point"},
      {"type \"integer\" = type \"integer\"", "boolean: True"},
      {"type \"integer\" = type \"string\"", "boolean: False"},
  });
}

// The floating-point comparisons with an integer are registered as equal, less than or equal,
// less than, unlike the generic order.
TEST(Introspection, RegistrationOrder) {
  // Fixing the left, right and result types leaves the comparisons of a single operand pair, so
  // the order of the names is the order in which they were registered. Sorting the two
  // registrations alike would fail one of these cases.
  Check({
      {"names of binary operators whose (left operand type of it = type \"integer\" and right operand type of it = "
       "type \"floating point\" and result type of it = type \"boolean\")",
       "string: equal; less than or equal; less than"},
      {"names of binary operators whose (left operand type of it = type \"floating point\" and right operand type of "
       "it = type \"floating point\" and result type of it = type \"boolean\")",
       "string: equal; less than; less than or equal"},
  });
}

// Each type's file registers its casts, and its world property that reads a text, in its own
// order: a number type's from string, from the other number types, to string, to itself; the
// time's date casts before the casts that read a time.
TEST(Introspection, EachTypeRegistersItsCastsInItsOwnOrder) {
  // Builds the query for one type T. It keeps casts from T to string, and casts to T from string
  // or one of the three integer types. T's cast to itself enters through the second half. Casts
  // from T to another number type are left out, so "<integer> as large integer" shows up only in
  // the query for "large integer".
  const auto casts = [](const std::string& type) {
    const std::string t = "type \"" + type + "\"";
    // The operand test in the second half also keeps out casts from types not named here, such as
    // floating point as integer.
    return "(it as string) of casts whose ((operand type of it = " + t + " and result type of it = type \"string\") or "
           "(result type of it = " + t + " and (operand type of it = type \"string\" or operand type of it = type "
           "\"integer\" or operand type of it = type \"uinteger\" or operand type of it = type \"large integer\")))";
  };
  // Each expected list is positional. For "integer" it reads from string, from uinteger, from
  // large integer, to string, to itself; the other two number types follow the same pattern with
  // their own neighbours. The world property "integer <string>" comes after "greatest integer" and
  // "least integer", apart from "integer <integer>".
  Check({
      {casts("integer"),
       "string: <string> as integer: integer; <uinteger> as integer: integer; <large integer> as integer: integer; "
       "<integer> as string: string; <integer> as integer: integer"},
      {casts("large integer"),
       "string: <string> as large integer: large integer; <integer> as large integer: large integer; "
       "<uinteger> as large integer: large integer; <large integer> as string: string; "
       "<large integer> as large integer: large integer"},
      {casts("uinteger"),
       "string: <string> as uinteger: uinteger; <integer> as uinteger: uinteger; <large integer> as uinteger: uinteger; "
       "<uinteger> as string: string; <uinteger> as uinteger: uinteger"},
      {"(it as string) of casts whose (operand type of it = type \"boolean\" or result type of it = type "
       "\"boolean\" or operand type of it = type \"undefined\")",
       "string: <string> as boolean: boolean; <boolean> as string: string; <boolean> as boolean: boolean; "
       "<undefined> as string: string"},
      {"(it as string) of properties whose (result type of it = type \"integer\" and not exists direct object "
       "type of it and singular name of it ends with \"integer\")",
       "string: integer <integer>: integer; greatest integer: integer; least integer: integer; integer <string>: "
       "integer"},
      {"names of casts whose (operand type of it = type \"time\" or result type of it = type \"time\")",
       "string: local date; universal date; time; local time; universal time; string; local string; "
       "universal string"},
  });
}

// The type table is in ascending byte order of names, one entry per name.
TEST(Introspection, TypeTableIsSorted) {
  // Evaluates directly instead of through Check, because the test states a rule about the order of
  // names and not a fixed list, so new types need no change here.
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  const std::string all = Evaluate(*guard, "names of types");
  // Must hold before going on: the next step cuts off eight characters, the length of "string: ",
  // and an error answer would otherwise be split as if it were names.
  ASSERT_EQ(all.rfind("string: ", 0), 0u);
  std::vector<std::string> names;
  std::string rest = all.substr(8);
  // Cuts the answer at each "; ". From "a; b; c" the loop takes a and b and leaves c in rest,
  // which is added after the loop. This relies on no type name containing "; "; the comma in "(
  // version, version )" does no harm.
  for (std::size_t p; (p = rest.find("; ")) != std::string::npos; rest = rest.substr(p + 2)) names.push_back(rest.substr(0, p));
  names.push_back(rest);
  // The type with the empty name sorts before every other, so the answer opens with a separator
  // and the first piece is empty.
  EXPECT_EQ(names.front(), "");
  // Strictly less, so a repeated name fails as well as a misplaced one. std::string compares bytes
  // as unsigned values, which gives the byte order wanted.
  for (std::size_t i = 1; i < names.size(); ++i) EXPECT_LT(names[i - 1], names[i]);
}

}  // namespace
