// The IPS image, repository, package, dependency, publisher and setting inspectors through
// relevance text: a small image under the root in use and a small repository, written by hand
// for the cases that matter, and generated ones whose package lists are checked with jq over
// the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "data/system/tests/scratch_tree.h"
#include "relevance/types/tests/evaluation_support.h"
#include "testsupport/peer.h"

namespace {

// The text holds cases that the expected answers count on. [variant] and [Variant] differ only in
// letter case, [authority_pubA] comes twice with different keys, and sticky is spelled "True" for
// one publisher and "true" for the other. A line added or removed here changes the settings count
// of 18 in the ImageConfiguration test.
constexpr const char* kImageConfiguration =
    "[CONFIGURATION]\nversion = 3\n\n"
    "[image]\nversion = 4\n\n"
    "[property]\npublisher-search-order = ['pubA', 'pubB']\nbe-policy = default\n\n"
    "[variant]\nvariant.arch = sparc\nvariant.opensolaris.zone = global\n\n"
    "[Variant]\nvariant.debug = true\n\n"
    "[facet]\nfacet.locale.de = False\n\n"
    "[authority_pubA]\nprefix = pubA\norigins = ['http://pkg.example/pubA/', 'http://mirror.example/pubA/']\n"
    "sticky = True\nuuid = 1111\n\n"
    "[authority_pubB]\nprefix = pubB\norigins = []\nsticky = true\nalias = second\n\n"
    "[authority_pubA]\nmirrors = ['http://m.example/']\nrepo.registered = True\n";

// system/library in three versions, written newest first.
constexpr const char* kV1 = "0.5.11,5.11-0.175.1.0.0.24.2:20120919T185104Z";
// The three versions first differ in the third number of the branch, 0.175.1, 0.175.2 and 0.175.3,
// and their time stamps rise in the same order. So kV1 is the earliest and kV3 the latest.
constexpr const char* kV2 = "0.5.11,5.11-0.175.2.0.0.1.0:20130101T000000Z";
constexpr const char* kV3 = "0.5.11,5.11-0.175.3.0.0.1.0:20140101T000000Z";

// The arguments go into the JSON unescaped. `states` must be a complete JSON array such as "[0,
// 2]", and a quote in the other two would break the catalog.
std::string Entry(const std::string& signature, const std::string& version, const std::string& states) {
  return R"({"signature-sha-1": ")" + signature + R"(", "version": ")" + version + R"(", "metadata": {"states": )" +
         states + "}}";
}

// The entries of system/library stand as kV3, kV1, kV2, neither rising nor falling, so an answer
// in version order can't come from the file's order. State 2 goes with "installed" and is on kV1
// and web/browser, while state 9 goes with "renamed" and is on kV2 alone. The _SIGNATURE member
// sits beside the publishers and must not be taken for one: the image has five packages.
std::string ImageBase() {
  return R"({"_SIGNATURE": {"sha-1": "00"}, "pubA": {"system/library": [)" + Entry("s3", kV3, "[0]") + "," +
         Entry("s1", kV1, "[0, 2]") + "," + Entry("s2", kV2, "[0, 9]") + R"(], "web/browser": [)" +
         Entry("b1", "1.0", "[0, 2]") + R"(]}, "pubB": {"developer/tool": [)" +
         Entry("t1", "2.0:20200101T000000Z", "[1, 3, 4, 6, 7, 8, 10, 11, 101]") + "]}}";
}

// Of the six depend actions of kV3, four become dependencies: the one without an fmri and the one
// without a type are dropped. Where an action has two fmri values, the first counts, so
// "pkg:/second" appears in no answer. kV2 is left out on purpose, and kV1 has set actions only.
std::string ImageDependencies() {
  return std::string(R"({"pubA": {"system/library": [{"version": ")") + kV3 + R"(", "actions": [)"
         R"("depend fmri=pkg://pubA/system/core@0.5.11,5.11-0.175.1.0.0.24.2:20120919T185104Z type=require",)"
         R"("depend fmri=pkg:/library/zlib@1.2.11 type=optional",)"
         R"("depend fmri=pkg:/compress/gzip type=require",)"
         R"("depend fmri=pkg:/first fmri=pkg:/second type=Require",)"
         R"("depend type=require", "depend fmri=pkg:/untyped",)"
         R"("set name=pkg.renamed value=true", "set name=variant.arch value=sparc value=i386"]},)"
         R"({"version": ")" +
         kV1 + R"(", "actions": ["set name=pkg.renamed value=True", "set name=pkg.obsolete value=true"]}]}})";
}

// The backslashes belong to the JSON text. Once it is decoded, the action reads value="Core
// library", with the quotes holding the two words together. kV3 has a description but no summary,
// and kV2 and developer/tool are not listed, which gives two ways to have an empty summary.
std::string ImageSummaries() {
  return std::string(R"({"pubA": {"system/library": [{"version": ")") + kV1 + R"(", "actions": [)"
         R"("set name=pkg.summary value=\"Core library\"", "set name=pkg.description value=\"The core\""]},)"
         R"({"version": ")" +
         kV3 + R"(", "actions": ["set name=pkg.description value=Newest"]}]}})";
}

// Builds a catalog with one publisher and one package. The entries have no "metadata" member,
// unlike those of an image, and keep the order of `versions`, so a caller can hand them over
// unsorted.
std::string RepositoryBase(const std::string& publisher, const std::string& package,
                           const std::vector<std::string>& versions) {
  std::string entries;
  for (const std::string& version : versions) {
    // The comma goes before each entry but the first, as JSON allows none after the last. The
    // conversion to std::string is needed because the left operand is a plain character pointer.
    entries += (entries.empty() ? "" : ",") + std::string(R"({"signature-sha-1": "x", "version": ")") + version + "\"}";
  }
  return "{\"" + publisher + "\": {\"" + package + "\": [" + entries + "]}}";
}

// Each test runs with TVK_ROOT at a fresh root, empty unless the test writes an image into it.
class IpsInspectorsOnDisk : public testing::Test {
 protected:
  // The last argument makes setenv replace a TVK_ROOT that is already set, so a value from the
  // caller's environment can't lead the test to another image.
  void SetUp() override { ::setenv("TVK_ROOT", root_.Path().c_str(), 1); }
  // Without this, later tests in the same process would still be pointed at this test's root.
  void TearDown() override { ::unsetenv("TVK_ROOT"); }

  // Writes the three catalog parts and the configuration at the paths the inspectors read below
  // the root. The parts are tied together by publisher, package name and version text, so a
  // version changed in one of them must be changed in the others too.
  void WriteImage() {
    root_.Write("var/pkg/state/known/catalog.base.C", ImageBase());
    root_.Write("var/pkg/state/known/catalog.dependency.C", ImageDependencies());
    root_.Write("var/pkg/state/known/catalog.summary.C", ImageSummaries());
    root_.Write("var/pkg/pkg5.image", kImageConfiguration);
  }
  // A repository in the child "repo" of the folder it returns, as a relevance string.
  std::string WriteRepository() {
    root_.Write("r/repo/pkg5.repository",
                "[CONFIGURATION]\nversion = 4\n[publisher]\nprefix = pubA\n"
                "[repository]\nversion = 4\ndescription = Test packages\nname = Main repository\n");
    // 1.10 stands before 1.3 and would also sort before it as text. Only an order by numbers gives
    // 1.2, 1.3, 1.10.
    root_.Write("r/repo/publisher/pubA/catalog/catalog.base.C",
                RepositoryBase("pubA", "system/library", {"1.2", "1.10", "1.3"}));
    // Only 1.10 has a dependency, so asking the latest package for it also checks that 1.10 was
    // picked over 1.3.
    root_.Write("r/repo/publisher/pubA/catalog/catalog.dependency.C",
                R"({"pubA": {"system/library": [{"version": "1.10", "actions": ["depend fmri=pkg:/a type=require"]}]}})");
    root_.Write("r/repo/publisher/pubB/catalog/catalog.base.C", RepositoryBase("pubB", "web/browser", {"3.0"}));
    // An empty object is a valid dependency part that names no publisher. The packages of pubB
    // must still be listed.
    root_.Write("r/repo/publisher/pubB/catalog/catalog.dependency.C", "{}");
    // A publisher folder without a catalog adds no packages and must not spoil the answers of the
    // other two.
    root_.Folder("r/repo/publisher/pubC");
    return StringConstant(root_.At("r"));
  }

  // googletest builds a new fixture object for each test, so each one has its own tree and files
  // written by one test are not seen by the next.
  ScratchTree root_;
};

// jq's output lines as one plural answer of type `type`.
std::string AnswerOfLines(const std::string& type, const std::string& lines, bool sorted) {
  std::vector<std::string> values;
  std::istringstream in(lines);
  // getline drops the line ends, and the newline after the last line adds no empty value. The
  // output "b\na\n" gives the two values b and a.
  for (std::string line; std::getline(in, line);) values.push_back(line);
  // Sorting is left to the caller, since a single number or an order that matters should be
  // compared as it came.
  if (sorted) std::sort(values.begin(), values.end());
  std::string answer = type + ":";
  // The separator is a space before the first value and "; " from then on, so a and b give
  // "string: a; b". With no lines the answer is "string:" with nothing after it.
  const char* separator = " ";
  for (const std::string& value : values) {
    answer += separator + value;
    separator = "; ";
  }
  return answer;
}

// Brings an evaluated answer into the form that AnswerOfLines gives with sorting on, so both sides
// compare equal whatever order each one listed its values in. "string: b; a" becomes "string: a;
// b".
std::string SortedAnswer(const std::string& answer) {
  const std::size_t colon = answer.find(':');
  // The size check keeps substr from throwing: for "string:" the colon is at 6, and a start at 8
  // would lie beyond the length of 7.
  std::string lines = answer.size() > colon + 2 ? answer.substr(colon + 2) : "";
  // Turns the separators back into line ends so that AnswerOfLines can split them. A value that
  // itself contains "; " would come apart here, so this suits only names, versions and fmris.
  for (std::size_t at = 0; (at = lines.find("; ")) != std::string::npos;) lines.replace(at, 2, "\n");
  return AnswerOfLines(answer.substr(0, colon), lines, true);
}

}  // namespace

// The image object exists even over an empty root. Asking it for a single value fails with an
// error, while the plural questions find nothing and count 0.
TEST_F(IpsInspectorsOnDisk, WithoutAnImageTheImageHasNothing) {
  CheckAnswers({
      {"exists ips image", "boolean: True"},
      {"number of packages of ips image", "integer: 0"},
      {"number of installed packages \"system/library\" of ips image", "integer: 0"},
      {"configuration version of ips image", "Error: ArgumentDoesNotExist"},
      {"image version of ips image", "Error: ArgumentDoesNotExist"},
      {"number of ordered catalogs of ips image", "integer: 0"},
      {"number of settings of ips image", "integer: 0"},
      {"number of authorities of ips image", "integer: 0"},
  });
}

// Settings are asked for by section and name, and section names keep their letter case. The
// variants come from [variant] alone, so variant.debug of [Variant] is missing from their names
// although it counts as a setting.
TEST_F(IpsInspectorsOnDisk, ImageConfiguration) {
  WriteImage();
  // The 18 settings are 1 in [CONFIGURATION], 1 in [image], 2 in [property], 2 in [variant], 1 in
  // [Variant], 1 in [facet], 4 and 2 in the two [authority_pubA] sections and 4 in
  // [authority_pubB].
  CheckAnswers({
      {"configuration version of ips image", "string: 3"},
      {"image version of ips image", "string: 4"},
      {"ordered catalogs of ips image", "string: pubA; pubB"},
      {"number of settings of ips image", "integer: 18"},
      {"fullsettings of settings whose (section of it = \"property\") of ips image",
       "string: [property].publisher-search-order=['pubA', 'pubB']; [property].be-policy=default"},
      {"names of variants of ips image", "string: variant.arch; variant.opensolaris.zone"},
      {"values of variants of ips image", "string: sparc; global"},
      {"names of facets of ips image", "string: facet.locale.de"},
      {"names of properties of ips image", "string: publisher-search-order; be-policy"},
      {"sections of settings whose (name of it = \"version\") of ips image", "string: CONFIGURATION; image"},
      {"value of setting whose (section of it = \"image\") of ips image", "string: 4"},
      {"fullsetting of setting whose (section of it = \"image\") of ips image", "string: [image].version=4"},
      {"setting whose (section of it = \"image\") of ips image as string", "string: [image].version=4"},
  });
}

// Only the spelling "True" counts as true, so pubB with "sticky = true" answers False. A flag that
// is not set at all, such as disabled, also answers False rather than dropping out.
TEST_F(IpsInspectorsOnDisk, Publishers) {
  WriteImage();
  // Texts and lists behave differently from flags when they are missing. pubA has no alias and
  // adds no value, so the aliases are just "second", and the empty origins list of pubB gives no
  // values.
  CheckAnswers({
      {"names of authorities of ips image", "string: pubA; pubB"},
      {"authorities of ips image as string", "string: pubA; pubB"},
      // A section met twice is one publisher with the settings of both.
      {"origins of authorities \"pubA\" of ips image", "string: http://pkg.example/pubA/; http://mirror.example/pubA/"},
      {"mirrorses of authorities \"pubA\" of ips image", "string: http://m.example/"},
      {"repo registereds of authorities of ips image", "boolean: True; False"},
      {"uuids of authorities \"pubA\" of ips image", "string: 1111"},
      {"prefixs of authorities of ips image", "string: pubA; pubB"},
      {"aliases of authorities of ips image", "string: second"},
      {"number of origins of authorities \"pubB\" of ips image", "integer: 0"},
      {"stickies of authorities of ips image", "boolean: True; False"},
      {"disableds of authorities of ips image", "boolean: False; False"},
      {"number of authorities \"puba\" of ips image", "integer: 0"},
      {"number of signing ca certses of authorities of ips image", "integer: 0"},
  });
}

// Within a package the answers run from the oldest version to the newest, whatever the file's
// order. The ordinal is the place in that order, from 1, and the count is the same on each version
// of the package.
TEST_F(IpsInspectorsOnDisk, PackageLists) {
  WriteImage();
  // The quotes are part of the string, because the name is pasted into the expressions as a
  // relevance string literal.
  const std::string lib = "\"system/library\"";
  // "latest installed" asks for packages that are both at once, not for the newest among the
  // installed ones. Of system/library kV1 is installed but kV3 is the latest, so there is none,
  // while kV1 is both earliest and installed and gives 1.
  CheckAnswers({
      {"full names of packages of ips image",
       "string: system/library; system/library; system/library; web/browser; developer/tool"},
      {"packages of ips image as string",
       "string: system/library; system/library; system/library; web/browser; developer/tool"},
      {"fmris of packages " + lib + " of ips image",
       std::string("string: pkg://pubA/system/library@") + kV1 + "; pkg://pubA/system/library@" + kV2 +
           "; pkg://pubA/system/library@" + kV3},
      // The full name matches whole and with its letter case.
      {"number of packages \"library\" of ips image", "integer: 0"},
      {"number of packages \"System/Library\" of ips image", "integer: 0"},
      {"version ordinals of packages " + lib + " of ips image", "integer: 1; 2; 3"},
      {"version counts of packages " + lib + " of ips image", "integer: 3; 3; 3"},
      {"time stamps of earliest packages " + lib + " of ips image", "string: 20120919T185104Z"},
      {"time stamps of latest packages " + lib + " of ips image", "string: 20140101T000000Z"},
      {"full names of earliest packages of ips image", "string: system/library; web/browser; developer/tool"},
      {"fmris of installed packages of ips image",
       std::string("string: pkg://pubA/system/library@") + kV1 + "; pkg://pubA/web/browser@1.0"},
      // The installed version of system/library is neither the newest nor, below, the only one.
      {"full names of latest installed packages of ips image", "string: web/browser"},
      {"number of latest installed packages " + lib + " of ips image", "integer: 0"},
      {"full names of earliest installed packages of ips image", "string: system/library; web/browser"},
      {"number of earliest installed packages " + lib + " of ips image", "integer: 1"},
      {"number of installed packages \"web/browser\" of ips image", "integer: 1"},
  });
}

TEST_F(IpsInspectorsOnDisk, PackageTextsAndStates) {
  WriteImage();
  // The parentheses keep the phrase together when a comparison or "as string" is added behind it.
  const std::string v1 = "(earliest package \"system/library\" of ips image)";
  const std::string tool = "(package \"developer/tool\" of ips image)";
  CheckAnswers({
      {"publisher of " + v1, "string: pubA"},
      {"category of " + v1, "string: system"},
      {"name of " + v1, "string: library"},
      {"full name of " + v1, "string: system/library"},
      {"version of " + v1, "string: 0.5.11,5.11-0.175.1.0.0.24.2"},
      {"time stamp of " + v1, "string: 20120919T185104Z"},
      {"component version of " + v1 + " = \"0.5.11.0\"", "boolean: True"},
      {"build version of " + v1 + " as string", "string: 5.11"},
      {"branch version of " + v1 + " > \"0.175.1.0.0.24.1\"", "boolean: True"},
      {"version with time of " + v1 + " as string", std::string("string: ") + kV1},
      {"category of package \"web/browser\" of ips image", "string: web"},
      {"time stamp of package \"web/browser\" of ips image", "Error: ArgumentDoesNotExist"},
      {"summary of " + v1, "string: Core library"},
      // No "pkg.summary" is the empty summary, and so is a version the summary part omits.
      {"summary of latest package \"system/library\" of ips image", "string: "},
      {"summary of " + tool, "string: "},
      {"names of settings of " + v1, "string: pkg.summary; pkg.description"},
      {"fullsettings of settings of " + v1, "string: pkg.summary=Core library; pkg.description=The core"},
      {"exists sections of settings of " + v1, "boolean: False"},
      // The catalog state and the dependency part's mark are two things.
      {"renameds of packages \"system/library\" of ips image", "boolean: False; True; False"},
      {"renamed pkgs of packages \"system/library\" of ips image", "boolean: False; False; True"},
      {"obsolete pkgs of packages \"system/library\" of ips image", "boolean: True; False; False"},
      {"obsoletes of packages \"system/library\" of ips image", "boolean: False; False; False"},
  });
  // developer/tool has nine state numbers, and nine of the twelve flags are expected to be True.
  // Its list has neither the 2 of "installed" nor the 9 of "renamed", so "installed" is False
  // while "uninstalled" is True.
  const AnswerCase flags[] = {
      {"known", "False"},   {"unknown", "True"},     {"installed", "False"}, {"uninstalled", "True"},
      {"upgradable", "True"}, {"v0", "True"},        {"v1", "True"},         {"obsolete", "True"},
      {"renamed", "False"}, {"unsupported", "True"}, {"frozen", "True"},     {"alt source", "True"},
  };
  for (const AnswerCase& flag : flags) {
    // The flag's name is added to the message because all the rounds of the loop fail on the same
    // source line.
    EXPECT_EQ(Evaluate(flag.text + " of " + tool), "boolean: " + flag.answer) << flag.text;
  }
}

TEST_F(IpsInspectorsOnDisk, Dependencies) {
  WriteImage();
  // The latest version is kV3, the only one with depend actions in the dependency part.
  const std::string v3 = "(latest package \"system/library\" of ips image)";
  // Picks the one dependency written with a publisher, a version and a time stamp, so each part
  // can be asked for. The one on zlib has neither publisher nor time stamp.
  const std::string core = "(dependency whose (name of it = \"core\") of " + v3 + ")";
  // The type is kept as written but matched with its letter case, so "Require" shows among the
  // types while "require dependencies" names only core and gzip. A missing publisher is an empty
  // string, a missing time stamp an error. Each value of a set action is a variant of its own, so
  // variant.arch is listed twice, and pkg.renamed counts as one too.
  CheckAnswers({
      {"fmris of dependencies of " + v3,
       "string: pkg://pubA/system/core@0.5.11,5.11-0.175.1.0.0.24.2:20120919T185104Z; pkg:/library/zlib@1.2.11; "
       "pkg:/compress/gzip; pkg:/first"},
      {"dependencies of " + v3 + " as string",
       "string: pkg://pubA/system/core@0.5.11,5.11-0.175.1.0.0.24.2:20120919T185104Z; pkg:/library/zlib@1.2.11; "
       "pkg:/compress/gzip; pkg:/first"},
      {"types of dependencies of " + v3, "string: require; optional; require; Require"},
      {"names of require dependencies of " + v3, "string: core; gzip"},
      {"names of optional dependencies of " + v3, "string: zlib"},
      {"number of exclude dependencies of " + v3, "integer: 0"},
      {"number of incorporate dependencies of " + v3, "integer: 0"},
      {"number of parent dependencies of " + v3, "integer: 0"},
      {"publisher of " + core, "string: pubA"},
      {"category of " + core, "string: system"},
      {"full name of " + core, "string: system/core"},
      {"version of " + core, "string: 0.5.11,5.11-0.175.1.0.0.24.2"},
      {"time stamp of " + core, "string: 20120919T185104Z"},
      {"component version of " + core + " = \"0.5.11.0\"", "boolean: True"},
      {"branch version of " + core + " as string", "string: 0.175.1.0.0.24.2"},
      {"version with time of " + core + " < \"0.5.11,5.11-0.175.2\"", "boolean: True"},
      {"time stamp of dependency whose (name of it = \"zlib\") of " + v3, "Error: ArgumentDoesNotExist"},
      {"publisher of dependency whose (name of it = \"zlib\") of " + v3, "string: "},
      {"values of variants of " + v3, "string: true; sparc; i386"},
      {"names of variants of " + v3, "string: pkg.renamed; variant.arch; variant.arch"},
      // Versions the dependency part lists without depend actions, or not at all.
      {"number of dependencies of earliest package \"system/library\" of ips image", "integer: 0"},
      {"number of dependencies of package \"web/browser\" of ips image", "integer: 0"},
      {"number of variants of package \"web/browser\" of ips image", "integer: 0"},
  });
}

TEST_F(IpsInspectorsOnDisk, Repository) {
  const std::string repo = "(ips repo " + WriteRepository() + ")";
  // The ordered catalogs come from the [publisher] section and name only pubA, although the
  // packages of pubB are found as well. Earliest and latest are taken for each package apart,
  // which gives 1.2 and 3.0. A folder that is missing and one that exists but holds no repository
  // both mean that there is no such object.
  CheckAnswers({
      {"configuration version of " + repo, "string: 4"},
      {"version of " + repo, "string: 4"},
      {"name of " + repo, "string: Main repository"},
      {"description of " + repo, "string: Test packages"},
      {"ordered catalogs of " + repo, "string: pubA"},
      {"versions of packages of " + repo, "string: 1.2; 1.3; 1.10; 3.0"},
      {"versions of packages \"system/library\" of " + repo, "string: 1.2; 1.3; 1.10"},
      {"versions of earliest packages of " + repo, "string: 1.2; 3.0"},
      {"versions of latest packages \"system/library\" of " + repo, "string: 1.10"},
      {"publishers of packages of " + repo, "string: pubA; pubA; pubA; pubB"},
      {"names of dependencies of latest package \"system/library\" of " + repo, "string: a"},
      // A repository's catalog holds no states.
      {"installeds of packages \"web/browser\" of " + repo, "boolean: False"},
      {"ips repo " + StringConstant(root_.At("none")), "Error: ArgumentDoesNotExist"},
      {"exists ips repo " + StringConstant(root_.At("r/repo/publisher")), "boolean: False"},
  });
}

// One version that is no number costs only its own package its order: every package of the
// image is still counted, as jq counts the entries of the same file. The version has no place
// in the order: the latest and earliest questions answer from the versions that have one, and
// a package of such versions alone has neither.
TEST_F(IpsInspectorsOnDisk, AVersionThatIsNoNumberKeepsTheOtherPackages) {
  // Seven packages in all, four of whose versions are dotted numbers. Write returns the path of
  // the new file, which the jq command below reads. lib/bad has one version of each kind, both
  // installed, and lib/none has only "a.b".
  const std::string base = root_.Write(
      "var/pkg/state/known/catalog.base.C",
      R"({"pubA": {"system/library": [)" + Entry("s1", "1.0", "[0, 2]") + "," + Entry("s2", "1.beta", "[0]") +
          R"(], "web/browser": [)" + Entry("b1", "2.0", "[0, 2]") + "," + Entry("b2", "1.0", "[0]") +
          R"(], "lib/bad": [)" + Entry("l1", "1.x", "[0, 2]") + "," + Entry("l2", "2.0", "[0, 2]") +
          R"(], "lib/none": [)" + Entry("n1", "a.b", "[0, 2]") + "]}}");
  root_.Write("var/pkg/pkg5.image", kImageConfiguration);
  // Three steps of ".[]" go down through publisher, package and version entry. That counts only
  // packages because this catalog has no _SIGNATURE member. The newline is trimmed so that the
  // number can end the expected answer.
  const std::string count = TestPeer::TrimTrailingNewlines(
      TestPeer::Run("jq -e '[.[] | .[] | .[]] | length' " + base));
  // A version without a place in the order has ordinal 0 and is listed after the others. It is
  // left out of the version count as well: lib/bad answers 1 for both of its versions, not 2.
  CheckAnswers({
      {"number of packages of ips image", "integer: " + count},
      {"versions of latest packages \"web/browser\" of ips image", "string: 2.0"},
      {"versions of earliest packages \"system/library\" of ips image", "string: 1.0"},
      {"versions of latest packages \"system/library\" of ips image", "string: 1.0"},
      {"versions of latest packages \"lib/bad\" of ips image", "string: 2.0"},
      {"versions of earliest packages \"lib/bad\" of ips image", "string: 2.0"},
      {"versions of latest installed packages \"lib/bad\" of ips image", "string: 2.0"},
      {"versions of packages \"lib/bad\" of ips image", "string: 2.0; 1.x"},
      {"version ordinals of packages \"lib/bad\" of ips image", "integer: 1; 0"},
      {"version counts of packages \"lib/bad\" of ips image", "integer: 1; 1"},
      {"number of latest packages \"lib/none\" of ips image", "integer: 0"},
      {"number of earliest packages \"lib/none\" of ips image", "integer: 0"},
  });
}

// Compares answers over a larger image with those jq takes from the same catalog, so the expected
// values don't rest on the inspectors' own parsing.
TEST_F(IpsInspectorsOnDisk, GeneratedImageAgreesWithJq) {
  // Without jq the test fails instead of being skipped.
  ASSERT_TRUE(TestPeer::Available("jq"));
  int status = 0;
  // The seed is fixed, so a failure can be repeated with the same arguments.
  TestPeer::Run(std::string("python3 ") + TVK_TEST_DATA_DIR + "/make_ips_image.py " + root_.At("var/pkg") +
                    " --publishers 2 --packages 25 --versions 4 --seed 9",
                &status);
  // Ends the test here if the generator failed, since the comparisons below would have no proper
  // catalog to read.
  ASSERT_EQ(status, 0);
  const std::string base = root_.At("var/pkg/state/known/catalog.base.C");
  // The shared start of the jq filters: it gives one version entry at a time, with the package
  // name bound to $n, and skips _SIGNATURE, which holds no packages.
  const std::string versions = "to_entries[] | select(.key != \"_SIGNATURE\") | .value | to_entries[] | .key as $n | .value[]";
  // Both sides are sorted because the inspector lists versions in their order and jq lists them as
  // the file does.
  EXPECT_EQ(SortedAnswer(Evaluate("full names of packages of ips image")),
            AnswerOfLines("string", TestPeer::Run("jq -r '" + versions + " | $n' " + base), true));
  EXPECT_EQ(Evaluate("number of packages of ips image"),
            AnswerOfLines("integer", TestPeer::Run("jq '[" + versions + "] | length' " + base), false));
  // index(2) gives the position of the 2 in the states, or null if there is none. Position 0 still
  // passes select, since jq takes only null and false as untrue. The split drops the time stamp,
  // as "version of it" does.
  EXPECT_EQ(SortedAnswer(Evaluate("(full name of it & \"@\" & version of it) of installed packages of ips image")),
            AnswerOfLines("string",
                          TestPeer::Run("jq -r '" + versions +
                                        " | select(.metadata.states | index(2)) | $n + \"@\" + (.version | split(\":\")[0])' " +
                                        base),
                          true));
  // Each package has a latest version, so the distinct names of the latest packages must be all
  // the distinct names in the catalog. "unique values" also folds a name that two publishers
  // share.
  EXPECT_EQ(SortedAnswer(Evaluate("unique values of full names of latest packages of ips image")),
            AnswerOfLines("string with multiplicity",
                          TestPeer::Run("jq -r '[" + versions + " | $n] | unique[]' " + base), true));
}

TEST_F(IpsInspectorsOnDisk, GeneratedRepositoryAgreesWithJq) {
  ASSERT_TRUE(TestPeer::Available("jq"));
  int status = 0;
  const std::string root = root_.At("generated");
  TestPeer::Run(std::string("python3 ") + TVK_TEST_DATA_DIR + "/make_ips_image.py " + root +
                    " --repository --publishers 3 --packages 10 --versions 3 --seed 4",
                &status);
  ASSERT_EQ(status, 0);
  const std::string repo = "ips repo " + StringConstant(root);
  // The filter builds the whole fmri, time stamp included. The path stays outside the quotes so
  // that the shell expands the "*", and jq runs the filter over the catalog of each publisher in
  // turn.
  const std::string jq = TestPeer::Run(
      "jq -r 'to_entries[] | select(.key != \"_SIGNATURE\") | .key as $p | .value | to_entries[] | .key as $n | "
      ".value[] | \"pkg://\" + $p + \"/\" + $n + \"@\" + .version' " +
      root + "/publisher/*/catalog/catalog.base.C");
  EXPECT_EQ(SortedAnswer(Evaluate("fmris of packages of " + repo)), AnswerOfLines("string", jq, true));
  // 3 publishers with 10 packages each make 30, as each package has one earliest and one latest
  // version.
  EXPECT_EQ(Evaluate("number of earliest packages of " + repo), "integer: 30");
  EXPECT_EQ(Evaluate("number of latest packages of " + repo), "integer: 30");
  EXPECT_EQ(Evaluate("ordered catalogs of " + repo), "string: solaris");
}
