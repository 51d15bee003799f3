// The IPS configuration file reader over files in a scratch folder: the publisher records
// and their lists and flags, the publisher names, the version and repository fields, and
// the files that give an empty configuration or none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/system/tests/scratch_tree.h"
#include "inspectors/packages/ips_image_info.h"
#include "relevance/engine/no_such_object.h"

namespace {

using Texts = std::vector<std::string>;

// The file has to exist before the constructor runs, as that is what reads it. Every call in one
// tree writes the same name, so a test that needs two files side by side must write the other
// itself.
IpsImageInfo Read(const ScratchTree& tree, const std::string& contents) {
  return IpsImageInfo(tree.Write("pkg5.image", contents));
}

}  // namespace

TEST(IpsImageInfo, PublisherSections) {
  ScratchTree tree;
  // "[authority_sample]" comes twice on purpose: the settings of the second section go to the
  // record the first one made. A plain value such as the alias is replaced, while a list such as
  // the origins grows.
  const IpsImageInfo info = Read(tree,
                                 "[authority_sample]\n"
                                 "origins = ['a', 'b']\n"
                                 "disabled = True\n"
                                 "sticky = true\n"
                                 "mirrors = ['m', 'n', 'm', 'o']\n"
                                 "approved_ca_certs = []\n"
                                 "intermediate_certs = [ ]\n"
                                 "signing_ca_certs = bare\n"
                                 "uuid = 1234\n"
                                 "alias = first\n"
                                 "unknown = x\n"
                                 "[authority_b]\n"
                                 "ssl_key = /key\n"
                                 "[authority_none]\n"
                                 "[authority_sample]\n"
                                 "alias = second\n"
                                 "origins = ['c', \"d\"]\n"
                                 "[authority]\n"
                                 "sticky = True\n"
                                 "[authority_x_y]\n"
                                 "repo.registered = True\n");
  // The four records are "sample", "b", the nameless one and "x_y", in the order of their first
  // settings. The assertion stops the test before the indexing below could run past the end.
  ASSERT_EQ(info.Publishers.size(), 4u);
  const IpsPublisherConfig& sample = info.Publishers[0];
  EXPECT_EQ(sample.PublisherName, "sample");
  // Only single quotes are taken off an item, so "d" keeps its double quotes.
  EXPECT_EQ(sample.Origins, (Texts{"a", "b", "c", "\"d\""}));
  EXPECT_TRUE(sample.Disabled);
  // A flag is set by "True" with a capital letter alone; the file says "sticky = true", which
  // leaves it false.
  EXPECT_FALSE(sample.Sticky);
  // A repeated item is left out, the items after it are kept.
  EXPECT_EQ(sample.Mirrors, (Texts{"m", "n", "o"}));
  // Both "[]" and "[ ]" give a list without items, not a list with one empty item.
  EXPECT_TRUE(sample.ApprovedCaCerts.empty());
  EXPECT_TRUE(sample.IntermediateCerts.empty());
  // A value without brackets is read as a list too, here of one item.
  EXPECT_EQ(sample.SigningCaCerts, (Texts{"bare"}));
  EXPECT_EQ(sample.Uuid, "1234");
  EXPECT_EQ(sample.Alias, "second");
  // A section without settings makes no publisher.
  EXPECT_EQ(info.Publishers[1].PublisherName, "b");
  EXPECT_EQ(info.Publishers[1].SslKey, "/key");
  // "[authority]" has no "_" and so no name after it, yet its setting still makes a record, with
  // an empty name.
  EXPECT_EQ(info.Publishers[2].PublisherName, "");
  EXPECT_TRUE(info.Publishers[2].Sticky);
  // The name is everything after the first "_", so a name may hold further ones.
  EXPECT_EQ(info.Publishers[3].PublisherName, "x_y");
  EXPECT_TRUE(info.Publishers[3].RepoRegistered);
  // Ten settings in the first section, one for "b", two in the repeated section and one in each of
  // the last two make 15. Section lines are not counted, and a setting no rule knows, such as
  // "unknown", is kept as well.
  EXPECT_EQ(info.Settings.size(), 15u);
  EXPECT_EQ(info.Settings[9].FullSetting, "[authority_sample].unknown=x");
}

TEST(IpsImageInfo, NamesVersionsAndRepository) {
  ScratchTree tree;
  const IpsImageInfo info = Read(tree,
                                 "top = level\n"
                                 "[CONFIGURATION]\nversion = 3\n"
                                 "[image]\nversion = 4\n"
                                 "[property]\npublisher-search-order = ['x', 'y', 'x']\n"
                                 "  [publisher]\n"
                                 "[publisher]\nprefix = sample\n"
                                 "[repository]\nversion = 4\ndescription = A repository\nname = Main\n"
                                 "[repository]\nname = Renamed\n"
                                 "[image]\nquery = http://host/path?a=1&b=2\n");
  EXPECT_EQ(info.ConfigurationVersion, "3");
  EXPECT_EQ(info.ImageVersion, "4");
  // Unlike the mirrors of a publisher, this list keeps repeated names: "x" appears twice. The
  // prefix from the later section is added at the end.
  EXPECT_EQ(info.PublisherNames, (Texts{"x", "y", "x", "sample"}));
  EXPECT_EQ(info.RepositoryVersion, "4");
  EXPECT_EQ(info.RepositoryDescription, "A repository");
  // The second "[repository]" section replaces only the name it gives; the version and the
  // description of the first one stay.
  EXPECT_EQ(info.RepositoryName, "Renamed");
  EXPECT_TRUE(info.Publishers.empty());
  ASSERT_EQ(info.Settings.size(), 10u);
  EXPECT_EQ(info.Settings[0].FullSetting, ".top=level");
  // Before any section there is no "]." to split at: no rule matches such a setting.
  EXPECT_EQ(info.Settings[0].Section, "top");
  EXPECT_EQ(info.Settings[0].Name, "");
  EXPECT_EQ(info.Settings[9].Name, "query");
  // The line is split at its first "=" only, so those inside the value survive.
  EXPECT_EQ(info.Settings[9].Value, "http://host/path?a=1&b=2");
}

TEST(IpsImageInfo, LongLineIsOneSetting) {
  ScratchTree tree;
  std::string origins = "[";
  for (int i = 0; i < 300; ++i) origins += "'http://mirror" + std::to_string(i) + "/', ";
  origins += "'last']";
  // Guards the test itself: the list must really be long, here about 6200 characters, or the test
  // would prove nothing about long lines.
  ASSERT_GT(origins.size(), 3000u);
  const IpsImageInfo info = Read(tree, "[authority_p]\norigins = " + origins + "\nalias = a\n");
  // Two settings mean that the long line was not broken into pieces and that the alias line after
  // it was still read as its own.
  ASSERT_EQ(info.Settings.size(), 2u);
  ASSERT_EQ(info.Publishers.size(), 1u);
  EXPECT_EQ(info.Publishers[0].Origins.size(), 301u);
  EXPECT_EQ(info.Publishers[0].Origins.back(), "last");
  EXPECT_EQ(info.Publishers[0].Alias, "a");
}

TEST(IpsImageInfo, EmptyAndMissingFiles) {
  ScratchTree tree;
  // An empty file is a valid configuration without settings; only a file that cannot be read as
  // one throws, as below.
  const IpsImageInfo empty = Read(tree, "");
  EXPECT_TRUE(empty.Settings.empty());
  EXPECT_TRUE(empty.ImageVersion.empty());

  // This makes a folder that bears the name of the file, so the path exists but is not a regular
  // file.
  tree.Folder("folder/pkg5.image");
  tree.Link("dangling", tree.At("nowhere"));
  const std::string target = tree.Write("target", "[image]\nversion = 4\n");
  tree.Link("link", target);
  EXPECT_THROW(IpsImageInfo(tree.At("folder/pkg5.image")), NoSuchObject);
  EXPECT_THROW(IpsImageInfo(tree.At("dangling")), NoSuchObject);
  EXPECT_THROW(IpsImageInfo(tree.At("missing")), NoSuchObject);
  // A link is followed, so only one whose target is missing counts as no file.
  EXPECT_EQ(IpsImageInfo(tree.At("link")).ImageVersion, "4");
}

TEST(IpsImageInfo, BracketedLists) {
  struct Case {
    const char* text;
    bool unique;
    Texts items;
  };
  // Items that are empty once spaces and quotes are gone are dropped, so "[,,'',' ']" gives
  // nothing. Only the outer quotes of an item go: the pair inside 'it''s' stays.
  const Case cases[] = {
      {"['a', 'b']", false, {"a", "b"}},
      {"[]", false, {}},
      {"[ ]", false, {}},
      {"[,,'',' ']", false, {}},
      {"a, b", false, {"a", "b"}},
      {"['a', 'b', 'a']", false, {"a", "b", "a"}},
      {"['a', 'b', 'a', 'c']", true, {"a", "b", "c"}},
      {"[\"q\", 'it''s']", false, {"\"q\"", "it''s"}},
      // Quotes do not protect a ",".
      {"['a,b']", false, {"a", "b"}},
  };
  for (const Case& c : cases) {
    // The parser adds to the list it is given, so each case needs a fresh one.
    Texts list;
    ParseBracketedList(list, UText(c.text), c.unique);
    EXPECT_EQ(list, c.items) << c.text;
  }
  Texts existing{"a"};
  // With unique set, an item is also checked against what the list held before the call: "b" is
  // added and "a" is not.
  ParseBracketedList(existing, UText("['b', 'a']"), true);
  EXPECT_EQ(existing, (Texts{"a", "b"}));
}
