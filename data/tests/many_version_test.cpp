#include "data/versions/many_version.h"

#include <gtest/gtest.h>

#include "data/binary/binary_primitives.h"
#include "data/streams/const_data_reader.h"
#include "data/streams/data_feeding.h"

namespace {

std::string Format(const ManyVersion& v) { return ManyVersion::Format(v.All()).ToStdString(); }
ManyVersion::Range R(const char* text, ManyVersion& storage) {
  storage = ParseSiteVersionList(text);
  return storage.Trimmed();
}

TEST(ManyVersion, ParsingAndFormatting) {
  const std::pair<const char*, const char*> cases[] = {
      {"1,2,3", "1,2,3"},   {"5,0,0", "5"},     {"", ""},           {"7,x,8", "7"},
      {"1 2 3", "1,2,3"},   {"1,,2,3", "1,2,3"}, {"1.2", "1"},       {" 10 ,\t20\r\n", "10,20"},
      {"0,0,1", "0,0,1"},   {"4294967296", ""}, {"4294967297,1", "1,1"},
      {"4294967295", "4294967295"},
      // More than 128 bits: the largest component.
      {"9999999999999999999999999999999999999999999", "4294967295"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(Format(ParseSiteVersionList(text)), expected) << text;
  ManyVersion v = ParseSiteVersionList("1,2,3");
  EXPECT_EQ(v.components[0], 1u);
  EXPECT_EQ(v.components[2], 3u);
  EXPECT_EQ(v.components[3], 0u);
}

TEST(ManyVersion, ComponentsPastTheLastAreDroppedAndTheLongestTextFits) {
  std::string text;
  for (int i = 0; i < 130; ++i) text += (i ? "," : "") + std::string("4294967295");
  ManyVersion v = ParseSiteVersionList(text);
  std::string formatted = Format(v);
  EXPECT_EQ(formatted.size(), ManyVersion::kTextCapacity);
  EXPECT_EQ(formatted, text.substr(0, ManyVersion::kTextCapacity));
}

TEST(ManyVersion, StreamedInPiecesLikeWhole) {
  ManyVersion v;
  ManyVersionMaker maker;
  DataReceiver& receiver = maker.Receiver(v.components.data());
  receiver.Begin();
  for (char c : std::string("12,34 5x,6")) receiver.Receive(UText(&c, 1));
  receiver.End();
  EXPECT_EQ(Format(v), "12,34,5");
}

TEST(ManyVersion, Comparisons) {
  ManyVersion a, b;
  EXPECT_TRUE(ManyVersion::Equals(R("1,2", a), ParseSiteVersionList("1,2,0").All()));
  EXPECT_FALSE(ManyVersion::Equals(R("1,2", a), R("1,3", b)));
  EXPECT_TRUE(ManyVersion::LessOrEqual(R("1,2", a), R("1,3", b)));
  EXPECT_FALSE(ManyVersion::LessOrEqual(R("1,3", a), R("1,2,9", b)));
  EXPECT_TRUE(ManyVersion::LessOrEqual(R("1,2", a), R("1,2", b)));

  // Greater works on the ranges as given: a trailing zero makes a longer range.
  std::uint32_t v120[] = {1, 2, 0}, v12[] = {1, 2}, v21[] = {2, 1}, v15[] = {1, 5}, v25[] = {2, 5};
  auto range = [](auto& array) { return ManyVersion::Range{std::begin(array), std::end(array)}; };
  EXPECT_TRUE(ManyVersion::Greater(range(v120), range(v12)));
  EXPECT_FALSE(ManyVersion::Greater(range(v12), range(v120)));
  EXPECT_FALSE(ManyVersion::Greater(range(v12), range(v12)));
  EXPECT_FALSE(ManyVersion::Greater(range(v21), range(v15)));
  EXPECT_TRUE(ManyVersion::Greater(range(v25), range(v15)));
  EXPECT_FALSE(ManyVersion::Greater(ManyVersion::Range{v12, v12}, range(v12)));
  EXPECT_FALSE(ManyVersion::Greater(R("2", a), R("1,5", b)));  // other's 5 beyond the end of this

  EXPECT_TRUE(ManyVersion::Dominates(R("2,5", a), R("1,5", b)));
  EXPECT_FALSE(ManyVersion::Dominates(R("2,1", a), R("1,5", b)));
  EXPECT_TRUE(ManyVersion::Dominates(R("1,2", a), R("1", b)));

  EXPECT_TRUE(ManyVersion::Conflicts(R("2,1", a), R("1,5", b)));
  EXPECT_FALSE(ManyVersion::Conflicts(R("2,5", a), R("1,5", b)));
  EXPECT_FALSE(ManyVersion::Conflicts(R("1,2", a), R("1,2,3", b)));
  EXPECT_TRUE(ManyVersion::Conflicts(R("1,5", a), R("2,1", b)));
}

TEST(ManyVersion, Combinations) {
  ManyVersion a, b;
  EXPECT_EQ(Format(ManyVersion::ElementwiseMax(R("1,5,2", a), R("2,1", b))), "2,5,2");
  EXPECT_EQ(Format(ManyVersion::ElementwiseMin(R("1,5,2", a), R("2,1", b))), "1,1,2");
  EXPECT_EQ(Format(ManyVersion::ElementwiseMin(R("3", a), R("2,1,7", b))), "2,1,7");
}

TEST(ManyVersion, BinaryForm) {
  std::string out;
  StringReceiver sink(out);
  ManyVersion v = ParseSiteVersionList("5,0,0");
  ManyVersion::Write(sink, v.All());
  EXPECT_EQ(out, std::string("\x01\x05\x00\x00\x00", 5));
  out.clear();
  v = ParseSiteVersionList("1,2,70000");
  ManyVersion::Write(sink, v.All());
  ManyVersion back = ParseSiteVersionList("9,9,9,9,9");
  ConstDataReader reader(out);
  ManyVersion::Read(reader, back.components.data());
  EXPECT_EQ(Format(back), "1,2,70000");

  std::string tooMany = "\x81" + std::string(4 * 129, '\x01');
  ConstDataReader bad(tooMany);
  EXPECT_THROW(ManyVersion::Read(bad, back.components.data()), RequiredValueWouldOverflow);
  EXPECT_EQ(Format(back), "1,2,70000");
}

}  // namespace
