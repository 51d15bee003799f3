// Conversions of system values: readers refuse other kinds and leave their target, writers
// produce what the matching reader takes back.
#include <gtest/gtest.h>

#include <clocale>

#include "data/json/json_conversions.h"
#include "data/json/json_parse.h"
#include "data/json/json_type_mismatch.h"

namespace {

// Runs `write` between Start and Finish and returns a copy of the collected text, which outlives
// the local buffer.
template <typename F>
std::string WrittenBy(F write) {
  AutoUString<UTF8> out;
  UStringReceiver<AutoUString<UTF8>> collector(out);
  JSONWriter writer(&collector.AsReceiver());
  writer.Start();
  write(writer);
  writer.Finish();
  return out.AsUText().ToStdString();
}

}  // namespace

TEST(JSONConversions, FileLocations) {
  FileLocation location("/kept");
  // A number is refused, and the location must still hold its earlier text afterwards.
  EXPECT_THROW(ReadJSONFileLocation(ParseJSONText("12"), location), JSONTypeMismatch);
  EXPECT_EQ(location.Text(), "/kept");
  ReadJSONFileLocation(ParseJSONText(R"("/var/opt/a b")"), location);
  EXPECT_EQ(location.Text(), "/var/opt/a b");
  EXPECT_EQ(WrittenBy([&](JSONWriter& w) { WriteJSONFileLocation(w, location); }), R"("\u002fvar\u002fopt\u002fa b")");
  // The byte 0xff is never valid in UTF-8, yet it must come out unchanged. The expected text is an
  // ordinary literal, because a raw one would not turn \xff into a byte.
  const FileLocation bytes = FileLocation::FromBytes(UText("/x\xff"));
  EXPECT_EQ(WrittenBy([&](JSONWriter& w) { WriteJSONFileLocation(w, bytes); }), "\"\\u002fx\xff\"");
}

TEST(JSONConversions, SiteVersionsRoundTrip) {
  ManyVersion version;
  version.components[0] = 9;
  version.components[1] = 0;
  // The largest 32-bit unsigned value: a signed 32-bit step on the way would show up as -1.
  version.components[2] = 4294967295u;
  const std::string text = WrittenBy([&](JSONWriter& w) { WriteJSONSiteVersion(w, version); });
  EXPECT_EQ(text, R"("9,0,4294967295")");
  ManyVersion back;
  ReadJSONSiteVersion(ParseJSONText(text), back);
  EXPECT_EQ(back.components, version.components);
  EXPECT_THROW(ReadJSONSiteVersion(ParseJSONText("[]"), back), JSONTypeMismatch);
}

TEST(JSONConversions, NumbersAndLocalText) {
  // The locale must be a UTF-8 one for the two bytes of the accented letter below to be read as
  // one character.
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  // This is -(2^53 + 1), which a double cannot hold, so a detour through floating point would
  // change the last digit.
  const std::int64_t big = -9007199254740993;
  EXPECT_EQ(WrittenBy([&](JSONWriter& w) {
              w.BeginArray();
              WriteJSONInteger64(w, big);
              WriteJSONQuad(w, 2.5);
              // A float from a parsed tree must get the same three decimals as the one written
              // directly.
              w.WriteValue(ParseJSONText("2.5"));
              const std::string local = "caf\xc3\xa9/";
              WriteJSONLocalText(w, local.data(), local.size());
              w.EndArray();
            }),
            "[-9007199254740993,2.500,2.500,\"caf\xc3\xa9\\u002f\"]");
  // The locale belongs to the whole process, so it is set back for the tests that run later.
  std::setlocale(LC_CTYPE, "C");
}
