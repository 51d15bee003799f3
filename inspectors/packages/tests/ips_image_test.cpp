// Finding IPS images and repositories in scratch folders: what counts as one, where the root
// and the catalog folders lie, and that the configuration and the catalog are read on first
// request, kept, and read again after a failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "data/system/tests/scratch_tree.h"
#include "inspectors/packages/ips_image.h"
#include "platform/files/file_error.h"
#include "relevance/engine/no_such_object.h"

namespace {

using Kind = IpsCatalogFolderKind;

// The nesting is publisher, package name, then an array with one entry per version. The one
// package here has two versions and so gives two catalog records, which the counts in the tests
// below rely on.
constexpr const char* kBase =
    R"({"pubA": {"system/library": [{"signature-sha-1": "a", "version": "1.0", "metadata": {"states": [0]}},)"
    R"({"signature-sha-1": "b", "version": "2.0", "metadata": {"states": [0, 2]}}]}})";

// Checks the kind of each folder on the way. The paths come back in the order CatalogFolders gives
// them, so the comparisons in the tests also fix that order.
std::vector<std::string> FolderPaths(const IpsImageBase& place, Kind kind) {
  std::vector<std::string> paths;
  for (const IpsPublisherCatalogFolder& folder : place.CatalogFolders()) {
    EXPECT_EQ(folder.kind, kind);
    paths.push_back(folder.path);
  }
  return paths;
}

// A repository at `root` whose "publisher" folder holds the given publisher folders, each with
// a catalog folder.
void WriteRepository(const ScratchTree& tree, const std::string& root, std::initializer_list<const char*> publishers) {
  tree.Write(root + "/pkg5.repository", "[repository]\nname = Main\n");
  tree.Folder(root + "/publisher");
  for (const char* publisher : publishers) {
    // Every folder gets the same catalog, which names pubA inside whatever the folder is called. A
    // test that needs records of another publisher has to write its own catalog.
    tree.Write(root + "/publisher/" + publisher + "/catalog/catalog.base.C", kBase);
  }
}

class InstalledImage : public testing::Test {
 protected:
  // The variable belongs to the whole process, so TearDown must remove it again; otherwise later
  // tests in this binary would look under a root whose scratch folder is gone.
  void SetUp() override { ::setenv("TVK_ROOT", tree_.Path().c_str(), 1); }
  void TearDown() override { ::unsetenv("TVK_ROOT"); }

  ScratchTree tree_;
};

}  // namespace

TEST_F(InstalledImage, WithoutPathIsTheImageUnderTheRootInUse) {
  // An empty path stands for var/pkg under the root, and without a marker file there the
  // constructor throws.
  EXPECT_THROW(IpsImage{UText()}, NoSuchObject);
  tree_.Write("var/pkg/pkg5.image", "[image]\nversion = 4\n");
  // The braces matter: with parentheses this line would declare a function instead of a variable.
  const IpsImage image{UText()};
  EXPECT_EQ(image.Root(), tree_.At("var/pkg/"));
  EXPECT_FALSE(image.IsRepository());
  // No state/known folder was made, yet it is listed: an image names its catalog folder without
  // checking that it exists.
  EXPECT_EQ(FolderPaths(image, Kind::KnownState), std::vector<std::string>{tree_.At("var/pkg/state/known/")});
}

TEST(IpsImage, MarkerMustBeARegularFile) {
  ScratchTree tree;
  tree.Write("target", "[image]\n");
  tree.Write("linked/state/known/x", "");
  tree.Link("linked/pkg5.image", tree.At("target"));
  tree.Folder("dangling");
  tree.Link("dangling/pkg5.image", tree.At("missing"));
  tree.Folder("folder/pkg5.image");
  tree.Folder("none");
  tree.Write("file", "");

  // The root is built from the path given, not from where the marker's link leads.
  EXPECT_EQ(IpsImage(UText(tree.At("linked"))).Root(), tree.At("linked/"));
  // One trailing "/" of the path does not double in the root.
  EXPECT_EQ(IpsImage(UText(tree.At("linked/"))).Root(), tree.At("linked/"));
  // In turn: a marker link to nothing, a marker that is a folder, a folder without a marker, a
  // plain file as the path, and a path that does not exist.
  for (const char* refused : {"dangling", "folder", "none", "file", "nothing"}) {
    EXPECT_THROW(IpsImage(UText(tree.At(refused))), NoSuchObject) << refused;
  }
}

TEST(IpsRepository, RootIsThePathOrItsRepoFolder) {
  ScratchTree tree;
  WriteRepository(tree, "direct", {"pubA"});
  WriteRepository(tree, "outer/repo", {"pubA"});
  // Has everything a repository needs below "repo" except the marker file, so the refusal further
  // down can only come from that.
  tree.Folder("neither/repo/publisher/pubA/catalog");

  const IpsRepository direct{UText(tree.At("direct"))};
  EXPECT_TRUE(direct.IsRepository());
  EXPECT_EQ(direct.Root(), tree.At("direct/"));
  EXPECT_EQ(IpsRepository(UText(tree.At("outer"))).Root(), tree.At("outer/repo/"));
  EXPECT_THROW(IpsRepository(UText(tree.At("neither"))), NoSuchObject);
  EXPECT_THROW(IpsRepository(UText(tree.At("direct/pkg5.repository"))), NoSuchObject);
  // There is no default place for a repository, unlike for an image, so an empty path is refused.
  EXPECT_THROW(IpsRepository{UText()}, NoSuchObject);
}

TEST(IpsRepository, OneCatalogFolderPerPublisherWithACatalog) {
  ScratchTree tree;
  WriteRepository(tree, "r", {"pubB", "pubA"});
  tree.Write("r/publisher/plain", "");
  // A publisher without a catalog folder, or whose catalog is a file or a link to nothing, is
  // passed over.
  tree.Folder("r/publisher/empty");
  tree.Write("r/publisher/filed/catalog", "");
  tree.Folder("r/publisher/dangling");
  tree.Link("r/publisher/dangling/catalog", tree.At("missing"));
  // A linked publisher folder counts as one of its own, listed under the name of the link.
  tree.Link("r/publisher/linked", tree.At("r/publisher/pubA"));

  const IpsRepository repository{UText(tree.At("r"))};
  // The folders come sorted by path, although pubB was written before pubA.
  EXPECT_EQ(FolderPaths(repository, Kind::Publisher),
            (std::vector<std::string>{tree.At("r/publisher/linked/catalog/"), tree.At("r/publisher/pubA/catalog/"),
                                      tree.At("r/publisher/pubB/catalog/")}));
}

TEST(IpsRepository, RefusedWithoutPublishersWithCatalogs) {
  ScratchTree tree;
  // The markers may be empty, since finding a repository does not read them. Each case gets one
  // step further: no "publisher", a file in its place, an empty folder, and a publisher without a
  // catalog.
  tree.Write("nopublisher/pkg5.repository", "");
  tree.Write("filepublisher/pkg5.repository", "");
  tree.Write("filepublisher/publisher", "");
  tree.Write("emptypublisher/pkg5.repository", "");
  tree.Folder("emptypublisher/publisher");
  tree.Write("nocatalog/pkg5.repository", "");
  tree.Folder("nocatalog/publisher/pubA");
  for (const char* refused : {"nopublisher", "filepublisher", "emptypublisher", "nocatalog"}) {
    EXPECT_THROW(IpsRepository(UText(tree.At(refused))), NoSuchObject) << refused;
  }
}

TEST(IpsImage, InfoIsReadAgainAfterAFailure) {
  ScratchTree tree;
  const std::string marker = tree.Write("image/pkg5.image", "[image]\nversion = 4\n");
  IpsImage image{UText(tree.At("image"))};
  // The marker is removed after the constructor has accepted it, so the failure comes from the
  // first request for the configuration.
  std::filesystem::remove(marker);
  EXPECT_THROW(image.Info(), NoSuchObject);
  tree.Write("image/pkg5.image", "[image]\nversion = 5\n");
  // The answer 5 and not 4 shows two things: the constructor kept nothing of the file, and the
  // failed request was not remembered.
  EXPECT_EQ(image.Info().ImageVersion, "5");
  // Kept from then on.
  tree.Write("image/pkg5.image", "[image]\nversion = 6\n");
  EXPECT_EQ(image.Info().ImageVersion, "5");
}

TEST(IpsImage, CatalogIsLoadedOnceAndRetriedAfterAFailure) {
  ScratchTree tree;
  tree.Write("image/pkg5.image", "");
  IpsImage image{UText(tree.At("image"))};
  // The image itself is accepted without a catalog, so the error appears only here, as a file
  // error and not as NoSuchObject.
  EXPECT_THROW(image.Catalog(), FileIOError);
  const std::string base = tree.Write("image/state/known/catalog.base.C", kBase);
  const std::shared_ptr<IpsCatalog> catalog = image.Catalog();
  ASSERT_EQ(catalog->Records().size(), 2u);
  std::filesystem::remove(base);
  // The file is gone by now, so a second load would throw; the equal pointer shows that the same
  // catalog object is handed out again.
  EXPECT_EQ(image.Catalog(), catalog);
}

TEST(IpsRepository, CatalogReadsEveryPublisherFolder) {
  ScratchTree tree;
  WriteRepository(tree, "r", {"pubA"});
  // This single entry has no "metadata" and still counts as a record. With the two from pubA it
  // makes the three expected below.
  tree.Write("r/publisher/pubB/catalog/catalog.base.C", R"({"pubB": {"web/browser": [{"signature-sha-1": "c", "version": "3.0"}]}})");
  IpsRepository repository{UText(tree.At("r"))};
  EXPECT_EQ(repository.Info().RepositoryName, "Main");
  EXPECT_EQ(repository.Catalog()->Kind(), Kind::Publisher);
  EXPECT_EQ(repository.Catalog()->Records().size(), 3u);
}
