/*
 * Fixes how truth values look in XML: they are written as "true" or "false", and on reading only
 * "0" and "false" mean false. The first test calls the conversions directly, the second meets the
 * same rule through elements, attributes and the writer.
 */
#include <gtest/gtest.h>

#include <string>

#include "text/strings/ustring_builder.h"
#include "xml/xml_bool.h"
#include "xml/xml_element.h"
#include "xml/xml_writer.h"

namespace {

TEST(BoolText, OnlyZeroAndFalseReadAsFalse) {
  EXPECT_STREQ(BoolText(true), "true");
  EXPECT_STREQ(BoolText(false), "false");
  for (const char* text : {"0", "false"}) EXPECT_FALSE(ParseBoolText(text)) << text;
  // The match is exact, without trimming or case folding, so " false", "False" and "00" are true.
  for (const char* text : {"", "1", "true", "False", " false", "no", "00"}) EXPECT_TRUE(ParseBoolText(text)) << text;
}

TEST(BoolText, ElementsAndAttributes) {
  XMLElement element(UText("Flag"), XMLAttributeMap());
  EXPECT_TRUE(element.BoolValue());
  element.AppendText(UText("false"));
  EXPECT_FALSE(element.BoolValue());
  // An absent attribute is false, but one that is present and empty is true.
  EXPECT_FALSE(element.BoolAttribute("missing"));
  element.SetAttribute(UText("empty"), UText());
  element.SetAttribute(UText("off"), UText("0"));
  EXPECT_TRUE(element.BoolAttribute("empty"));
  EXPECT_FALSE(element.BoolAttribute("off"));

  UStringBuilder<UTF8> builder;
  builder.AsReceiver().Begin(UTF8());
  XMLWriter writer(builder.AsReceiver(), 2);
  writer.OpenElement("A").WriteBoolAttribute(UText("on"), true);
  writer.WriteBool(false);
  writer.CloseElement();
  EXPECT_EQ(builder.Text().AsUText().View(), "<A on=\"true\">false</A>");
}

}  // namespace
