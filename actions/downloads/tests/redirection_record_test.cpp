// Redirection files on real folders: what is written is read back by jq, hand-made files of
// the right and the wrong form load as the format says, bad ones are deleted by a validating
// load, and saving replaces or deletes files whole.
#include "actions/downloads/redirection_record.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "actions/downloads/tests/stored_action_folder.h"
#include "data/system/tests/scratch_tree.h"
#include "testsupport/immutable_file.h"
#include "testsupport/peer.h"

namespace {

std::string Names(const RedirectionRecord& record) {
  std::string text;
  for (const NamedFileEntry& entry : record.names)
    text += (text.empty() ? "" : " ") + entry.name.AsUText().ToStdString() + "=" + std::to_string(entry.dlIndex);
  return text;
}

std::vector<AutoUString<UTF8>> FileNames(std::initializer_list<const char*> names) {
  std::vector<AutoUString<UTF8>> list;
  for (const char* name : names) list.emplace_back(UText(name));
  return list;
}

RedirectionRecord WithNames(std::initializer_list<std::pair<const char*, int>> names) {
  RedirectionRecord record;
  for (const auto& [name, index] : names) record.AddName(UText(name), index);
  return record;
}

// jq's verdict on a file: 0 when the filter holds.
int Jq(const std::string& filter, const std::string& file) {
  int status = -1;
  TestPeer::Run("jq -e '" + filter + "' '" + file + "' >/dev/null 2>&1", &status);
  return status;
}

TEST(RedirectionRecord, WrittenFilesAreWhatJqReads) {
  ASSERT_TRUE(TestPeer::Available("jq"));
  StoredActionFolder tree;
  const FileLocation folder(tree.Path());
  RedirectionRecord record = WithNames({{"setup.bin", 0}, {"caf\xC3\xA9 \"q\".txt", 3}});
  record.isSynonym = true;
  ASSERT_TRUE(record.SaveTo(folder, UText("sha1_1_ab")));
  const std::string file = tree.At("sha1_1_ab");
  EXPECT_EQ(Jq(".Verno == 1716", file), 0);
  EXPECT_EQ(Jq(".IsSyn == true", file), 0);
  EXPECT_EQ(Jq("[.Names[] | .Name] == [\"setup.bin\", \"caf\xC3\xA9 \\\"q\\\".txt\"]", file), 0);
  EXPECT_EQ(Jq("[.Names[] | .DLIndex] == [0, 3]", file), 0);
  EXPECT_EQ(Jq("keys_unsorted == [\"Verno\", \"IsSyn\", \"Names\"]", file), 0);
  EXPECT_FALSE(std::filesystem::exists(file + "_"));
  EXPECT_EQ(std::filesystem::directory_iterator(tree.Path())->path().filename(), "sha1_1_ab");

  const RedirectionRecord::Ptr loaded = LoadRedirectionFile(folder, UText("sha1_1_ab"), true);
  EXPECT_EQ(Names(*loaded), "setup.bin=0 caf\xC3\xA9 \"q\".txt=3");
  EXPECT_TRUE(loaded->isSynonym);
  EXPECT_EQ(loaded->itemIndex, -1);
}

// Hand-made files: which load, which count as absent, and which a validating load deletes.
TEST(RedirectionRecord, HandMadeFilesLoadAsTheFormatSays) {
  struct Case {
    const char* text;
    const char* names;      // what a plain load gives
    bool keptByValidation;  // whether a validating load leaves the file
  } cases[] = {
      {R"({"Verno":1716,"IsSyn":false,"Names":[{"Name":"setup.bin","DLIndex":0}]})", "setup.bin=0", true},
      {R"({"Verno":1716,"IsSyn":true,"Names":[{"Name":"a","DLIndex":4}],"Other":[1]})", "a=4", true},
      {R"({"Verno":1715,"IsSyn":false,"Names":[{"Name":"setup.bin","DLIndex":0}]})", "", false},
      {R"({"Verno":"1716","IsSyn":false,"Names":[{"Name":"setup.bin","DLIndex":0}]})", "", false},
      {R"({"Verno":1716,"IsSyn":false,"Names":[]})", "", false},
      {R"({"Verno":1716,"Names":[{"Name":"a","DLIndex":0}]})", "", false},
      {R"({"Verno":1716,"IsSyn":0,"Names":[{"Name":"a","DLIndex":0}]})", "", false},
      {R"({"Verno":1716,"IsSyn":false,"Names":{}})", "", false},
      {R"({"Verno":1716,"IsSyn":false,"Names":[{"Name":"a","DLIndex":-1}]})", "", false},
      {R"({"Verno":1716,"IsSyn":false,"Names":[{"Name":"a","DLIndex":4294967296}]})", "", false},
      {R"({"Verno":1716,"IsSyn":false,"Names":[{"Name":"../escape","DLIndex":0}]})", "", false},
      {R"({"Verno":1716,"IsSyn":false,"Names":[{"Name":"..","DLIndex":0}]})", "", false},
      {R"({"Verno":1716,"IsSyn":false,"Names":[{"Name":"","DLIndex":0}]})", "", false},
      {R"([1716])", "", false},
      {"not json", "", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    StoredActionFolder tree;
    const std::string file = tree.Write("sha1_ab", c.text);
    EXPECT_EQ(Names(*LoadRedirectionFile(FileLocation(tree.Path()), UText("sha1_ab"), false)), c.names) << c.text;
    EXPECT_TRUE(std::filesystem::exists(file)) << c.text;
    EXPECT_EQ(Names(*LoadRedirectionFile(FileLocation(tree.Path()), UText("sha1_ab"), true)), c.names) << c.text;
    EXPECT_EQ(std::filesystem::exists(file), c.keptByValidation) << c.text;
  }
  // A missing file is a fresh record.
  StoredActionFolder tree;
  const RedirectionRecord::Ptr fresh = LoadRedirectionFile(FileLocation(tree.Path()), UText("none"), true);
  EXPECT_TRUE(fresh->names.empty());
  EXPECT_EQ(fresh->version, 1716);
  EXPECT_EQ(fresh->ordinal, -1);
}

TEST(RedirectionRecord, MergedFilesKeepTheFirstIndexOfAName) {
  StoredActionFolder tree;
  tree.Write("sha1_1_ab", R"({"Verno":1716,"IsSyn":false,"Names":[{"Name":"a","DLIndex":1},{"Name":"b","DLIndex":2}]})");
  tree.Write("sha1_2_ab", R"({"Verno":1716,"IsSyn":false,"Names":[{"Name":"b","DLIndex":7},{"Name":"c","DLIndex":8}]})");
  tree.Write("sha1_3_ab", "broken");
  const RedirectionRecord::Ptr merged = LoadMergedRedirection(
      FileLocation(tree.Path()), FileNames({"sha1_1_ab", "sha1_3_ab", "sha1_2_ab", "sha1_9_ab"}), true);
  EXPECT_EQ(Names(*merged), "a=1 b=2 c=8");
  EXPECT_FALSE(std::filesystem::exists(tree.At("sha1_3_ab")));
}

TEST(RedirectionRecord, SavingReplacesOrDeletesWholeFiles) {
  StoredActionFolder tree;
  const FileLocation folder(tree.Path());
  tree.Write("A", "old");
  tree.Write("B", "old");
  tree.Write("C", "old");
  const RedirectionRecord record = WithNames({{"x", 0}});
  EXPECT_TRUE(record.Save(folder, FileNames({"A", "B", "C"})));
  EXPECT_EQ(Names(*LoadRedirectionFile(folder, UText("A"), true)), "x=0");
  EXPECT_FALSE(std::filesystem::exists(tree.At("B")));
  EXPECT_FALSE(std::filesystem::exists(tree.At("C")));
  EXPECT_FALSE(record.Save(folder, {}));

  // No names: the file goes, and the save says nothing was written.
  const RedirectionRecord empty;
  EXPECT_FALSE(empty.SaveTo(folder, UText("A")));
  EXPECT_FALSE(std::filesystem::exists(tree.At("A")));
  EXPECT_FALSE(empty.SaveTo(folder, UText("never-there")));

  // A file that cannot be written (its folder pinned) leaves the old one as it was.
  tree.Write("D", "old");
  const TestPeer::ImmutableFile pinned(tree.Path());
  if (!pinned.Made()) GTEST_SKIP() << "no immutable folders here";
  EXPECT_FALSE(record.SaveTo(folder, UText("D")));
  EXPECT_EQ(TestPeer::Run("cat '" + tree.At("D") + "'"), "old");
}

TEST(RedirectionRecord, NameOperations) {
  RedirectionRecord record = WithNames({{"a", 0}, {"b", 1}, {"a", 5}, {"", 6}, {"c", 2}});
  EXPECT_EQ(Names(record), "a=0 b=1 c=2");
  EXPECT_EQ(record.FindName(NamedFileEntry{AutoUString<UTF8>(UText("c")), 9}), 2);
  EXPECT_EQ(record.FindName(NamedFileEntry{AutoUString<UTF8>(UText("C")), 9}), -1);
  EXPECT_EQ(record.NameAt(7).dlIndex, -1);
  EXPECT_TRUE(record.NameAt(7).name.AsUText().IsEmpty());
  EXPECT_EQ(record.EraseName(3), 3u);
  EXPECT_EQ(record.EraseName(2), 2u);
  EXPECT_EQ(record.EraseName(0), 1u);
  EXPECT_EQ(Names(record), "b=1");
  record.AddRedirectionFileName(UText("sha1_1_ab"));
  record.AddRedirectionFileName(UText("sha1_1_ab"));
  record.AddRedirectionFileName(UText(""));
  EXPECT_EQ(record.redirectionFileNames.size(), 1u);
  EXPECT_TRUE(record.RedirectionFileNameAt(1).AsUText().IsEmpty());

  RedirectionRecord sized;
  sized.hasSize = true;
  sized.size = 10;
  RedirectionRecord hashed;
  hashed.hasHash = true;
  hashed.hashAlgorithm = UText("sha1");
  hashed.hashValue = UText("ab");
  hashed.hasSize = true;
  hashed.size = 99;
  sized.MergeContentInfo(hashed);
  EXPECT_TRUE(sized.hasHash);
  EXPECT_EQ(sized.hashValue.AsUText().ToStdString(), "ab");
  EXPECT_EQ(sized.size, 10u);
}

TEST(NamedFileExists, AnyKindOfEntryCounts) {
  StoredActionFolder tree;
  tree.Write("file", "");
  tree.Folder("folder");
  tree.Link("dangling", tree.At("missing"));
  const FileLocation folder(tree.Path());
  for (const char* name : {"file", "folder", "dangling"})
    EXPECT_TRUE(NamedFileExists(folder, NamedFileEntry{AutoUString<UTF8>(UText(name)), 0})) << name;
  EXPECT_FALSE(NamedFileExists(folder, NamedFileEntry{AutoUString<UTF8>(UText("missing")), 0}));
  EXPECT_THROW(NamedFileExists(folder, NamedFileEntry{AutoUString<UTF8>(UText("..")), 0}), IllegalFileName);
}

}  // namespace
