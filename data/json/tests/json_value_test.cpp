// Value trees: member order, replacement, refused additions, equality, typed accessors and
// visiting.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "data/json/json_parse.h"
#include "data/json/json_type_mismatch.h"

namespace {

JSONValue::Ptr Int(std::int64_t v) { return JSONValue::Ptr(new JSONInteger(v)); }
JSONValue::Ptr Text(const char* v) { return JSONValue::Ptr(new JSONString(UText(v))); }
CopiedUString<UTF8> Key(const char* k) { return CopiedUString<UTF8>(UText(k)); }

std::string Keys(const JSONObject& object) {
  std::string keys;
  for (const auto& [key, value] : object.AllMembers()) keys += "<" + key.AsUText().ToStdString() + ">";
  return keys;
}

// The class name in the failure's text.
template <typename F>
std::string FailureName(F f) {
  try {
    f();
  } catch (const DebuggableException& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(UTextLess, OrdersBytesUnsignedAndShorterFirst) {
  const UText cases[][2] = {{"", "a"}, {"a", "b"}, {"B", "a"}, {"a", "ab"}, {"z", "\xc3\xa9"}, {"\x7f", "\x80"}};
  for (const auto& c : cases) {
    EXPECT_TRUE(UTextLess::Less(c[0], c[1])) << c[0].ToStdString();
    EXPECT_FALSE(UTextLess::Less(c[1], c[0])) << c[0].ToStdString();
  }
  EXPECT_FALSE(UTextLess::Less("", ""));
  EXPECT_FALSE(UTextLess::Less("ab", "ab"));
}

// A length of 2^32 - 1 or more moves before its run; every length reads back as written.
TEST(JSONRunLength, LongFormStartsAtTheLargest32BitLength) {
  constexpr std::uint64_t kMax32 = UINT32_MAX;
  for (std::uint64_t length : {std::uint64_t{0}, kMax32 - 1, kMax32, kMax32 + 1, std::uint64_t{1} << 40}) {
    const bool isLong = length >= kMax32;
    EXPECT_EQ(JSONRunLength::Room(length), isLong ? JSONRunLength::kLongRunBytes : 0u) << length;
    alignas(8) char storage[JSONRunLength::kLongRunBytes + 1] = {};
    char* run = storage + JSONRunLength::Room(length);
    JSONRunLength::WriteBefore(run, length);
    const std::uint32_t kept = JSONRunLength::Short(length);
    EXPECT_EQ(kept == JSONRunLength::kLongRun, isLong) << length;
    EXPECT_EQ(JSONRunLength::Full(kept, run), length) << length;
  }
}

TEST(JSONValue, ObjectMembersAreSortedAndReplaced) {
  JSONObject object;
  object.AddPair(Key("b"), Int(1));
  object.AddPair(Key("B"), Int(2));
  object.AddPair(Key("a"), Int(3));
  object.AddPair(Key(""), Int(4));
  EXPECT_EQ(Keys(object), "<><B><a><b>");

  JSONValue::Ptr first = Int(1);
  object.AddPair(Key("k"), first);
  object.AddPair(Key("k"), Int(2));
  EXPECT_TRUE(first.IsUnique());  // the replaced value was released by the object
  std::int64_t v = 0;
  JSONValue::AsInteger(*object.Find("k"), v);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(object.AllMembers().size(), 5u);
}

// A parsed object appends its members in text order and sorts them once at its end; of equal
// names the last in the text stays.
TEST(JSONValue, ParsedObjectSortsOnceAndKeepsTheLastOfEqualNames) {
  std::string text = "{";
  for (int i = 299; i >= 0; --i) text += "\"k" + std::to_string(i % 100) + "\": " + std::to_string(i) + ",";
  text += "\"\": -1}";
  const JSONValue::Ptr tree = ParseJSONText(UText(text));
  const JSONObject& object = JSONValue::AsObject(tree);
  ASSERT_EQ(object.AllMembers().size(), 101u);
  for (std::size_t i = 1; i < object.AllMembers().size(); ++i) {
    EXPECT_TRUE(UTextLess::Less(object.AllMembers()[i - 1].first.AsUText(), object.AllMembers()[i].first.AsUText()));
  }
  for (int k = 0; k < 100; ++k) {
    std::int64_t v = -2;
    JSONValue::AsInteger(*object.Find(UText("k" + std::to_string(k))), v);
    EXPECT_EQ(v, k);  // the last of k, k + 100, k + 200 in the text (counting down) is k
  }
  EXPECT_EQ(object.Find("missing"), nullptr);
  EXPECT_NE(object.Find(""), nullptr);
}

TEST(JSONValue, RefusedAdditionsLeaveTheValue) {
  JSONValue::Ptr object(new JSONObject), array(new JSONArray), string = Text("s"), null(new JSONNull);
  EXPECT_NE(FailureName([&] { object->AddValue(Int(1)); }).find("CannotAddJSONValue"), std::string::npos);
  for (auto* target : {array.Get(), string.Get(), null.Get()}) {
    EXPECT_NE(FailureName([&] { target->AddPair(Key("a"), Int(1)); }).find("CannotAddJSONPair"), std::string::npos);
  }
  EXPECT_NE(FailureName([&] { string->AddValue(Int(1)); }).find("CannotAddJSONValue"), std::string::npos);
  EXPECT_TRUE(static_cast<JSONObject&>(*object).AllMembers().empty());
  EXPECT_TRUE(static_cast<JSONArray&>(*array).Elements().empty());
}

TEST(JSONValue, Equality) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {R"({"x":1,"y":[true,null]})", R"({"y":[true,null],"x":1})", true},
      {"[1,2]", "[1]", false},
      {"[1,2]", "[1,2]", true},
      {"null", "null", true},
      {"null", "[]", false},
      {"\"\"", "\"\"", true},
      {"\"a\"", "\"b\"", false},
      {"1", "1.0", false},
      {"1.5", "1.5", true},
      {"0.0", "-0.0", true},
      {"18446744073709551615", "18446744073709551614", false},
      {"18446744073709551615", "18446744073709551615", true},
      {"{}", "[]", false},
      {R"({"a":1})", R"({"b":1})", false},
      {R"({"a":1})", R"({"a":1,"b":2})", false},
      {"true", "false", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JSONValue::Equals(ParseJSONText(c.a), ParseJSONText(c.b)), c.equal) << c.a << " " << c.b;
  }
  JSONValue::Ptr nan(new JSONFloat(std::nan("")));
  EXPECT_FALSE(JSONValue::Equals(nan, nan));
  // The unsigned kind is never equal to a signed one of the same value.
  EXPECT_FALSE(JSONValue::Equals(JSONValue::Ptr(new JSONUnsignedInteger(1)), Int(1)));
}

TEST(JSONValue, Accessors) {
  const auto tree = ParseJSONText(R"({"b":true,"i":-5,"f":1.0,"s":"t\u00e9xt","u":9223372036854775808})");
  const JSONObject& object = JSONValue::AsObject(tree);
  bool b = false;
  std::int64_t i = 0;
  JSONValue::AsBool(*object.Find("b"), b);
  JSONValue::AsInteger(*object.Find("i"), i);
  EXPECT_TRUE(b);
  EXPECT_EQ(i, -5);

  AutoUString<UTF8> text;
  JSONValue::AsString(*object.Find("s"), text);
  EXPECT_EQ(text, UText("t\xc3\xa9xt"));
  CopiedUString<UTF8> copied(UText(std::string(100, 'x')));
  CopiedUString<UTF8> sharer(copied);
  JSONValue::AsCopiedString(*object.Find("s"), copied);
  EXPECT_EQ(copied, UText("t\xc3\xa9xt"));
  EXPECT_EQ(sharer, UText(std::string(100, 'x')));
  // The local encoding is that of the locale: UTF-8 passes, plain C cannot hold the é.
  std::string local = "old";
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  JSONValue::AsStringCopy(*object.Find("s"), local);
  EXPECT_EQ(local, "t\xc3\xa9xt");
  std::setlocale(LC_CTYPE, "C");
  local = "old";
  EXPECT_ANY_THROW(JSONValue::AsStringCopy(*object.Find("s"), local));
  EXPECT_EQ(local, "old");

  const auto expectMismatch = [](auto f, const char* expected) {
    try {
      f();
      ADD_FAILURE() << "no failure";
    } catch (const JSONTypeMismatch& e) {
      EXPECT_EQ(e.ExpectedType().ToStdString(), expected);
      EXPECT_EQ(e.GetErrorText().ToStdString(),
                std::string("Invalid JSON: Invalid required value type, expected type: \"") + expected + "\"");
    }
  };
  i = 7;
  expectMismatch([&] { JSONValue::AsInteger(*object.Find("f"), i); }, "number");
  expectMismatch([&] { JSONValue::AsInteger(*object.Find("u"), i); }, "number");
  expectMismatch([&] { JSONValue::AsBool(*object.Find("s"), b); }, "bool");
  expectMismatch([&] { JSONValue::AsString(*object.Find("i"), text); }, "string");
  expectMismatch([&] { JSONValue::AsObject(*object.Find("i")); }, "object");
  EXPECT_EQ(i, 7);
  EXPECT_EQ(text, UText("t\xc3\xa9xt"));
  EXPECT_EQ(JSONTypeMismatch("").GetErrorText().ToStdString(), "Invalid JSON: Malformed JSON - JSONTypeMismatch");
}

TEST(JSONValue, StringCopyStopsAtNul) {
  std::string local = "old";
  JSONValue::AsStringCopy(ParseJSONText(R"("ab\u0000cd")"), local);
  EXPECT_EQ(local, "ab");
}

TEST(JSONValue, AcceptVisitsOnlyTheValueItself) {
  struct Counter : JSONValueVisitor {
    int arrays = 0, others = 0;
    void VisitArray(const JSONArray&) override { ++arrays; }
    void VisitInteger(const JSONInteger&) override { ++others; }
    void VisitString(const JSONString&) override { ++others; }
  } counter;
  ParseJSONText("[1,[2],\"x\"]")->Accept(counter);
  EXPECT_EQ(counter.arrays, 1);
  EXPECT_EQ(counter.others, 0);
}
