// Site type texts read into descriptors and written back, with the operator-number limits,
// the custom and mailbox forms, Init's rules and equality.
#include "data/system/site_descriptor.h"

#include <gtest/gtest.h>

#include "platform/exceptions/numeral_failures.h"

namespace {

struct Flags {
  bool action, op, custom, mailbox;
  friend bool operator==(const Flags&, const Flags&) = default;
};

Flags FlagsOf(const SiteDescriptor& d) {
  return {d.IsActionSite(), d.IsOperatorSite(), d.IsCustomSite(), d.IsMailboxSite()};
}

std::string S(UText text) { return text.ToStdString(); }

}  // namespace

TEST(SiteDescriptor, ParsesAndFormatsEachKind) {
  struct Case {
    std::string text;
    Flags flags;
    std::uint32_t owner;
    std::string operatorName, customName, formatted;
  } cases[] = {
      {">Tarnel Remote Site", {false, false, false, false}, 0, "", "", ">Tarnel Remote Site"},
      {">Master Action Site", {true, false, false, false}, 0, "", "", ">Master Action Site"},
      {">Mailbox Site", {true, false, false, true}, 0, "", "", ">Mailbox Site"},
      {">Operator Action Site:12:Jane", {true, true, false, false}, 12, "Jane", "", ">Operator Action Site:12:Jane"},
      {">Operator Action Site:0:a:b {x}", {true, true, false, false}, 0, "a:b {x}", "",
       ">Operator Action Site:0:a:b {x}"},
      {">Operator Action Site:4294967194:J", {true, true, false, false}, 4294967194u, "J", "",
       ">Operator Action Site:4294967194:J"},
      // Numbers above 2^32 - 102 are kept but make no operator site.
      {">Operator Action Site:4294967195:Jane", {false, false, false, false}, 4294967195u, "", "",
       ">Tarnel Remote Site"},
      {">Operator Action Site:12", {false, false, false, false}, 0, "", "", ">Tarnel Remote Site"},
      {">Operator Action Site", {false, false, false, false}, 0, "", "", ">Tarnel Remote Site"},
      {">Custom Site:", {false, false, true, false}, 0, "", "", ">Custom Site:"},
      {">Custom Site:Lab Machines", {false, false, true, false}, 0, "", "Lab Machines", ">Custom Site:Lab Machines"},
      {">Custom SiteX", {false, false, false, false}, 0, "", "", ">Tarnel Remote Site"},
      {">master action site", {false, false, false, false}, 0, "", "", ">Tarnel Remote Site"},
      {">Master Action Site ", {false, false, false, false}, 0, "", "", ">Tarnel Remote Site"},
      {"", {false, false, false, false}, 0, "", "", ">Tarnel Remote Site"},
  };
  for (const Case& c : cases) {
    SiteDescriptor d;
    d.Parse(UText(c.text));
    EXPECT_EQ(FlagsOf(d), c.flags) << c.text;
    EXPECT_EQ(d.GetOwner(), c.owner) << c.text;
    EXPECT_EQ(S(d.GetOperatorName()), c.operatorName) << c.text;
    EXPECT_EQ(S(d.GetCustomSiteName()), c.customName) << c.text;
    EXPECT_EQ(S(d.FormatTypeTag()), c.formatted) << c.text;
  }
}

TEST(SiteDescriptor, BadOperatorNumberRaisesWithFlagsCleared) {
  SiteDescriptor d;
  d.Parse(UText(">Master Action Site"));
  EXPECT_THROW(d.Parse(UText(">Operator Action Site::Jane")), NotANumeral);
  EXPECT_EQ(FlagsOf(d), (Flags{false, false, false, false}));
  EXPECT_THROW(d.Parse(UText(">Operator Action Site:x1:Jane")), NotANumeral);
  EXPECT_THROW(d.Parse(UText(">Operator Action Site:4294967296:Jane")), NumeralTooLarge);
  EXPECT_EQ(S(d.FormatTypeTag()), ">Tarnel Remote Site");
}

TEST(SiteDescriptor, ClearMakesAMasterActionSite) {
  SiteDescriptor d;
  d.Parse(UText(">Operator Action Site:7:Joe"));
  EXPECT_EQ(S(d.FormatTypeTag()), ">Operator Action Site:7:Joe");
  d.Clear();
  EXPECT_EQ(FlagsOf(d), (Flags{true, false, false, false}));
  EXPECT_EQ(d.GetOwner(), 0u);
  EXPECT_TRUE(d.GetOperatorName().IsEmpty());
  EXPECT_EQ(S(d.FormatTypeTag()), ">Master Action Site");
}

TEST(SiteDescriptor, InitFollowsItsPrecedence) {
  struct Case {
    bool action;
    std::uint32_t owner;
    const char* operatorName;
    const char* customName;
    bool mailbox;
    Flags flags;
    std::string formatted;
  } cases[] = {
      {true, 3, "Ann", "Lab", false, {false, false, true, false}, ">Custom Site:Lab"},
      {true, 3, "Ann", "", false, {true, true, false, false}, ">Operator Action Site:3:Ann"},
      {true, 0, "", "", false, {true, false, false, false}, ">Master Action Site"},
      {false, 0, "Ann", "", false, {false, false, false, false}, ">Tarnel Remote Site"},
      {false, 0, "", "", true, {true, false, false, true}, ">Mailbox Site"},
      {true, 3, "Ann", "", true, {true, false, false, true}, ">Mailbox Site"},
      // Without the action flag a custom name makes no custom site.
      {false, 0, "", "Lab", false, {false, false, false, false}, ">Tarnel Remote Site"},
  };
  for (const Case& c : cases) {
    SiteDescriptor d;
    d.Init(c.action, c.owner, UText(c.operatorName), UText(c.customName), c.mailbox);
    EXPECT_EQ(FlagsOf(d), c.flags) << c.formatted;
    EXPECT_EQ(S(d.FormatTypeTag()), c.formatted);
  }
}

TEST(SiteDescriptor, EqualityIgnoresTheCachedText) {
  SiteDescriptor a, b;
  a.Parse(UText(">Operator Action Site:12:Jane"));
  b.Init(true, 12, UText("Jane"), UText(""), false);
  a.FormatTypeTag();
  EXPECT_TRUE(a.Equals(b));
  SiteDescriptor copy;
  copy = a;
  EXPECT_TRUE(copy.Equals(a));
  EXPECT_EQ(S(copy.FormatTypeTag()), ">Operator Action Site:12:Jane");
  b.Init(true, 12, UText("Janet"), UText(""), false);
  EXPECT_FALSE(a.Equals(b));
  b.Init(true, 13, UText("Jane"), UText(""), false);
  EXPECT_FALSE(a.Equals(b));
  // A long name is held whole (past the inline storage).
  std::string longName(200, 'n');
  b.Parse(UText(">Operator Action Site:1:" + longName));
  EXPECT_EQ(S(b.GetOperatorName()), longName);
  EXPECT_EQ(S(b.FormatTypeTag()), ">Operator Action Site:1:" + longName);
}
