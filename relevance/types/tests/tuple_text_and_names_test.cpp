// Tuple texts written and read back, structured type names, and reading integer text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "relevance/engine/engine_context.h"
#include "relevance/engine/evaluation_errors.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/engine/tuple_text.h"
#include "relevance/engine/tuple_types.h"
#include "relevance/types/int64_arithmetic.h"

namespace {

// Tests tuple text, structured type names and integer text by exact answers and by the errors that
// bad input raises. Written joins items through a TupleTextWriter and Read takes the text apart
// with a TupleStringCursor, so Read(Written(items)) checks the two against each other, while the
// literal texts fix the wrapping itself. The type tests compare pointers from the current
// context's registry, so a tuple type must be one shared object however it is reached.
std::string Written(const std::vector<std::string>& items) {
  TupleTextWriter writer;
  for (const std::string& item : items) writer.Append(UText(item));
  return writer.Text();
}

std::vector<std::string> Read(const std::string& text) {
  std::vector<std::string> items;
  TupleStringCursor cursor = TupleStringCursor::FromText(UText(text));
  // An empty last item also ends the loop: "a, " reads as {"a"}, so the round-trip lists below
  // hold no empty items.
  while (!cursor.Raw().IsEmpty()) {
    items.push_back(cursor.Item().ToStdString());
    cursor.Next();
  }
  return items;
}

TEST(TupleText, ItemsAreWrappedSoThatTheyReadBack) {
  EXPECT_EQ(Written({"a", "b"}), "a, b");
  EXPECT_EQ(Written({"a, b", "c"}), "( a, b ), c");
  // The item leaves one parenthesis open, so the wrapping closes two: the text as a whole must
  // balance.
  EXPECT_EQ(Written({"(x"}), "( (x ))");
  EXPECT_EQ(Written({"x)"}), "(( x) )");
  EXPECT_EQ(Written({"(a)"}), "( (a) )");
  EXPECT_EQ(Written({"a", ""}), "a, ");
  for (const std::vector<std::string>& items : std::vector<std::vector<std::string>>{
           {"a", "b, c", "d"}, {"(x", "y)"}, {"(a)", "((b))"}, {"a, (b, c)", "e"}}) {
    EXPECT_EQ(Read(Written(items)), items) << Written(items);
  }
}

TEST(TupleText, ReadingErrors) {
  EXPECT_EQ(Read("a, ( b, c ), d"), (std::vector<std::string>{"a", "b, c", "d"}));
  EXPECT_THROW(Read("a,b"), BadTupleString);
  // Wrapping needs a space inside each parenthesis; without them the text is refused, not taken as
  // a plain item.
  EXPECT_THROW(UnwrapTupleTextItem(UText("(a)")), BadTupleString);
  EXPECT_EQ(UnwrapTupleTextItem(UText("( (a) )")).ToStdString(), "(a)");
  EXPECT_EQ(UnwrapTupleTextItem(UText("(  )")).ToStdString(), "");
  EXPECT_THROW(Read("(a, b"), MismatchedParentheses);
  TupleStringCursor cursor = TupleStringCursor::FromText(UText("a, "));
  cursor.Next();
  EXPECT_TRUE(cursor.Raw().IsEmpty());
}

TEST(TupleTypes, StructuredNames) {
  TypeRegistry& registry = EngineContext::Current().Registry();
  const TypeInfo* pair = registry.FindType(UText("( integer, ( boolean, integer ) )"));
  ASSERT_NE(pair, nullptr);
  EXPECT_STREQ(pair->name, "( integer, ( boolean, integer ) )");
  EXPECT_EQ(pair->first, registry.IntegerType());
  EXPECT_EQ(registry.FindType(UText("( integer )"))->rest, registry.WorldType());
  // An unknown component gives null, while a malformed name throws.
  EXPECT_EQ(registry.FindType(UText("( integer, no such type )")), nullptr);
  EXPECT_THROW(registry.FindType(UText("( )")), BadStructuredTypeName);
  EXPECT_THROW(registry.FindType(UText("(integer)")), BadStructuredTypeName);
  EXPECT_THROW(registry.FindType(UText("( integer,string )")), BadTypeList);
  EXPECT_EQ(registry.TupleType(registry.IntegerType(), registry.WorldType()),
            registry.FindType(UText("( integer )")));
}

TEST(IntegerText, WholeTextInRange) {
  for (auto [text, value] : std::vector<std::pair<const char*, std::int64_t>>{
           {"+42", 42}, {"007", 7}, {"-0", 0}, {"-9223372036854775808", INT64_MIN}, {"9223372036854775807", INT64_MAX}}) {
    EXPECT_EQ(ParseIntegerText(UText(text)), value) << text;
  }
  // 9223372036854775808 is one past INT64_MAX, and 18446744073709551616 is 2^64, which would wrap
  // to 0 in unsigned 64-bit arithmetic.
  for (const char* text : {"", "+", "-", " 1", "1 ", "1 2", "0x10", "9223372036854775808", "18446744073709551616",
                           "-9223372036854775809"}) {
    EXPECT_THROW(ParseIntegerText(UText(text)), NoSuchObject) << text;
  }
}

}  // namespace
