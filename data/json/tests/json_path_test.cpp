// JSON paths over one tree: the selections and the failures of each step kind.
#include <gtest/gtest.h>

#include "data/json/json_parse.h"
#include "data/json/json_parser.h"
#include "data/json/json_path.h"
#include "data/json/json_type_mismatch.h"
#include "data/json/json_writer.h"
#include "data/numerals/numeral_errors.h"

namespace {

// The names are chosen so that a wrong reading of a path finds something else: "a.b" stands beside
// a member b inside "a", "0" is a name that looks like an index, "s p]" holds a bracket, and "xA"
// is reached through an escape.
const char* const kTree = R"({
  "a": {"b": "ab", "0": "a0"},
  "A": [["00", "01"], ["10"], "2"],
  "a.b": "dotted",
  "it's": "quoted",
  "xA": "escaped",
  "": {"a": "empty-a"},
  "list": [{"1": "one"}, "x"],
  "s p]": "spaced"
})";

// The tree is parsed on the first call and shared by later ones. A path that fails throws before
// the writer is set up, so the failure tests can use this function too.
std::string Select(const char* path) {
  static const JSONValue::Ptr root = ParseJSONText(kTree);
  const JSONValue::Ptr selected = EvaluateJSONPath(path, root);
  AutoUString<UTF8> out;
  UStringReceiver<AutoUString<UTF8>> collector(out);
  JSONWriter writer(&collector.AsReceiver());
  writer.Start();
  writer.WriteValue(selected);
  writer.Finish();
  return out.AsUText().ToStdString();
}

}  // namespace

TEST(JSONPath, Selections) {
  const struct {
    const char* path;
    // Two dots are not a recursive search: "$..a" steps into the member with the empty name, then
    // to "a". An index ends at a space and the rest up to the bracket is passed over, so "[2 x]"
    // is 2. After a dot, digits and brackets are part of the name.
    const char* selected;
  } cases[] = {
      {"$.a.b", R"("ab")"},
      {"$a.b", R"("ab")"},
      {"$.A[0]", R"(["00","01"])"},
      {"$.A.[1]", R"(["10"])"},
      {"$.A[0][1]", R"("01")"},
      {"$.A[ 2 ]", R"("2")"},
      {"$.A[2 x]", R"("2")"},
      {"$.list[0]1", R"("one")"},
      {"$['a.b']", R"("dotted")"},
      {R"($['it\'s'])", R"("quoted")"},
      {R"($['x\u0041'])", R"("escaped")"},
      {"$..a", R"("empty-a")"},
      {"$['a'].0", R"("a0")"},
      {"$.s p]", R"("spaced")"},
      {"$['A'][1]", R"(["10"])"},
  };
  for (const auto& c : cases) EXPECT_EQ(Select(c.path), c.selected) << c.path;
  EXPECT_EQ(Select("$"), Select("$."));
  // The empty name comes sixth in the text but is written first, in name order.
  EXPECT_EQ(Select("$").substr(0, 5), R"({"":{)");
}

TEST(JSONPath, QuotedMemberThenIndex) {
  const auto root = ParseJSONText(R"({"a":[0,"one"],"b":2})");
  EXPECT_EQ(JSONValue::AsJSONString(EvaluateJSONPath("$['a'][1]", root)).AsUText().ToStdString(), "one");
  // The array has two elements, so 2 is the first index past its end.
  EXPECT_THROW(EvaluateJSONPath("$['a'][2]", root), InvalidJSONPath);
}

TEST(JSONPath, ResultOutlivesTheRoot) {
  // Declared outside the block, so that root is gone before the result is read.
  JSONValue::Ptr selected;
  {
    JSONValue::Ptr root = ParseJSONText(R"({"k":["kept"]})");
    selected = EvaluateJSONPath("$.k[0]", root);
  }
  EXPECT_EQ(JSONValue::AsJSONString(selected).AsUText().ToStdString(), "kept");
}

TEST(JSONPath, Failures) {
  for (const char* path : {"", "a.b", "$.a.", "$.A[0].", "$.A[0", "$[", "$[   ", "$['a.b", "$['a.b'",
                           "$.missing", "$.A[3]", "$.a.c", "$['1']"}) {
    EXPECT_THROW(Select(path), InvalidJSONPath) << path;
  }
  for (const char* path : {"$.A[-1]", "$.A[1.5]", "$.A[x]"}) EXPECT_THROW(Select(path), NotANumeral) << path;
  // 4294967296 is 2 to the power 32, one more than an unsigned 32-bit index can hold.
  EXPECT_THROW(Select("$.A[4294967296]"), NumeralTooLarge);
  // A quoted step is decoded as a JSON string, so an escape unknown to JSON fails as JSON, not as
  // a path.
  EXPECT_THROW(Select(R"($['\x'])"), InvalidJSON);

  // Gives the expected type named by the mismatch, or an empty string if the path selects
  // something; other exceptions pass through.
  const auto expected = [](const char* path) {
    try {
      Select(path);
    } catch (const JSONTypeMismatch& e) {
      return e.ExpectedType().ToStdString();
    }
    return std::string();
  };
  // A name step on an array asks for an object, and an index step on an object asks for an array.
  EXPECT_EQ(expected("$.A.a"), "object");
  EXPECT_EQ(expected("$[0]"), "array");
}
