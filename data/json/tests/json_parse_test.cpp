// The parse entry points and the tree builder: roots, nesting, duplicates, files, and the
// guards of the builder against events no parser sends.
#include <gtest/gtest.h>

#include "data/json/json_parse.h"
#include "data/json/json_value_maker.h"
#include "data/json/json_writer.h"
#include "data/tests/scratch_folder.h"
#include "platform/files/file_error.h"

namespace {

// The writer's output reaches out through the collector, so the text is taken only after Finish.
// Object members come out in name order and without spaces, which the expected texts below rely
// on.
std::string Written(const JSONValue::Ptr& value) {
  AutoUString<UTF8> out;
  UStringReceiver<AutoUString<UTF8>> collector(out);
  JSONWriter writer(&collector.AsReceiver());
  writer.Start();
  writer.WriteValue(value);
  writer.Finish();
  return out.AsUText().ToStdString();
}

}  // namespace

TEST(ParseJSON, ScalarRoots) {
  std::int64_t five = 0;
  // The spaces on both sides belong to the test: a root number may have them before and after it.
  JSONValue::AsInteger(ParseJSONText(" 5 "), five);
  EXPECT_EQ(five, 5);
  EXPECT_EQ(JSONValue::AsJSONString(ParseJSONText("\"s\"")).AsUText().ToStdString(), "s");
  EXPECT_TRUE(ParseJSONText("null")->IsNull());
}

TEST(ParseJSON, NestedMembersKeepTheirNames) {
  // "after" and "last" follow a nested value, so each must land in its own object once the inner
  // containers have closed. "last" precedes "outer" in the expected text only because of the name
  // order.
  const auto tree = ParseJSONText(R"({"outer":{"inner":[1,{"deep":"x"}],"after":2},"last":3})");
  EXPECT_EQ(Written(tree), R"({"last":3,"outer":{"after":2,"inner":[1,{"deep":"x"}]}})");
}

TEST(ParseJSON, DuplicateNamesKeepTheLastValue) {
  // The later value wins even when its kind differs: k is first 1, then an object.
  EXPECT_EQ(Written(ParseJSONText(R"({"k":1,"j":0,"k":{"a":2}})")), R"({"j":0,"k":{"a":2}})");
}

// Objects of one depth that repeat, change or mix their names: each comes out in its own order.
TEST(ParseJSON, RecordsOfChangingShapes) {
  // The fourth record repeats a name right away and must keep 2 for "a"; the last repeats the
  // empty name around another one and must keep 3. "ba" and "b" check that a name sorts before a
  // longer one that begins with it.
  const auto tree = ParseJSONText(
      R"([{"b":1,"a":2},{"b":3,"a":4},{"b":5,"c":6},{"a":1,"a":2,"b":0},{"b":1,"a":2},)"
      R"({"b":{"y":1,"x":2},"a":{"y":3}},{"ba":1,"b":2},{"b":[{"x":1,"x":2}],"a":0},{"":1,"b":2,"":3}])");
  EXPECT_EQ(Written(tree),
            R"([{"a":2,"b":1},{"a":4,"b":3},{"b":5,"c":6},{"a":2,"b":0},{"a":2,"b":1},)"
            R"({"a":{"y":3},"b":{"x":2,"y":1}},{"b":2,"ba":1},{"a":0,"b":[{"x":2}]},{"":3,"b":2}])");
}

TEST(ParseJSON, LongTextsAndKeys) {
  // The value is one byte longer than the name, so the length 100001 can't come from the name by
  // mistake.
  const std::string big(100000, 'q');
  const auto tree = ParseJSONText("{\"" + big + "\":\"" + big + "x\",\"s\":\"short\"}");
  const JSONObject& object = JSONValue::AsObject(tree);
  ASSERT_NE(object.Find(big), nullptr);
  EXPECT_EQ(JSONValue::AsJSONString(*object.Find(big)).AsUText().Length(), 100001u);
  EXPECT_EQ(JSONValue::AsJSONString(*object.Find("s")).AsUText().ToStdString(), "short");
}

TEST(ParseJSON, DeepestTreeIsBuiltWalkedAndFreed) {
  // Each round opens an object and an array, two levels, so half the limit in rounds reaches the
  // limit when it is even. One member per object and no spaces make the written form equal the
  // input.
  const std::uint32_t depth = JSONParser::kMaxDepth;
  std::string text;
  for (std::uint32_t i = 0; i < depth / 2; ++i) text += "{\"k\":[";
  text += "1";
  for (std::uint32_t i = 0; i < depth / 2; ++i) text += "]}";
  const auto tree = ParseJSONText(text);
  EXPECT_EQ(Written(tree), text);
  EXPECT_TRUE(JSONValue::Equals(tree, ParseJSONText(text)));
}

TEST(ParseJSON, FailuresReleaseThePartialTree) {
  EXPECT_THROW(ParseJSONText(""), InvalidJSON);
  // The text ends after a comma, when an array with an object inside has already been built.
  EXPECT_THROW(ParseJSONText(R"({"a":[1,2,{"b":"c"}],)"), InvalidJSON);
  EXPECT_THROW(ParseJSONText(std::string(600, '[')), InvalidJSON);
}

TEST(ParseJSON, Files) {
  ScratchFolder folder;
  const std::string plain = folder.Write("plain.json", R"({"a":[1,"x"]})");
  const std::string marked = folder.Write("marked.json", "\xef\xbb\xbf{\"a\":[1,\"x\"]}");
  EXPECT_TRUE(JSONValue::Equals(ParseJSONToTree(FileLocation(plain)), ParseJSONToTree(FileLocation(marked))));
  // Larger than one read of the entry point.
  std::string many = "[";
  // Each round adds 10 bytes, so the file has 200003 bytes; the closing 0 takes the place after
  // the last comma and makes 20001 elements.
  for (int i = 0; i < 20000; ++i) many += "\"element\",";
  many += "0]";
  const auto tree = ParseJSONToTree(FileLocation(folder.Write("many.json", many)));
  EXPECT_EQ(static_cast<const JSONArray&>(*tree).Elements().size(), 20001u);
  // A file that isn't there is a file error, while an empty one is read and fails as JSON.
  EXPECT_THROW(ParseJSONToTree(FileLocation(folder.Path() + "/missing.json")), FileNotFoundError);
  EXPECT_THROW(ParseJSONToTree(FileLocation(folder.Write("empty.json", ""))), InvalidJSON);
}

// A part of a parsed tree keeps the whole tree alive after the root has gone, and the
// parsed tree takes no new children.
TEST(ParseJSON, PartsOutliveTheRoot) {
  JSONValue::Ptr root = ParseJSONText(R"({"list": [1, "two", {"three": 3.5}], "name": "n"})");
  // Copying the pointer out of the object gives list a share of its own, which must outlast root.
  JSONValue::Ptr list = *JSONValue::AsObject(root).Find("list");
  JSONValue::Ptr third = JSONValue::ElementAt(2, list);
  EXPECT_THROW(list->AddValue(JSONValue::Ptr(new JSONNull)), DebuggableException);
  EXPECT_THROW(root->AddPair(CopiedUString<UTF8>(UText("k")), JSONValue::Ptr(new JSONNull)), DebuggableException);
  // From here on third is the only pointer left into the tree.
  root = JSONValue::Ptr();
  list = JSONValue::Ptr();
  // The writer gives a float three decimals, so 3.5 is written as 3.500.
  EXPECT_EQ(Written(third), R"({"three":3.500})");
  EXPECT_EQ(JSONValue::AsJSONString(JSONValue::ElementAt(1, ParseJSONText(R"([1, "two"])"))).AsUText().ToStdString(),
            "two");
}

TEST(JSONValueMaker, GuardsAgainstStrayEvents) {
  JSONValueMaker maker;
  EXPECT_THROW(maker.TopValue(), NoJSONValue);
  EXPECT_THROW(maker.PopValue(), NoJSONValue);
  maker.BeginObject();
  // Inside an object a value needs a key first. The refused call must leave the object open and
  // unchanged, since the events that follow still build {"k":1}.
  EXPECT_THROW(maker.ReceiveInteger(1), NoJSONValue);
  maker.BeginKey();
  maker.ReceiveText("k");
  maker.EndKey();
  maker.ReceiveInteger(1);
  maker.EndObject();
  EXPECT_EQ(Written(maker.TopValue()), R"({"k":1})");
}
