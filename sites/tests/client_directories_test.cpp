/*
 * Checks how site names and folders become paths, and which names are refused on the way. Paths
 * for a named site start at the storage folder, so those tests set up the storage root first; the
 * others extend a folder they are given. A site name becomes one path component, so the name check
 * has to stop whatever could lead to another folder.
 */
#include "sites/client_directories.h"

#include <gtest/gtest.h>

#include "platform/files/file_error.h"

#include "sites/tests/site_test_support.h"

namespace {

using SiteTests::Storage;

TEST(ClientDirectories, BuildsTheSiteLayoutBelowTheStorageFolder) {
  SiteTests::StorageRoot();
  const FileLocation folder("/x/f");
  // Expected paths are spelled out in full. "Masthead" and "masthead" differ only in case and come
  // from two different functions, so they must not be merged.
  struct Case {
    FileLocation built;
    std::string expected;
  } cases[] = {
      {ClientDirectories::PathInStorageRoot(UText("lab")), Storage() + "/lab"},
      {ClientDirectories::SiteLocalFolder(UText("lab")), Storage() + "/lab/__Local"},
      {ClientDirectories::SiteDataFile(UText("lab")), Storage() + "/lab/__Local/SiteData"},
      {ClientDirectories::SiteTempFile(UText("lab")), Storage() + "/lab/__Local/SiteTemp"},
      {ClientDirectories::SiteDeletedLocation(UText("lab")), Storage() + "/lab/__Local/Deleted"},
      {StorageLocations::SiteDatabaseFile(), Storage() + "/SiteData.db"},
      {ClientDirectories::PathInLocalDir(folder), "/x/f/__Local"},
      {ClientDirectories::TmpFolder(folder), "/x/f/Tmp"},
      {ClientDirectories::GetFolder(folder), "/x/f/Get"},
      {ClientDirectories::PathInDownloadsDir(folder), "/x/f/__Download"},
      {ClientDirectories::FileListLocation(folder), "/x/f/FileList"},
      {ClientDirectories::FileLNewPath(folder), "/x/f/FileLNew"},
      {ClientDirectories::LocalMastheadFile(folder), "/x/f/Masthead"},
      {ClientDirectories::MastheadPathIn(folder), "/x/f/masthead"},
      {ClientDirectories::PathInComplianceDir(folder, UText("req")), "/x/f/__Compliance/req"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.built.Text(), c.expected);
}

TEST(ClientDirectories, RefusesNamesThatAreNoSingleSiteFolder) {
  SiteTests::StorageRoot();
  // The name with a NUL needs its length given, or the string would end after "a". Names beginning
  // with two underscores are refused, as the layout uses such names itself, for example "__Local".
  const std::string names[] = {"", ".", "..", "a/b", "/abs", std::string("a\0b", 3), "__Global", "__ok"};
  for (const std::string& name : names) {
    EXPECT_THROW(ClientDirectories::PathInStorageRoot(UText(name)), UnsafeSiteName) << name;
    EXPECT_THROW(ClientDirectories::SiteDataFile(UText(name)), UnsafeSiteName) << name;
  }
  // Near misses that are allowed: three dots, one leading underscore, two underscores at the end,
  // and a space.
  for (const char* name : {"a.b", "...", "_x", "My Site.0", "x__"}) {
    EXPECT_TRUE(ClientDirectories::IsSafeSiteName(UText(name))) << name;
  }
}

// An empty parent would otherwise turn the child into a relative path.
TEST(ClientDirectories, ChildOfAnEmptyParentIsRefused) {
  EXPECT_THROW(ChildLocation(FileLocation(), UText("a")), EmptyFileLocationError);
}

}  // namespace
