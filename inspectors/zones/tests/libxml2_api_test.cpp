#include "inspectors/zones/libxml2_api.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// No error or warning output from the library.
constexpr std::int32_t kQuiet = 0x20 | 0x40;

// Every test leaves the binding on its built-in candidates, closed.
struct LibXML2APITest : ::testing::Test {
  ~LibXML2APITest() override { LibXML2API::SetLibraryPathsForTesting(std::nullopt); }
};

TEST_F(LibXML2APITest, AbsentLibraryFailsEveryUseUntilItOpens) {
  LibXML2API::SetLibraryPathsForTesting(std::vector<std::string>{"/nonexistent/libxml2.so"});
  for (int use = 0; use < 2; ++use) {
    try {
      LibXML2API::Instance();
      FAIL() << "opened a library that does not exist";
    } catch (const LibXML2APIAccessFailure& failure) {
      EXPECT_EQ(failure.GetErrorText().ToStdString(), "Can not open libxml2 library");
      EXPECT_EQ(failure.GetMessage().ToStdString(), "Can not open libxml2 library");
      EXPECT_NE(dynamic_cast<const LibXML2APIOpenError*>(&failure), nullptr);
    }
  }
  LibXML2API::SetLibraryPathsForTesting(
      std::vector<std::string>{"/nonexistent/libxml2.so", "/usr/lib/x86_64-linux-gnu/libxml2.so.2"});
  EXPECT_TRUE(LibXML2API::Instance().IsLoaded());
}

TEST_F(LibXML2APITest, ALibraryWithoutTheFunctionsIsRefused) {
  LibXML2API::SetLibraryPathsForTesting(std::vector<std::string>{"/usr/lib/x86_64-linux-gnu/libuuid.so.1"});
  try {
    LibXML2API::Instance();
    FAIL() << "loaded without the XML functions";
  } catch (const LibXML2APISymError& failure) {
    EXPECT_EQ(failure.GetErrorText().ToStdString(), "Symbol(s) missing from libxml2 library");
  }
}

TEST_F(LibXML2APITest, ReadsAZoneFileAndItsAttributes) {
  const LibXML2API& xml = LibXML2API::Instance();
  const std::string file = std::string(TVK_TEST_DATA_DIR) + "/zone.xml";
  XmlDocument document = xml.ReadFile(file.c_str(), nullptr, 0);
  ASSERT_TRUE(document);
  const LibXML2Node* root = document.RootElement();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(xml.Property(root, "name"), "web01");
  EXPECT_EQ(xml.Property(root, "zonepath"), "/zones/web01");
  EXPECT_EQ(xml.Property(root, "brand"), "");
  EXPECT_EQ(xml.Property(root, "absent"), std::nullopt);

  XmlDocument moved = std::move(document);  // freed once, by the last owner
  EXPECT_FALSE(document);
  EXPECT_TRUE(moved);
}

TEST_F(LibXML2APITest, AFileThatDoesNotParseGivesNoDocument) {
  const LibXML2API& xml = LibXML2API::Instance();
  EXPECT_FALSE(xml.ReadFile("/nonexistent/zone.xml", nullptr, kQuiet));
  const std::string broken = std::string(TVK_TEST_DATA_DIR) + "/broken.xml";
  XmlDocument document = xml.ReadFile(broken.c_str(), nullptr, kQuiet);
  EXPECT_FALSE(document);
  EXPECT_EQ(document.RootElement(), nullptr);
}

}  // namespace
