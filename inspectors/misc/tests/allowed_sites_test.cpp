// The allowed-sites restriction over real files beside a program file and in a storage folder,
// for a host with a master action site, a custom site and two content sites.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "data/json/json_member_access.h"
#include "data/tests/scratch_folder.h"
#include "inspectors/agent/site_context.h"
#include "inspectors/general/inspector_storage_context.h"
#include "inspectors/misc/allowed_sites.h"
#include "platform/files/file_error.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/no_inspector_context.h"
#include "relevance/types/tests/evaluation_support.h"

namespace {

const char* const kMaster = "http://server:52311/cgi-bin/sites/actionsite";
const char* const kCustom = "http://server:52311/cgi-bin/sites/CustomSite_Mine";
const char* const kContent = "http://server:52311/cgi-bin/sites/vuzazuvede";
const char* const kOther = "http://other/sites/extra";

// The providers are plain functions: they read the folders of the running test.
std::string programPath;
std::string storagePath;

class Host : public InspectorContext, public InspectorStorageContext, public InspectorSiteContext {
 public:
  Host() {
    master.next = &custom;
    master.url = kMaster;
    master.actionSite = true;
    custom.next = &content;
    custom.url = kCustom;
    custom.customSite = true;
    content.next = &other;
    content.url = kContent;
    other.url = kOther;
    clientExecutable = [] { return FileLocation(UText(programPath)); };
    storageLocation = [] { return FileLocation(UText(storagePath)); };
    FirstSite = [](Self& self) -> const SiteRecord* { return &static_cast<Host&>(self).master; };
  }
  SiteRecord master, custom, content, other;
};

class AllowedSitesFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder.Path() + "/bin");
    std::filesystem::create_directories(folder.Path() + "/storage");
    programPath = folder.Write("bin/TVKClient", "program");
    storagePath = folder.Path() + "/storage";
  }
  void BesideProgram(const std::string& json) { folder.Write("bin/AllowedSites.json", json); }
  void InStorage(const std::string& json) { folder.Write("storage/AllowedSites.json", json); }
  std::string Ask(const std::string& text) {
    CompiledGuardPtr guard(CompiledGuard::Create(&host));
    return Evaluate(*guard, text);
  }
  // The URLs of the allowed sites and each site's "allowed".
  void ExpectAllowed(const std::string& urls, const std::string& alloweds) {
    EXPECT_EQ(Ask("enabled of restricted site"), "boolean: True");
    EXPECT_EQ(Ask("urls of allowed sites of restricted site"), urls);
    EXPECT_EQ(Ask("alloweds of sites"), alloweds);
  }

  ScratchFolder folder;
  Host host;
};

}  // namespace

TEST_F(AllowedSitesFiles, NoFileAllowsEverySite) {
  EXPECT_EQ(Ask("enabled of restricted site"), "boolean: False");
  EXPECT_EQ(Ask("urls of allowed sites of restricted site"),
            std::string("string: ") + kMaster + "; " + kCustom + "; " + kContent + "; " + kOther);
  EXPECT_EQ(Ask("alloweds of sites"), "boolean: True; True; True; True");
}

TEST_F(AllowedSitesFiles, ListedSitesOnly) {
  InStorage(std::string(R"({"Other": 1, "AllowedSites": [")") + kContent + "\", \"" + kCustom + "\"]}");
  ExpectAllowed(std::string("string: ") + kCustom + "; " + kContent, "boolean: False; True; True; False");
}

TEST_F(AllowedSitesFiles, TheProgramsFolderWinsOverTheStorageFolder) {
  InStorage(std::string(R"({"AllowedSites": [")") + kContent + "\"]}");
  BesideProgram(std::string(R"({"AllowedSites": [")") + kOther + "\"]}");
  ExpectAllowed(std::string("string: ") + kOther, "boolean: False; False; False; True");
}

TEST_F(AllowedSitesFiles, AProgramPathThatIsAFolderIsSearchedItself) {
  programPath = folder.Path() + "/bin";
  BesideProgram(std::string(R"({"AllowedSites": [")") + kOther + "\"]}");
  ExpectAllowed(std::string("string: ") + kOther, "boolean: False; False; False; True");
  // A dangling link is searched as a folder too: it holds no file, so the storage folder's counts.
  std::filesystem::create_symlink(folder.Path() + "/gone", folder.Path() + "/link");
  programPath = folder.Path() + "/link";
  InStorage(std::string(R"({"AllowedSites": [")") + kMaster + "\"]}");
  ExpectAllowed(std::string("string: ") + kMaster, "boolean: True; False; False; False");
}

TEST_F(AllowedSitesFiles, AnEmptyListAllowsNoSite) {
  InStorage(R"({"AllowedSites": []})");
  EXPECT_EQ(Ask("enabled of restricted site"), "boolean: True");
  EXPECT_EQ(Ask("number of allowed sites of restricted site"), "integer: 0");
  EXPECT_EQ(Ask("alloweds of sites"), "boolean: False; False; False; False");
  InStorage(R"({"AllowedSites": ["NONE"]})");
  EXPECT_EQ(Ask("number of allowed sites of restricted site"), "integer: 0");
}

TEST_F(AllowedSitesFiles, AllAllowsEverySiteButCustomSites) {
  InStorage(std::string(R"({"AllowedSites": [")") + kCustom + R"(", "ALL"]})");
  ExpectAllowed(std::string("string: ") + kMaster + "; " + kContent + "; " + kOther,
                "boolean: True; False; True; True");
}

TEST_F(AllowedSitesFiles, URLEqualEntriesCountOnce) {
  // The same site written three ways, and "ALL" with an escaped letter.
  InStorage(std::string(R"({"AllowedSites": [")") + kContent +
            R"(", "http://server:52311/cgi-bin/sites/vuzazuved%65", "http://server:52311/cgi-bin/sites/%76uzazuvede"]})");
  ExpectAllowed(std::string("string: ") + kContent, "boolean: False; False; True; False");
  InStorage(R"({"AllowedSites": ["%41LL"]})");
  ExpectAllowed(std::string("string: ") + kMaster + "; " + kContent + "; " + kOther,
                "boolean: True; False; True; True");
}

TEST_F(AllowedSitesFiles, MalformedFilesRaiseTheirJSONErrors) {
  struct Case {
    const char* json;
    const char* expected;  // the kind a JSONTypeMismatch names, or "" for the missing member
  } cases[] = {
      {R"(["ALL"])", "object"},
      {R"({"Allowed": ["ALL"]})", ""},
      {R"({"AllowedSites": {"ALL": 1}})", "array"},
      {R"({"AllowedSites": ["ALL", 5]})", "string"},
  };
  InspectorContextScope scope(&host);
  for (const Case& c : cases) {
    InStorage(c.json);
    try {
      AllowedSites::Load();
      ADD_FAILURE() << c.json;
    } catch (const NoSuchJSONValue& missing) {
      EXPECT_STREQ(c.expected, "") << c.json;
      EXPECT_EQ(missing.MemberName().ToStdString(), "AllowedSites");
    } catch (const JSONTypeMismatch& mismatch) {
      EXPECT_EQ(mismatch.ExpectedType().ToStdString(), c.expected) << c.json;
    }
    // The error reaches the expression; the file is not taken for an absent one.
    EXPECT_EQ(Ask("enabled of restricted site").rfind("Error: ", 0), 0u) << c.json;
    EXPECT_EQ(Ask("allowed of site \"vuzazuvede\"").rfind("Error: ", 0), 0u) << c.json;
  }
  InStorage("{");
  EXPECT_EQ(Ask("exists restricted site").rfind("Error: ", 0), 0u);
}

TEST_F(AllowedSitesFiles, FacetsAndEntriesTheHostMustGive) {
  const std::string program = programPath;
  programPath = folder.Path() + "/nothing";
  EXPECT_EQ(Ask("enabled of restricted site").rfind("Error: File error \"12InvalidStats\"", 0), 0u);
  programPath = program;
  host.storageLocation = nullptr;
  EXPECT_EQ(Ask("enabled of restricted site"), "Error: InspectorStorageContextError");
  BesideProgram(R"({"AllowedSites": ["ALL"]})");
  EXPECT_EQ(Ask("enabled of restricted site"), "boolean: True");
  host.clientExecutable = nullptr;
  EXPECT_EQ(Ask("enabled of restricted site"), "Error: InspectorStorageContextError");

  InspectorContext bare;
  CompiledGuardPtr guard(CompiledGuard::Create(&bare));
  EXPECT_EQ(Evaluate(*guard, "restricted site"), "Error: NoInspectorContext");
}

TEST(AllowedSitesWithoutSites, NeedTheSiteFacet) {
  struct StorageOnly : InspectorContext, InspectorStorageContext {
    StorageOnly() {
      clientExecutable = [] { return FileLocation(UText("/")); };
      storageLocation = [] { return FileLocation(UText("/nonexistent-storage")); };
    }
  } host;
  CompiledGuardPtr guard(CompiledGuard::Create(&host));
  EXPECT_EQ(Evaluate(*guard, "enabled of restricted site"), "boolean: False");
  EXPECT_EQ(Evaluate(*guard, "allowed sites of restricted site"), "Error: NoInspectorContext");
}

TEST_F(AllowedSitesFiles, AHostWithoutTheFirstSiteEntry) {
  host.FirstSite = nullptr;
  EXPECT_EQ(Ask("allowed sites of restricted site"), "Error: InspectorSiteContextError");
}
