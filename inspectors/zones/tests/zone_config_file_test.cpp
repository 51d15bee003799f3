// A zone's configuration file as the loader reads it, with xmllint as the oracle for the
// attribute texts (entities, line breaks), and the rules for each element.
#include "inspectors/zones/zone_config_file.h"

#include <gtest/gtest.h>

#include "relevance/engine/inspector_defined_error.h"
#include "relevance/engine/no_such_object.h"
#include "testsupport/peer.h"
#include "text/strings/text_range_utilities.h"
#include "zone_test_root.h"

namespace {

// The text of a string XPath expression; xmllint ends it with one line break of its own.
std::string Xpath(const std::string& file, const std::string& expression) {
  std::string text = TestPeer::Run("xmllint --xpath '" + expression + "' '" + file + "' 2>/dev/null");
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

int Load(ZoneConfigFile& record, const std::string& name, const std::string& filter = "") {
  return record.Load(UText(name), UText(filter));
}

TEST(ZoneConfigFile, AttributesAgreeWithXmllint) {
  ZoneTestRoot root;
  const std::string file = root.WriteZone("web",
                                          "<?xml version=\"1.0\"?>\n"
                                          "<!DOCTYPE zone [<!ENTITY base \"/zones\">]>\n"
                                          "<zone name=\"web\" zonepath=\"&base;/web&amp;co\"\n"
                                          "      bootargs=\"-m\n   verbose&#9;-s &#10; -v\">\n"
                                          "  <mcap physcap=\"1\"/>\n"
                                          "  <!-- <mcap physcap=\"7\"/> -->\n"
                                          "  <mcap physcap=\"1073741824\"/>\n"
                                          "</zone>\n");
  ZoneConfigFile record;
  ASSERT_EQ(Load(record, "web"), 0);
  EXPECT_EQ(record.ZonePath(), Xpath(file, "string(/zone/@zonepath)"));
  EXPECT_EQ(record.ZonePath(), "/zones/web&co");
  std::vector<std::string> words;
  AssignStringVector(UText(Xpath(file, "string(/zone/@bootargs)")), words, IsSpaceByte);
  EXPECT_EQ(record.BootArguments(), words);
  EXPECT_EQ(record.BootArguments(), (std::vector<std::string>{"-m", "verbose", "-s", "-v"}));
  EXPECT_EQ(std::to_string(record.PhysicalMemoryCap()), Xpath(file, "string((//mcap)[last()]/@physcap)"));
}

TEST(ZoneConfigFile, EveryField) {
  ZoneTestRoot root;
  root.WriteZone("web",
                 "<zone name=\"web\" zonepath=\"/zones/web\" autoboot=\"false\" ip-type=\"exclusive\""
                 " brand=\"solaris10\" scheduling-class=\"FSS\" bootargs=\"\">\n"
                 "  <inherited-pkg-dir directory=\"/lib\"/><inherited-pkg-dir/>\n"
                 "  <inherited-pkg-dir directory=\"/usr\"/>\n"
                 "  <network physical=\"net0\" address=\"10.1.2.3/24\"/><network physical=\"\"/><network/>\n"
                 "  <network physical=\"net1\"/>\n"
                 "  <attr name=\"owner\" value=\"x\"/><attr name=\"comment\" value=\"first\"/>\n"
                 "  <attr name=\"comment\"/>\n"
                 "  <mcap physcap=\"1073741824\"/><other physcap=\"5\"/>\n"
                 "</zone>\n");
  ZoneConfigFile record;
  ASSERT_EQ(Load(record, "web", "/zones/web"), 0);
  EXPECT_TRUE(record.IsLoaded());
  EXPECT_TRUE(record.HasAutoboot());
  EXPECT_FALSE(record.Autoboot());
  EXPECT_EQ(record.IpType(), "exclusive");
  EXPECT_EQ(record.Brand(), "solaris10");
  EXPECT_EQ(record.SchedulingClass(), "FSS");
  EXPECT_TRUE(record.BootArguments().empty());
  EXPECT_EQ(record.InheritedPackageDirectories(), (std::vector<std::string>{"/lib", "/usr"}));
  ASSERT_EQ(record.NetworkInterfaces().size(), 2u);
  EXPECT_EQ(record.NetworkInterfaces()[0].physical, "net0");
  EXPECT_EQ(record.NetworkInterfaces()[0].address, "10.1.2.3/24");
  EXPECT_EQ(record.NetworkInterfaces()[1].physical, "net1");
  EXPECT_EQ(record.NetworkInterfaces()[1].address, "");
  // A comment attr without a value keeps the text of the one before it.
  EXPECT_TRUE(record.HasComment());
  EXPECT_EQ(record.Comment(), "first");
  EXPECT_EQ(record.PhysicalMemoryCap(), 1073741824u);
}

TEST(ZoneConfigFile, AutobootAndMemoryCapTexts) {
  ZoneTestRoot root;
  const std::pair<std::string, int> autoboots[] = {{"true", 1}, {"false", 0}, {"TRUE", -1}, {"", -1}, {"yes", -1}};
  for (const auto& [text, expected] : autoboots) {
    root.WriteZone("z", "<zone name=\"z\" autoboot=\"" + text + "\"/>");
    ZoneConfigFile record;
    ASSERT_EQ(Load(record, "z"), 0);
    EXPECT_EQ(record.HasAutoboot(), expected >= 0) << text;
    if (expected < 0) {
      EXPECT_THROW(record.Autoboot(), NoSuchObject) << text;
    } else {
      EXPECT_EQ(record.Autoboot(), expected == 1) << text;
    }
  }
  const std::pair<std::string, std::uint64_t> caps[] = {
      {"1073741824", 1073741824u}, {"18446744073709551615", 18446744073709551615u}, {"18446744073709551616", 0},
      {"1g", 0}, {"+5", 0}, {" 5", 0}, {"0", 0}, {"", 0}};
  for (const auto& [text, expected] : caps) {
    // The later mcap decides, even when its text is no numeral.
    root.WriteZone("z", "<zone name=\"z\"><mcap physcap=\"99\"/><mcap physcap=\"" + text + "\"/></zone>");
    ZoneConfigFile record;
    ASSERT_EQ(Load(record, "z"), 0);
    EXPECT_EQ(record.HasPhysicalMemoryCap(), expected != 0) << text;
    if (expected == 0) {
      EXPECT_THROW(record.PhysicalMemoryCap(), NoSuchObject) << text;
    } else {
      EXPECT_EQ(record.PhysicalMemoryCap(), expected) << text;
    }
  }
}

TEST(ZoneConfigFile, FilesThatAreNotTheZonesLeaveTheRecordAsItWas) {
  ZoneTestRoot root;
  root.WriteZone("web", "<zone name=\"web\" zonepath=\"/zones/web\" brand=\"kept\"/>");
  ZoneConfigFile record;
  ASSERT_EQ(Load(record, "web"), 0);

  const std::pair<std::string, std::string> refused[] = {
      {"<zone name=\"other\" zonepath=\"/zones/web\"/>", "/zones/web"},
      {"<zone zonepath=\"/zones/web\"/>", ""},
      {"<zone name=\"web\"/>", "/zones/web"},
      {"<zone name=\"web\" zonepath=\"/zones/else\"/>", "/zones/web"},
      {"<zones name=\"web\"/>", ""},
      {"<zone name=\"web\">", ""},
      {"", ""},
  };
  for (const auto& [xml, filter] : refused) {
    root.WriteZone("web", xml);
    EXPECT_EQ(Load(record, "web", filter), 1) << xml;
    EXPECT_EQ(record.Brand(), "kept") << xml;
  }
  std::filesystem::remove(root.Path() + "/etc/zones/web.xml");
  EXPECT_EQ(Load(record, "web"), 1);
  EXPECT_EQ(record.ZonePath(), "/zones/web");

  // The global zone has no file, whatever lies where its file would be.
  root.WriteZone("global", "<zone name=\"global\"/>");
  ZoneConfigFile global;
  EXPECT_EQ(Load(global, "global"), 1);
  EXPECT_FALSE(global.IsLoaded());
  // A name is no path.
  root.WriteZone("z", "<zone name=\"../zones/z\"/>");
  EXPECT_EQ(Load(global, "../zones/z"), 1);
}

TEST(ZoneConfigFile, AccessorsOfARecordNotLoaded) {
  ZoneConfigFile record;
  try {
    record.Brand();
    FAIL() << "an unloaded record answered";
  } catch (const InspectorInternalError& failure) {
    const std::string text = failure.GetErrorText().ToStdString();
    EXPECT_NE(text.find("c/ZoneConfigFile"), std::string::npos) << text;
    EXPECT_NE(text.find("243"), std::string::npos) << text;
  }
  EXPECT_THROW(record.Comment(), InspectorInternalError);
  EXPECT_THROW(record.NetworkInterfaces(), InspectorInternalError);
}

TEST(ZoneConfigFile, WithoutTheXmlLibrary) {
  ZoneTestRoot root;
  root.WriteZone("web", "<zone name=\"web\"/>");
  root.RemoveLibXML2();
  ZoneConfigFile record;
  EXPECT_THROW(Load(record, "web"), LibXML2APIOpenError);
  EXPECT_EQ(Load(record, "global"), 1);
}

}  // namespace
