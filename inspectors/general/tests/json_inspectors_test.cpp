// Relevance texts over json values and keys: kinds, casts, equality, elements, members, paths
// and the member and element lists; texts written back are checked against jq.
#include <gtest/gtest.h>

#include "relevance/types/tests/evaluation_support.h"
#include "testsupport/peer.h"

namespace {

std::string Constant(const std::string& json) { return StringConstant(json); }
std::string Json(const std::string& json) { return "(json of " + Constant(json) + ")"; }

}  // namespace

TEST(JSONValues, KindsAndCasts) {
  CheckAnswers({
      {"type of " + Json("1"), "string: json integer"},
      {"type of " + Json("1.0"), "string: json float"},
      {"type of " + Json("1e2"), "string: json float"},
      {"type of " + Json("null"), "string: json null"},
      {"type of " + Json("true"), "string: json bool"},
      {"type of " + Json("\"a\""), "string: json string"},
      {"type of " + Json("[]"), "string: json array"},
      {"type of " + Json("{}"), "string: json object"},
      {Json("7") + " as integer", "integer: 7"},
      {Json("-9223372036854775808") + " as integer", "integer: -9223372036854775808"},
      {"exists (" + Json("1.0") + " as integer)", "boolean: False"},
      {"exists (" + Json("1") + " as float)", "boolean: False"},
      {Json("2.5") + " as float", "floating point: 2.50000000000000"},
      {Json("false") + " as boolean", "boolean: False"},
      {"exists (" + Json("\"1\"") + " as integer)", "boolean: False"},
      {"exists (" + Json("null") + " as boolean)", "boolean: False"},
      {Json("\"a\\\"b\"") + " as string", "string: a\"b"},
      {Json("[1, \"a\"]") + " as string", "string: [1,\"a\"]"},
      {Json("{\"b\": 1, \"a\": 2}") + " as string", "string: {\"a\":2,\"b\":1}"},
      {Json("{\"a\": 1, \"a\": 2}") + " as string", "string: {\"a\":2}"},
  });
}

// Beyond the doubles' range a number is the infinity of its sign, alone or in a document.
TEST(JSONValues, NumbersBeyondTheDoublesAreInfinite) {
  CheckAnswers({
      {Json("1.0e400") + " as float", "floating point: +infinity"},
      {Json("-1.5E+309") + " as float", "floating point: -infinity"},
      {"type of " + Json("[1.0e400]"), "string: json array"},
      {"type of element 0 of " + Json("[1.0e400]"), "string: json float"},
  });
}

// Every integer a document may hold is a "json integer", those from 2^63 up, which are held
// unsigned, included; Python's reader of the same texts finds integers too.
TEST(JSONValues, LargeIntegersAreIntegers) {
  const char* texts[] = {"9223372036854775807", "9223372036854775808", "18446744073709551615",
                         "-9223372036854775808", "[18446744073709551615]"};
  std::string arguments;
  for (const char* text : texts) arguments += std::string(" '") + text + "'";
  const std::string kinds = TestPeer::Run(
      "python3 -c \"import json, sys\n"
      "for t in sys.argv[1:]:\n"
      "  v = json.loads(t)\n"
      "  print(type(v[0] if isinstance(v, list) else v).__name__)\"" +
      arguments);
  EXPECT_EQ(kinds, "int\nint\nint\nint\nint\n");
  CheckAnswers({
      {"type of " + Json("9223372036854775807"), "string: json integer"},
      {"type of " + Json("9223372036854775808"), "string: json integer"},
      {"type of " + Json("18446744073709551615"), "string: json integer"},
      {"type of " + Json("-9223372036854775808"), "string: json integer"},
      {"type of element 0 of " + Json("[18446744073709551615]"), "string: json integer"},
      {Json("18446744073709551615") + " as string", "string: 18446744073709551615"},
      {"json of \"18446744073709551616\"", "Error: InvalidJSON"},
  });
}

TEST(JSONValues, MalformedTexts) {
  CheckAnswers({
      {"json of \"[1,]\"", "Error: InvalidJSON"},
      {"json of \"01\"", "Error: InvalidJSON"},
      {"json of \"{\"", "Error: InvalidJSON"},
      {"json of \"[1] 2\"", "Error: InvalidJSON"},
      // The parser takes a text without a value for an unfinished document.
      {"json of \"\"", "Error: InvalidJSON"},
      {"json of \"  \"", "Error: InvalidJSON"},
  });
}

TEST(JSONValues, Equality) {
  CheckAnswers({
      {Json("1") + " = " + Json("1.0"), "boolean: False"},
      {Json("1") + " = " + Json("1"), "boolean: True"},
      {Json("{\"a\":[1,2]}") + " = " + Json(" { \"a\" : [ 1 , 2 ] } "), "boolean: True"},
      {Json("[1,2]") + " = " + Json("[2,1]"), "boolean: False"},
      {Json("null") + " = " + Json("null"), "boolean: True"},
      {"key \"a\" of " + Json("{\"a\":1}") + " = key \"a\" of " + Json("{\"a\":1,\"b\":2}"), "boolean: True"},
      {"key \"a\" of " + Json("{\"a\":1}") + " = key \"a\" of " + Json("{\"a\":2}"), "boolean: False"},
  });
}

TEST(JSONValues, ElementsMembersAndLists) {
  CheckAnswers({
      {"element 1 of " + Json("[5, 6]") + " as integer", "integer: 6"},
      {"element 1 of " + Json("[5]"), "Error: InvalidJSONPath"},
      {"element (-1) of " + Json("[5]"), "Error: RequiredValueWouldOverflow"},
      {"element 4294967296 of " + Json("[5]"), "Error: RequiredValueWouldOverflow"},
      {"element 0 of " + Json("{}"), "Error: JSONTypeMismatch"},
      {"elements of " + Json("{}"), "Error: JSONTypeMismatch"},
      {"keys of " + Json("[]"), "Error: JSONTypeMismatch"},
      {"key \"a\" of " + Json("[]"), "Error: JSONTypeMismatch"},
      {"key \"z\" of " + Json("{\"a\":1}"), "Error: InvalidJSONPath"},
      {"number of elements of " + Json("[]"), "integer: 0"},
      {"elements of " + Json("[1, \"x\", null]") + " as string", "string: 1; x; null"},
      {"names of keys of " + Json("{\"b\": 1, \"a\": 2}"), "string: a; b"},
      {"keys of " + Json("{\"b\": 1, \"a\": \"x\"}") + " as string", "string: a : x; b : 1"},
      {"key \"a\" of " + Json("{\"a\":\"x\"}") + " as string", "string: a : x"},
      {"key \"a\" of " + Json("{\"a\":1}") + " as string", "string: a : 1"},
      {"value of key \"a\" of " + Json("{\"a\":[true]}") + " as string", "string: [true]"},
      {"name of key \"a b\" of " + Json("{\"a b\":1}"), "string: a b"},
  });
}

TEST(JSONValues, Paths) {
  const std::string doc = Json("{\"a\": {\"b\": [10, 20]}, \"c d\": 3, \"q'x\": 4, \"\": {\"e\": 5}}");
  CheckAnswers({
      {"path \"$\" of " + doc + " = " + doc, "boolean: True"},
      {"path \"$.\" of " + doc + " = " + doc, "boolean: True"},
      {"path \"\" of " + doc, "Error: InvalidJSONPath"},
      {"path \"a\" of " + doc, "Error: InvalidJSONPath"},
      {"path \"$.a.\" of " + doc, "Error: InvalidJSONPath"},
      {"path \"$.a.b[1]\" of " + doc + " as integer", "integer: 20"},
      {"path \"$.a.b[ 0 ]\" of " + doc + " as integer", "integer: 10"},
      {"path \"$.a.b[2]\" of " + doc, "Error: InvalidJSONPath"},
      {"path \"$.a.b[x]\" of " + doc, "Error: NotANumeral"},
      {"path \"$['c d']\" of " + doc + " as integer", "integer: 3"},
      {"path \"$.c d\" of " + doc + " as integer", "integer: 3"},
      {"path \"$['q\\'x']\" of " + doc + " as integer", "integer: 4"},
      {"path \"$..e\" of " + doc + " as integer", "integer: 5"},
      {"path \"$a\" of " + doc + " as string", "string: {\"b\":[10,20]}"},
      {"path \"$.a[   \" of " + doc, "Error: InvalidJSONPath"},
      {"path \"$.a.b[0].\" of " + doc, "Error: InvalidJSONPath"},
  });
}

// The compact text of a document, read back by jq, is the same document (floats are written
// to the thousandth, so the documents hold none finer).
TEST(JSONValues, TextsReadBackByJq) {
  if (!TestPeer::Available("jq")) GTEST_SKIP() << "jq is not installed";
  const char* documents[] = {
      "{\"b\": [1, 2.5, -3e2, true, null], \"a\": {\"x\": \"\\u00e9\\n\\\"q\\\"/\\\\\"}}",
      "[[], {}, \"\", 0, 0.25, 12345678901234567]",
      "[\"\\u0001 and \\t\"]",
  };
  CompiledGuardPtr guard(CompiledGuard::Create(nullptr));
  for (const char* document : documents) {
    const std::string answer = Evaluate(*guard, "(" + Json(document) + " as string) & \"\"");
    ASSERT_EQ(answer.rfind("string: ", 0), 0u) << answer;
    const std::string written = answer.substr(8);
    const std::string expected = TestPeer::RunWithStdin("jq -cS .", document);
    const std::string ours = TestPeer::RunWithStdin("jq -cS .", written);
    EXPECT_FALSE(ours.empty()) << written;
    EXPECT_EQ(ours, expected) << written;
  }
}
