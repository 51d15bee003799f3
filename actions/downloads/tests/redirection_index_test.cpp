// The redirection index over real download lists, and each placement case on real folders:
// the download folder and its named folder are compared before and after with find and
// sha256sum, the redirection files read back by jq.
#include "actions/downloads/redirection_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "data/system/tests/scratch_tree.h"
#include "platform/files/storage_locations.h"
#include "testsupport/peer.h"

namespace {

using Placement = RedirectionRecord::Placement;

const char* const kDigest = "0123abcd";

// A download folder "dl" with its named folder, and the tools that look at them from outside.
class Placing : public testing::Test {
 protected:
  // The tree is the storage folder: "dl" is an action's folder of its download area.
  void SetUp() override {
    StorageLocations::SetStorageLocation(FileLocation(tree.Path()));
    tree.Folder("__Download/dl/named");
  }

  FileLocation Downloads() const { return FileLocation(tree.At("__Download/dl")); }
  FileLocation NamedFolder() const { return FileLocation(tree.At("__Download/dl/named")); }
  FileLocation Content(const std::string& name) const { return FileLocation(tree.At("__Download/dl/" + name)); }

  // Every file and link below "dl" with the first bytes of its content's digest, as find and
  // sha256sum see them.
  std::string Listing() const {
    return TestPeer::Run("cd '" + tree.At("__Download/dl") +
                         "' && find . \\( -type f -o -type l \\) | LC_ALL=C sort | while read -r f; do "
                         "printf '%s %s\\n' \"$f\" \"$(sha256sum < \"$f\" | cut -c1-8)\"; done");
  }
  static std::string Sha(const std::string& content) {
    return TestPeer::RunWithInputFile("sha256sum < \"$IN\" | cut -c1-8", content).substr(0, 8);
  }
  // The names a redirection file lists, as jq reads them.
  std::string Recorded(const std::string& file) const {
    return TestPeer::TrimTrailingNewlines(
        TestPeer::Run("jq -r '[.Names[] | .Name + \"=\" + (.DLIndex | tostring)] | join(\" \")' '" + tree.At("__Download/dl/" + file) +
                      "' 2>&1"));
  }
  // The files below "dl" before the first redirection file (those of "named" and the content).
  std::string NamedListing() const {
    const std::string listing = Listing();
    return listing.substr(0, listing.find("./sha"));
  }
  void Record(const std::string& file, const std::string& namesJson) {
    tree.Write("__Download/dl/" + file, R"({"Verno":1716,"IsSyn":false,"Names":)" + namesJson + "}");
  }

  ScratchTree tree;
};

std::string Sha1File(int ordinal) { return "sha1_" + std::to_string(ordinal) + "_" + kDigest; }

// A record wanting the names (dlIndex in order), stored under the redirection files of the
// ordinals given.
RedirectionRecord Wanting(std::initializer_list<const char*> names, std::initializer_list<int> ordinals) {
  RedirectionRecord record;
  int index = 0;
  for (const char* name : names) record.AddName(UText(name), index++);
  for (const int ordinal : ordinals) record.AddRedirectionFileName(UText(Sha1File(ordinal)));
  return record;
}

TEST_F(Placing, SynonymsAreFilledFromOneContentFile) {
  DownloadList list;
  list.AddNumbered(UText("http://h/a.bin"), UText("5"), UText(std::string("sha1:") + kDigest), UText(""), true, false);
  list.AddNumbered(UText("http://h/b.bin"), UText(""), UText(std::string("SHA1:") + kDigest), UText(""), true, false);
  RedirectionIndex index(list);
  ASSERT_EQ(index.records.size(), 2u);
  const RedirectionRecord& lead = index.records[0];
  EXPECT_TRUE(index.records[1].isSynonym);
  EXPECT_FALSE(lead.isSynonym);
  ASSERT_EQ(lead.names.size(), 2u);
  EXPECT_EQ(lead.redirectionFileNames.size(), 2u);
  EXPECT_EQ(lead.ordinal, 1);
  EXPECT_TRUE(lead.hasHash && lead.hasSize);

  tree.Write("__Download/dl/1", "content");
  Record(Sha1File(2), R"([{"Name":"b.bin","DLIndex":1}])");
  EXPECT_EQ(lead.PlaceNamedFiles(Downloads(), NamedFolder(), Content("1"), false), Placement::Complete);
  const std::string sha = Sha("content");
  EXPECT_EQ(Listing(), "./1 " + sha + "\n./named/a.bin " + sha + "\n./named/b.bin " + sha + "\n./" + Sha1File(1) +
                           " " + Sha(TestPeer::Run("cat '" + tree.At("__Download/dl/" + Sha1File(1)) + "'")) + "\n");
  EXPECT_EQ(Recorded(Sha1File(1)), "a.bin=0 b.bin=1");
  index.MarkPlaced(0);
  EXPECT_TRUE(list.At(0).placed && list.At(1).placed);
}

TEST_F(Placing, DuplicatesShareTheFirstRecord) {
  DownloadList list;
  const std::string hash = std::string("sha1:") + kDigest;
  list.AddUnnumbered(UText("http://h/a.bin"), UText(""), UText(hash), UText(""), true, false);
  list.AddUnnumbered(UText("http://h/b.bin"), UText(""), UText(hash), UText(""), false, false);
  list.AddUnnumbered(UText("http://h/c.bin"), UText(""), UText("sha1:ffff"), UText(""), true, false);
  list.AddNumbered(UText("http://h/d.bin"), UText(""), UText("sha1:ffff"), UText(""), false, false);
  RedirectionIndex index(list);
  EXPECT_TRUE(index.records[1].isDuplicate);
  EXPECT_EQ(index.records[0].sameContentItems, std::vector<std::uint32_t>{1});
  // An inactive item with the same digest under another redirection name is no synonym.
  EXPECT_FALSE(index.records[3].isSynonym);
  EXPECT_FALSE(index.records[3].isDuplicate);
  EXPECT_EQ(index.records[2].names.size(), 1u);
  index.MarkPlaced(0);
  EXPECT_TRUE(list.At(0).placed && list.At(1).placed);
  EXPECT_FALSE(list.At(2).placed);
}

TEST_F(Placing, ANameThatIsNoPlainFileNameFailsTheIndex) {
  DownloadList list;
  list.AddNumbered(UText("http://h/.."), UText(""), UText("sha1:ab"), UText(""), true, false);
  EXPECT_THROW(RedirectionIndex{list}, IllegalFileName);
}

// With a content file: everything recorded or present under the names goes, the names are
// filled from the content, and the record is saved under its first redirection name.
TEST_F(Placing, AContentFileReplacesWhatTheNamesHeld) {
  const RedirectionRecord record = Wanting({"a.bin", "b.bin"}, {1});
  tree.Write("__Download/dl/1", "new");
  tree.Write("__Download/dl/named/a.bin", "old");
  tree.Write("__Download/dl/named/gone.bin", "old");
  Record(Sha1File(1), R"([{"Name":"gone.bin","DLIndex":0}])");
  EXPECT_EQ(record.PlaceNamedFiles(Downloads(), NamedFolder(), Content("1"), true), Placement::Complete);
  // Consumed: the content file is now the last name.
  const std::string sha = Sha("new");
  EXPECT_EQ(NamedListing(), "./named/a.bin " + sha + "\n./named/b.bin " + sha + "\n");
  EXPECT_EQ(Recorded(Sha1File(1)), "a.bin=0 b.bin=1");
}

// A redirection file that names the download folder itself (or anything not one plain name)
// is bad: it is deleted, and nothing outside the named folder is touched.
TEST_F(Placing, ARecordedNameThatClimbsOutIsNeverDeleted) {
  const RedirectionRecord record = Wanting({"a.bin"}, {1});
  tree.Write("__Download/dl/1", "content");
  tree.Write("__Download/dl/keep", "mine");
  Record(Sha1File(1), R"([{"Name":"..","DLIndex":0}])");
  Record("sha256_9_ff", R"([{"Name":"../keep","DLIndex":0},{"Name":"a.bin","DLIndex":0}])");
  EXPECT_EQ(record.PlaceNamedFiles(Downloads(), NamedFolder(), Content("1"), false), Placement::Complete);
  EXPECT_TRUE(std::filesystem::exists(tree.At("__Download/dl/keep")));
  EXPECT_TRUE(std::filesystem::exists(tree.At("__Download/dl/1")));
  EXPECT_EQ(Recorded(Sha1File(1)), "a.bin=0");
  EXPECT_FALSE(std::filesystem::exists(tree.At("__Download/dl/sha256_9_ff")));
}

// A content file that already lies under one of the names is the only copy: it stays, the
// other names are copied from it, and consuming does not move it away.
TEST_F(Placing, AContentFileUnderOneOfTheNamesIsKept) {
  const RedirectionRecord record = Wanting({"a.bin", "b.bin"}, {1});
  tree.Write("__Download/dl/named/a.bin", "verified");
  Record(Sha1File(1), R"([{"Name":"a.bin","DLIndex":0}])");
  EXPECT_EQ(record.PlaceNamedFiles(Downloads(), NamedFolder(), FileLocation(tree.At("__Download/dl/named/a.bin")), true),
            Placement::Complete);
  const std::string sha = Sha("verified");
  EXPECT_EQ(NamedListing(), "./named/a.bin " + sha + "\n./named/b.bin " + sha + "\n");
}

TEST_F(Placing, OtherRedirectionFilesGiveUpTheNames) {
  const RedirectionRecord record = Wanting({"a.bin"}, {1});
  tree.Write("__Download/dl/1", "content");
  tree.Write("__Download/dl/named/z.bin", "other");
  Record("sha256_2_ff", R"([{"Name":"a.bin","DLIndex":3},{"Name":"z.bin","DLIndex":4}])");
  Record("sha1_3_ee", R"([{"Name":"a.bin","DLIndex":5}])");
  Record("md5_4_dd", R"([{"Name":"a.bin","DLIndex":6}])");
  EXPECT_EQ(record.PlaceNamedFiles(Downloads(), NamedFolder(), Content("1"), false), Placement::Complete);
  EXPECT_EQ(Recorded("sha256_2_ff"), "z.bin=4");
  EXPECT_FALSE(std::filesystem::exists(tree.At("__Download/dl/sha1_3_ee")));
  // Redirection files of other algorithms are never looked at.
  EXPECT_EQ(Recorded("md5_4_dd"), "a.bin=6");
  EXPECT_TRUE(std::filesystem::exists(tree.At("__Download/dl/named/z.bin")));
}

// Without a content file, the files earlier placements recorded are reused: kept, renamed
// onto new names, or copied; a file no redirection file records is not trusted.
TEST_F(Placing, WithoutContentTheRecordedFilesAreReused) {
  struct Case {
    const char* name;
    std::vector<const char*> wanted;
    const char* recorded;                  // JSON names of the first redirection file, or ""
    std::vector<const char*> present;      // files in the named folder
    Placement result;
    const char* named;                     // the named folder's files afterwards
    const char* saved;                     // what the redirection file lists afterwards, or "-" for none
  } cases[] = {
      {"all there", {"a", "b"}, R"([{"Name":"a","DLIndex":0},{"Name":"b","DLIndex":1}])", {"a", "b"},
       Placement::Complete, "a b", "a=0 b=1"},
      {"renamed", {"a", "new"}, R"([{"Name":"a","DLIndex":0},{"Name":"old","DLIndex":1}])", {"a", "old"},
       Placement::Complete, "a new", "a=0 new=1"},
      {"copied", {"a", "b", "c"}, R"([{"Name":"a","DLIndex":0}])", {"a"}, Placement::Complete, "a b c",
       "a=0 b=1 c=2"},
      {"nothing", {"a"}, "", {}, Placement::ContentMissing, "", "-"},
      {"stray", {"a"}, "", {"a"}, Placement::ContentMissing, "", "-"},
      {"no names", {}, "", {"x"}, Placement::Complete, "x", "-"},
      {"names gone", {}, R"([{"Name":"a","DLIndex":0}])", {"a"}, Placement::Complete, "a", "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(tree.At("__Download/dl"));
    tree.Folder("__Download/dl/named");
    RedirectionRecord record = Wanting({}, {1, 2});
    int index = 0;
    for (const char* name : c.wanted) record.AddName(UText(name), index++);
    if (*c.recorded) Record(Sha1File(1), c.recorded);
    Record(Sha1File(2), "[]");
    for (const char* name : c.present) tree.Write(std::string("__Download/dl/named/") + name, "same");
    const auto before = *c.recorded ? std::filesystem::last_write_time(tree.At("__Download/dl/" + Sha1File(1)))
                                    : std::filesystem::file_time_type();
    EXPECT_EQ(record.PlaceNamedFiles(Downloads(), NamedFolder(), Content("1"), false), c.result);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(tree.At("__Download/dl/named")))
      files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    std::string named;
    for (const std::string& file : files) named += (named.empty() ? "" : " ") + file;
    EXPECT_EQ(named, c.named);
    if (c.result == Placement::Complete) {
      for (const char* name : c.wanted)
        EXPECT_EQ(TestPeer::Run("cat '" + tree.At(std::string("__Download/dl/named/") + name) + "'"), "same") << name;
    }
    const bool saved = std::filesystem::exists(tree.At("__Download/dl/" + Sha1File(1)));
    EXPECT_EQ(saved ? Recorded(Sha1File(1)) : "-", c.saved);
    if (std::string(c.name) == "all there") {
      EXPECT_EQ(std::filesystem::last_write_time(tree.At("__Download/dl/" + Sha1File(1))), before) << "nothing rewritten";
    }
    // The further redirection files never outlive a placement.
    EXPECT_FALSE(std::filesystem::exists(tree.At("__Download/dl/" + Sha1File(2))));
  }
}

TEST_F(Placing, ARecordWithoutNamesPlacedFromContentCopiesNothing) {
  const RedirectionRecord record = Wanting({}, {1, 2});
  tree.Write("__Download/dl/1", "content");
  Record(Sha1File(1), R"([{"Name":"a","DLIndex":0}])");
  Record(Sha1File(2), R"([{"Name":"b","DLIndex":0}])");
  tree.Write("__Download/dl/named/a", "old");
  EXPECT_EQ(record.PlaceNamedFiles(Downloads(), NamedFolder(), Content("1"), false), Placement::Complete);
  EXPECT_EQ(Listing(), "./1 " + Sha("content") + "\n");
}

}  // namespace
