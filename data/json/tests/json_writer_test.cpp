// The compact writer: separators, escapes, number texts, trees, streamed strings and the
// receiver writer behind NormalizeJSONText.
#include <gtest/gtest.h>

#include "data/json/json_parse.h"
#include "data/json/json_receiver_writer.h"

namespace {

// A writer into a string; `Text` ends the document and returns what was written.
struct WriterFixture {
  AutoUString<UTF8> out;
  UStringReceiver<AutoUString<UTF8>> collector{out};
  JSONWriter writer{&collector.AsReceiver()};
  WriterFixture() { writer.Start(); }
  std::string Text() {
    writer.Finish();
    return out.AsUText().ToStdString();
  }
};

std::string Written(const JSONValue::Ptr& value) {
  WriterFixture f;
  f.writer.WriteValue(value);
  return f.Text();
}

}  // namespace

TEST(JSONWriter, SeparatorsWithoutBlanks) {
  WriterFixture f;
  f.writer.BeginObject();
  f.writer.Key("a");
  f.writer.WriteInteger(1);
  f.writer.Key("b");
  f.writer.BeginArray();
  f.writer.WriteBool(true);
  f.writer.WriteNull();
  f.writer.BeginObject();
  f.writer.EndObject();
  f.writer.BeginArray();
  f.writer.EndArray();
  f.writer.EndArray();
  f.writer.EndObject();
  EXPECT_EQ(f.Text(), R"({"a":1,"b":[true,null,{},[]]})");
}

TEST(JSONWriter, TwoTopLevelValuesGetAComma) {
  WriterFixture f;
  f.writer.WriteInteger(1);
  f.writer.WriteString("x");
  EXPECT_EQ(f.Text(), R"(1,"x")");
}

TEST(JSONWriter, Escapes) {
  WriterFixture f;
  f.writer.BeginObject();
  f.writer.Key(UText("q\"b\\t\ta'/\x7f\x01\b\f\n\r\xc3\xa9"));
  f.writer.WriteString(UText(""));
  f.writer.EndObject();
  EXPECT_EQ(f.Text(), "{\"q\\\"b\\\\t\\ta\\u0027\\u002f\\u007f\\u0001\\b\\f\\n\\r\xc3\xa9\":\"\"}");
  std::string nul("a\0b", 3);
  EXPECT_EQ(EscapeJSONText(UText(nul)).AsUText().ToStdString(), "a\\u0000b");
  EXPECT_EQ(EscapeJSONText(UText(std::string(300, 'x') + "\x1f")).Size(), 306u);
}

TEST(JSONWriter, NumberTexts) {
  WriterFixture f;
  f.writer.BeginArray();
  for (const char* text : {".5", "-.5", "1.5", "12", "-3"}) f.writer.WriteNumberText(text);
  f.writer.WriteUnsigned(18446744073709551615ull);
  f.writer.WriteInteger(-9223372036854775807ll - 1);
  const std::uint32_t seven = 7;
  f.writer.WriteOptionalUnsigned32(&seven);
  f.writer.WriteOptionalUnsigned32(nullptr);
  f.writer.WriteFloat(0.25);
  f.writer.WriteFloat(3.14159265, 0.001);
  f.writer.EndArray();
  EXPECT_EQ(f.Text(), "[0.5,-0.5,1.5,12,-3,18446744073709551615,-9223372036854775808,7,null,0.25,3.142]");
}

TEST(JSONWriter, StreamedString) {
  WriterFixture f;
  f.writer.BeginArray();
  f.writer.WriteInteger(1);
  UTextReceiver<UTF8>& piece = f.writer.BeginStreamedString();
  piece.Receive("a\"");
  piece.Receive("/b");
  f.writer.EndStreamedString();
  f.writer.WriteNull();
  f.writer.EndArray();
  EXPECT_EQ(f.Text(), R"([1,"a\"\u002fb",null])");
}

TEST(JSONWriter, TreeInKeyOrder) {
  EXPECT_EQ(Written(ParseJSONText(R"({"b":1,"B":2,"a":[1,"x\u00e9"],"":null})")),
            "{\"\":null,\"B\":2,\"a\":[1,\"x\xc3\xa9\"],\"b\":1}");
  EXPECT_EQ(Written(ParseJSONText("{ }")), "{}");
  EXPECT_EQ(Written(ParseJSONText(" [ ] ")), "[]");
  EXPECT_EQ(Written(ParseJSONText("18446744073709551615")), "18446744073709551615");
  EXPECT_EQ(Written(ParseJSONText("[1.5e2,0.1,-2.0e-1]")), "[150.0,0.100,-0.200]");
}

TEST(JSONWriter, UnknownKindIsRefused) {
  struct Odd : JSONValue {
    void Accept(JSONValueVisitor&) const override {}
  };
  JSONValue::Ptr array(new JSONArray);
  array->AddValue(JSONValue::Ptr(new Odd));
  WriterFixture f;
  EXPECT_THROW(f.writer.WriteValue(array), UnknownJSONType);
}

TEST(NormalizeJSONText, KeepsTheOrderAndDuplicates) {
  EXPECT_EQ(NormalizeJSONText(" { \"b\" : 1 ,\n \"a\" : [ true , \"x\\u0041\" ] , \"b\" : 2.5 } ").AsUText().ToStdString(),
            R"({"b":1,"a":[true,"xA"],"b":2.5})");
  EXPECT_EQ(NormalizeJSONText("18446744073709551615").AsUText().ToStdString(), "18446744073709551615");
  EXPECT_THROW(NormalizeJSONText("[1,]"), InvalidJSON);
}
