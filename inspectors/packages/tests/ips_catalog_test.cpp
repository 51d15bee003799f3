// The IPS catalog readers over part files in scratch folders: a generated image compared
// with jq over the same files, and small documents for the forms that fail the load, the
// index's counts, ordinals and state flags, and what the dependency and summary parts
// attach to the records.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "data/system/tests/scratch_tree.h"
#include "inspectors/packages/ips_catalog.h"
#include "inspectors/packages/ips_catalog_parts.h"
#include "platform/files/file_error.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_interruption.h"
#include "relevance/engine/no_such_object.h"
#include "testsupport/peer.h"

namespace {

using Kind = IpsCatalogFolderKind;

// File names appended to a folder's path. The catalog's constructor needs the base part; the other
// two are first read by EnsureDependencyPart and EnsureSummaryPart.
constexpr const char* kBase = "catalog.base.C";
constexpr const char* kDependency = "catalog.dependency.C";
constexpr const char* kSummary = "catalog.summary.C";

// Lets two listings be compared whatever order their programs print in. Repeated lines are kept,
// so a record listed twice on one side still shows, and a final line break makes no difference.
std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Writes the numbers as jq's join(",") does, with the empty text for an empty list, so that the
// lines can be compared as text.
std::string Joined(const std::vector<std::int64_t>& numbers) {
  std::string text;
  for (std::int64_t n : numbers) text += (text.empty() ? "" : ",") + std::to_string(n);
  return text;
}

// Folders of a scratch tree, each with the part files a test writes into it.
class CatalogFolders : public testing::Test {
 protected:
  // The path ends in "/" because part names are appended to it directly. No file is written, so a
  // folder without a part file can be made to test a failed read.
  IpsPublisherCatalogFolder Folder(const std::string& name, Kind kind = Kind::KnownState) {
    tree_.Folder(name);
    return {kind, tree_.At(name) + "/"};
  }
  // Writing a part again replaces it; the loops over documents and the retry test depend on that.
  void Write(const std::string& folder, const char* part, const std::string& json) {
    tree_.Write(folder + "/" + part, json);
  }
  // One folder "a" of the known state holding `base`.
  IpsCatalog Load(const std::string& base, Kind kind = Kind::KnownState) {
    // The same kind goes to the folder and to the catalog; with two different kinds the folder
    // would be left out and the catalog would be empty.
    const IpsPublisherCatalogFolder folder = Folder("a", kind);
    Write("a", kBase, base);
    // Built directly in the caller's variable, without a copy or move. That matters because
    // records hold the address of their catalog.
    return IpsCatalog({folder}, kind);
  }

  // Lives as long as the test body, so the files are still there when a catalog reads a further
  // part long after its construction.
  ScratchTree tree_;
};

// An entry of a base part.
std::string Entry(const std::string& version, const std::string& states = "[]") {
  // Both arguments go into the JSON as they are: the version must need no escaping, and the states
  // are the text of an array, such as "[2, 5]".
  return R"({"signature-sha-1": "ab", "version": ")" + version + R"(", "metadata": {"states": )" + states + "}}";
}

// Keeps the order of the records, which is what its callers check.
std::vector<std::string> VersionsOf(const std::vector<IpsCatalogRecordPtr>& records) {
  std::vector<std::string> versions;
  for (const IpsCatalogRecordPtr& r : records) versions.push_back(r->Version);
  return versions;
}

}  // namespace

// Compares the catalog with independent readers of the same files, in four rounds: versions with
// states and counts, ordinals, dependencies, and summaries. The first and the last two are
// compared as sorted lines, the ordinals in their exact order.
TEST_F(CatalogFolders, GeneratedImageAgreesWithJq) {
  ASSERT_TRUE(TestPeer::Available("jq"));
  const std::string root = tree_.At("image");
  int status = 0;
  TestPeer::Run(std::string("python3 ") + TVK_TEST_DATA_DIR + "/make_ips_image.py " + root +
                    " --publishers 3 --packages 40 --versions 7 --seed 5",
                &status);
  // Without a complete image the later comparisons would say nothing, so the test stops here.
  ASSERT_EQ(status, 0);
  const std::string known = root + "/state/known/";
  IpsCatalog catalog({{Kind::KnownState, known}}, Kind::KnownState);
  ASSERT_TRUE(catalog.Loaded());
  // 3 publishers with 40 packages of 7 versions each make 840 records.
  ASSERT_EQ(catalog.Records().size(), 3u * 40 * 7);

  // Every version with its states, and its count and place: jq lists the versions of each
  // package, Python orders them by their numbers.
  std::string ours;
  for (const auto& [publisher, packages] : catalog.Publishers()) {
    for (const auto& [name, versions] : packages.Packages) {
      for (const IpsCatalogRecordPtr& r : versions) {
        // The columns match the jq row below: publisher, package, version, states, count. A change
        // to one side needs the same change to the other.
        ours += publisher + "\t" + name + "\t" + r->Version + "\t" + Joined(r->States) + "\t" +
                std::to_string(r->VersionCount) + "\n";
        EXPECT_EQ(r->Fmri.Text(), "pkg://" + publisher + "/" + name + "@" + r->Version);
        // Compares addresses, not contents: the lookup must lead to the same record that the
        // package list holds, or a part attached through one would be missing in the other.
        EXPECT_EQ(catalog.FindRecord(r->Fmri.Text()), r.Get());
        const bool installed = std::count(r->States.begin(), r->States.end(), 2) > 0;
        EXPECT_EQ(r->Installed, installed);
      }
    }
  }
  // The signature members stand beside the publishers and beside the packages, so they are
  // filtered at both levels. The count is the length of a package's array, which equals
  // VersionCount only while every generated version can be compared.
  const std::string jq = TestPeer::Run(
      "jq -r 'to_entries[] | select(.key != \"_SIGNATURE\") | .key as $p | .value | to_entries[] | "
      "select(.key != \"_SIGNATURE\") | .key as $n | .value | length as $c | .[] | "
      "[$p, $n, .version, (.metadata.states | map(tostring) | join(\",\")), ($c | tostring)] | @tsv' " +
      known + kBase);
  // jq lists versions in file order and the catalog in version order, hence the sorting.
  EXPECT_EQ(SortedLines(ours), SortedLines(jq));

  // Left unsorted, unlike the other listings, so that the order of Records() is tested as well:
  // publisher, then package, then version.
  std::string ordinals;
  for (const IpsCatalogRecordPtr& r : catalog.Records()) {
    ordinals += r->Fmri.Text() + " " + std::to_string(r->VersionOrdinal) + "\n";
  }
  // The key turns "1.2,5.11-3:T" into [[1, 2], [5, 11], [3], "T"], so numbers are ordered as
  // numbers and the timestamp as text. It needs all four parts in each version. Python puts [1]
  // before [1, 0], while CompareDottedNumbers finds them equal, so versions that differ just in
  // trailing zeros would not suit this check. The script stands in single quotes on the command
  // line and must not contain any itself.
  const std::string python = TestPeer::Run(
      "python3 -c '\n"
      "import json, re, sys\n"
      "def key(v):\n"
      "    return [[int(n) for n in p.split(\".\")] for p in re.split(\"[,:-]\", v)[:3]] + [v.split(\":\")[1]]\n"
      "base = json.load(open(sys.argv[1]))\n"
      "for p in sorted(k for k in base if k != \"_SIGNATURE\"):\n"
      "    for n in sorted(base[p]):\n"
      "        for i, v in enumerate(sorted((e[\"version\"] for e in base[p][n]), key=key)):\n"
      "            print(\"pkg://%s/%s@%s %d\" % (p, n, v, i + 1))\n"
      "' " + known + kBase);
  EXPECT_EQ(ordinals, python);

  // The dependency part: depend actions, the obsolete and renamed marks, two settings per
  // variant action.
  catalog.EnsureDependencyPart();
  std::string dependencies;
  for (const IpsCatalogRecordPtr& r : catalog.Records()) {
    // Has to be an ASSERT, as the next statement dereferences the part.
    ASSERT_TRUE(r->DependencyPart);
    const IpsDependencyCatalogEntry& d = *r->DependencyPart;
    // The two marks give "--", "o-", "-r" or "or", the form that the jq filter builds from the
    // exact action texts.
    dependencies += r->Version + "\t" + std::to_string(d.Dependencies.size()) + "\t" + (d.Obsolete ? "o" : "-") +
                    (d.Renamed ? "r" : "-") + "\t" + std::to_string(d.Settings.size()) + "\n";
  }
  // A set action gives one setting per value. The "+ 1" stands for the second value of a variant
  // action, so the sum is right only if each entry has exactly one such action. `.value[][]` does
  // not skip a signature inside a publisher, so the generated part must not have one there.
  const std::string jqDependencies = TestPeer::Run(
      "jq -r 'to_entries[] | select(.key != \"_SIGNATURE\") | .value[][] | [.version, "
      "([.actions[] | select(startswith(\"depend \"))] | length | tostring), "
      "((if any(.actions[]; . == \"set name=pkg.obsolete value=true\") then \"o\" else \"-\" end) + "
      "(if any(.actions[]; . == \"set name=pkg.renamed value=true\") then \"r\" else \"-\" end)), "
      "([.actions[] | select(startswith(\"set \"))] | length + 1 | tostring)] | @tsv' " +
      known + kDependency);
  EXPECT_EQ(SortedLines(dependencies), SortedLines(jqDependencies));

  catalog.EnsureSummaryPart();
  std::string summaries;
  for (const IpsCatalogRecordPtr& r : catalog.Records()) {
    ASSERT_TRUE(r->SummaryPart);
    summaries += r->Version + "\t" + r->SummaryPart->Summary + "\t" + r->SummaryPart->Description + "\n";
  }
  // Takes the summary from the first action and the description from the second, so it depends on
  // the order in which the image writes them, and on a quoted summary and an unquoted description.
  const std::string jqSummaries = TestPeer::Run(
      "jq -r 'to_entries[] | select(.key != \"_SIGNATURE\") | .value[][] | [.version, "
      "(.actions[0] | capture(\"value=\\\"(?<s>.*)\\\"\").s), (.actions[1] | ltrimstr(\"set name=pkg.description "
      "value=\"))] | @tsv' " +
      known + kSummary);
  EXPECT_EQ(SortedLines(summaries), SortedLines(jqSummaries));
}

// Sets an empty catalog apart from a failed one: having nothing to read is a successful load.
TEST_F(CatalogFolders, DocumentsThatLoad) {
  // Only signatures: a loaded, empty catalog.
  IpsCatalog onlySignature = Load(R"({"_SIGNATURE": {"sha-1": "00"}})");
  EXPECT_TRUE(onlySignature.Loaded());
  EXPECT_TRUE(onlySignature.Publishers().empty());

  // No folder of the kind, or none at all.
  const IpsPublisherCatalogFolder publisherFolder = Folder("p", Kind::Publisher);
  // The folder has no base part yet, and reading it would raise FileNotFoundError. Getting through
  // shows that a folder of another kind is not opened.
  IpsCatalog noneOfKind({publisherFolder}, Kind::KnownState);
  EXPECT_TRUE(noneOfKind.Loaded());
  EXPECT_TRUE(noneOfKind.Records().empty());
  EXPECT_TRUE(IpsCatalog({}, Kind::Publisher).Records().empty());

  // Kind 1 reads no metadata; other members are ignored; a publisher's own signature is skipped.
  Write("p", kBase,
        R"({"pub": {"_SIGNATURE": {"sha-1": "1"}, "web/server": [{"signature-sha-1": "s", "version": "1.0", "x": 1}]}})");
  IpsCatalog publisherCatalog({publisherFolder}, Kind::Publisher);
  ASSERT_EQ(publisherCatalog.Records().size(), 1u);
  const IpsCatalogRecord& r = *publisherCatalog.Records()[0];
  EXPECT_EQ(r.SignatureSha1, "s");
  // Without metadata there are no states, and so no flag is set either.
  EXPECT_TRUE(r.States.empty());
  EXPECT_FALSE(r.Known);
  EXPECT_EQ(r.Fmri.Text(), "pkg://pub/web/server@1.0");
  // The record points back to the catalog variable itself, so a catalog must stay where it is
  // while its records are in use.
  EXPECT_EQ(r.Catalog, &publisherCatalog);
}

// Every document here is well-formed JSON of the wrong shape, and the constructor answers with
// NoSuchObject. The rows go from the root inward: root, signatures, publisher, package, entry,
// then metadata and states. A state has to be a whole number, so both 2.5 and "2" fail.
TEST_F(CatalogFolders, DocumentsThatFailTheLoad) {
  const std::string cases[] = {
      "null",
      R"(["not an object"])",
      R"({"_SIGNATURE": {"sha-1": 17}})",
      R"({"_SIGNATURE": "no object"})",
      R"({"pub": {"_SIGNATURE": {"md5": "x"}}})",
      R"({"pub": ["no object"]})",
      R"({"pub": {"pkg": {"no": "array"}}})",
      R"({"pub": {"pkg": ["no object"]}})",
      R"({"pub": {"pkg": [{"version": "1.0", "metadata": {"states": []}}]}})",
      R"({"pub": {"pkg": [{"signature-sha-1": "s", "metadata": {"states": []}}]}})",
      R"({"pub": {"pkg": [{"signature-sha-1": 1, "version": "1.0", "metadata": {"states": []}}]}})",
      R"({"pub": {"pkg": [{"signature-sha-1": "s", "version": "1.0"}]}})",
      R"({"pub": {"pkg": [{"signature-sha-1": "s", "version": "1.0", "metadata": []}]}})",
      R"({"pub": {"pkg": [{"signature-sha-1": "s", "version": "1.0", "metadata": {}}]}})",
      R"({"pub": {"pkg": [{"signature-sha-1": "s", "version": "1.0", "metadata": {"states": [2.5]}}]}})",
      R"({"pub": {"pkg": [{"signature-sha-1": "s", "version": "1.0", "metadata": {"states": ["2"]}}]}})",
  };
  const IpsPublisherCatalogFolder folder = Folder("a");
  // One folder serves all rows; each write replaces the document of the row before.
  for (const std::string& json : cases) {
    Write("a", kBase, json);
    EXPECT_THROW(IpsCatalog({folder}, Kind::KnownState), NoSuchObject) << json;
  }
  // Without metadata, a publisher's catalog loads.
  Write("a", kBase, R"({"pub": {"pkg": [{"signature-sha-1": "s", "version": "1.0"}]}})");
  // The same entry fails above as a known state, where metadata is required. Here the same path is
  // passed under the other kind.
  EXPECT_EQ(IpsCatalog({{Kind::Publisher, folder.path}}, Kind::Publisher).Records().size(), 1u);
}

// Failures to read or parse the base part keep their own exception types, and only a wrong shape
// becomes NoSuchObject. The dependency and summary parts differ: there a missing file is
// NoSuchObject too.
TEST_F(CatalogFolders, FileFailuresPassThrough) {
  const IpsPublisherCatalogFolder empty = Folder("empty");
  EXPECT_THROW(IpsCatalog({empty}, Kind::KnownState), FileNotFoundError);
  const IpsPublisherCatalogFolder broken = Folder("broken");
  Write("broken", kBase, R"({"pub": )");
  // EXPECT_THROW can't express "any exception but this one", so the handlers do. The one for
  // NoSuchObject must come first, since the general one would accept it if it is also a
  // std::exception.
  try {
    IpsCatalog({broken}, Kind::KnownState);
    ADD_FAILURE() << "malformed JSON loaded";
  } catch (const NoSuchObject&) {
    ADD_FAILURE() << "malformed JSON became NoSuchObject";
  } catch (const std::exception&) {
  }
  // A null document stops the reading: the folder after it, without a file, is not read.
  const IpsPublisherCatalogFolder null = Folder("null");
  Write("null", kBase, "null");
  EXPECT_THROW(IpsCatalog({null, empty}, Kind::KnownState), NoSuchObject);
  // In the reverse order the missing file is met first, so its error is the one that comes out.
  // Folders are read in the order given.
  EXPECT_THROW(IpsCatalog({empty, null}, Kind::KnownState), FileNotFoundError);
}

// A publisher found again is replaced as a whole, not merged package by package: packages a and b
// of "pub" are gone, while "other", which only the first folder has, stays.
TEST_F(CatalogFolders, LaterFolderReplacesPublisher) {
  const IpsPublisherCatalogFolder first = Folder("first");
  const IpsPublisherCatalogFolder second = Folder("second");
  Write("first", kBase, R"({"pub": {"a": [)" + Entry("1.0") + "], \"b\": [" + Entry("1.0") + "]}, \"other\": {\"c\": [" +
                            Entry("1.0") + "]}}");
  Write("second", kBase, R"({"pub": {"z": [)" + Entry("2.0") + "]}}");
  IpsCatalog catalog({first, second}, Kind::KnownState);
  ASSERT_EQ(catalog.Publishers().size(), 2u);
  const IpsPublisherPackages& pub = catalog.Publishers().at("pub");
  ASSERT_EQ(pub.Packages.size(), 1u);
  EXPECT_EQ(pub.Packages.begin()->first, "z");
  EXPECT_EQ(pub.PublisherName, "pub");
  EXPECT_EQ(catalog.Records().size(), 2u);
  // The lookup by FMRI has to forget the replaced records as well.
  EXPECT_EQ(catalog.FindRecord("pkg://pub/a@1.0"), nullptr);
}

TEST_F(CatalogFolders, IndexCountsOrdinalsAndOrder) {
  // Publisher b is written before a, and the versions of a/pkg as 2.0, 1.0, 3.0, so no expected
  // order below can come from the file order by chance.
  IpsCatalog catalog = Load(R"({"b": {"pkg": [)" + Entry("2.0") + "]}, \"a\": {\"pkg\": [" + Entry("2.0") + "," +
                            Entry("1.0") + "," + Entry("3.0") + "], \"one\": [" + Entry("1.0") + "]}}");
  const auto& a = catalog.Publishers().at("a").Packages.at("pkg");
  EXPECT_EQ(VersionsOf(a), (std::vector<std::string>{"1.0", "2.0", "3.0"}));
  // Ordinals start at 1, which leaves 0 free for versions without a place in the order. The count
  // is that of the whole package, the same on each of its records.
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i]->VersionOrdinal, static_cast<std::int32_t>(i + 1));
    EXPECT_EQ(a[i]->VersionCount, 3);
  }
  // File order 2, 1, 3 holds the ordinals 2, 1, 3.
  EXPECT_EQ(catalog.FindRecord("pkg://a/pkg@2.0")->VersionOrdinal, 2);
  EXPECT_EQ(catalog.FindRecord("pkg://a/pkg@1.0")->VersionOrdinal, 1);
  EXPECT_EQ(catalog.FindRecord("pkg://a/pkg@3.0")->VersionOrdinal, 3);
  const IpsCatalogRecord& one = *catalog.FindRecord("pkg://a/one@1.0");
  EXPECT_EQ(one.VersionCount, 1);
  EXPECT_EQ(one.VersionOrdinal, 1);
  // The same name under another publisher is a group of its own.
  const IpsCatalogRecord& b = *catalog.FindRecord("pkg://b/pkg@2.0");
  EXPECT_EQ(b.VersionCount, 1);
  EXPECT_EQ(b.VersionOrdinal, 1);
  // Publisher a first, package by package in name order.
  EXPECT_EQ(VersionsOf(catalog.Records()), (std::vector<std::string>{"1.0", "1.0", "2.0", "3.0", "2.0"}));
  EXPECT_EQ(VersionsOf(catalog.Publishers().at("a").Records), (std::vector<std::string>{"1.0", "1.0", "2.0", "3.0"}));
}

// The two entries of 1.0 stand around 0.9 in the file. Sorting moves 0.9 to the front and must
// leave "first" before "second", which takes a stable sort.
TEST_F(CatalogFolders, EqualVersionsKeepFileOrder) {
  IpsCatalog catalog = Load(R"({"p": {"pkg": [{"signature-sha-1": "first", "version": "1.0", "metadata": {"states": [2]}},)"
                            R"({"signature-sha-1": "x", "version": "0.9", "metadata": {"states": []}},)"
                            R"({"signature-sha-1": "second", "version": "1.0", "metadata": {"states": [3]}}]}})");
  const auto& versions = catalog.Publishers().at("p").Packages.at("pkg");
  ASSERT_EQ(versions.size(), 3u);
  EXPECT_EQ(versions[1]->SignatureSha1, "first");
  EXPECT_EQ(versions[2]->SignatureSha1, "second");
  // Both entries have the same FMRI text, so the lookup can hold just one, and the later entry
  // wins. The list of records still has both.
  EXPECT_EQ(catalog.FindRecord("pkg://p/pkg@1.0")->SignatureSha1, "second");
  EXPECT_EQ(catalog.Records().size(), 3u);
}

// A version with a piece that is no number has no place in its package's order: it comes
// after the versions that have one, in file order, with ordinal 0 and counted by none, and the
// other packages are untouched.
TEST_F(CatalogFolders, VersionsThatDoNotCompareFollowTheOthers) {
  // "1.x" fails in its component and "0.5,5.11-beta" in its branch. CompareDottedNumbers raises
  // NoSuchObject when it reaches such a piece, so these versions can't take part in the sort.
  IpsCatalog catalog = Load(R"({"p": {"pkg": [)" + Entry("2.0") + "," + Entry("1.x") + "," + Entry("1.0") + "," +
                            Entry("0.5,5.11-beta") + "," + Entry("0.9") + R"(], "other": [)" + Entry("1.10") + "," +
                            Entry("1.9") + "]}}");
  const auto& pkg = catalog.Publishers().at("p").Packages.at("pkg");
  EXPECT_EQ(VersionsOf(pkg), (std::vector<std::string>{"0.9", "1.0", "2.0", "1.x", "0.5,5.11-beta"}));
  // Matches the order checked above: three places for the versions that compare, then 0 for the
  // two that do not.
  const std::vector<std::int32_t> ordinals = {1, 2, 3, 0, 0};
  for (std::size_t i = 0; i < pkg.size(); ++i) {
    EXPECT_EQ(pkg[i]->VersionOrdinal, ordinals[i]) << pkg[i]->Version;
    // 3 and not 5, on the records without a place too: the count covers only versions that have an
    // ordinal.
    EXPECT_EQ(pkg[i]->VersionCount, 3) << pkg[i]->Version;
  }
  // Compared as text, "1.10" would come before "1.9"; compared as numbers, 10 follows 9.
  EXPECT_EQ(VersionsOf(catalog.Publishers().at("p").Packages.at("other")), (std::vector<std::string>{"1.9", "1.10"}));
  // All 5 versions of pkg and 2 of other: having no ordinal does not remove a record.
  EXPECT_EQ(catalog.Records().size(), 7u);
  EXPECT_EQ(catalog.FindRecord("pkg://p/pkg@1.x")->VersionOrdinal, 0);
  EXPECT_EQ(catalog.FindRecord("pkg://p/other@1.10")->VersionOrdinal, 2);
}

// Pairs the number lists with the flags they set: a number without a flag, a repeated number, nine
// different flags at once, and an empty list.
TEST_F(CatalogFolders, StateFlags) {
  IpsCatalog catalog = Load(R"({"p": {"a": [)" + Entry("1", "[2, 5]") + "], \"b\": [" + Entry("1", "[101, 0, 0]") +
                            "], \"c\": [" + Entry("1", "[1, 3, 4, 6, 7, 8, 9, 10, 11]") + "], \"d\": [" +
                            Entry("1", "[]") + "]}}");
  const IpsCatalogRecord& a = *catalog.FindRecord("pkg://p/a@1");
  EXPECT_TRUE(a.Installed);
  // The list keeps each number as read, including 5, which sets no flag.
  EXPECT_EQ(a.States, (std::vector<std::int64_t>{2, 5}));
  // Pointers to members let one loop count the flags of any record. A new flag must be added here,
  // or setFlags will not notice when it is set by mistake.
  const bool IpsCatalogRecord::*flags[] = {&IpsCatalogRecord::Known,     &IpsCatalogRecord::Unknown,
                                           &IpsCatalogRecord::Installed, &IpsCatalogRecord::Uninstalled,
                                           &IpsCatalogRecord::Upgradable, &IpsCatalogRecord::StateV0,
                                           &IpsCatalogRecord::StateV1,   &IpsCatalogRecord::Obsolete,
                                           &IpsCatalogRecord::Renamed,   &IpsCatalogRecord::Unsupported,
                                           &IpsCatalogRecord::Frozen,    &IpsCatalogRecord::AltSource};
  auto setFlags = [&](const IpsCatalogRecord& r) {
    int count = 0;
    for (auto flag : flags) count += r.*flag ? 1 : 0;
    return count;
  };
  // Installed was checked above, so a total of one proves that no other flag is set.
  EXPECT_EQ(setFlags(a), 1);
  const IpsCatalogRecord& b = *catalog.FindRecord("pkg://p/b@1");
  EXPECT_TRUE(b.AltSource && b.Known);
  // The repeated 0 sets its flag once more without effect: three numbers, two flags.
  EXPECT_EQ(setFlags(b), 2);
  EXPECT_EQ(setFlags(*catalog.FindRecord("pkg://p/c@1")), 9);
  EXPECT_FALSE(catalog.FindRecord("pkg://p/c@1")->Known);
  EXPECT_EQ(setFlags(*catalog.FindRecord("pkg://p/d@1")), 0);
}

namespace {

// An interrupter that stops the evaluation at its first check.
class StoppingHost : public InspectorContext, public InspectorInterrupter {
 public:
  // Refuses from the start, so the test needs neither a time limit nor a large document.
  bool MayContinue() override { return false; }
  // Throws, so a loader that asks for more time does not get it either.
  void RestartTiming() override { throw InspectorInterruption(); }
};

}  // namespace

TEST_F(CatalogFolders, InterruptionStopsTheLoad) {
  const IpsPublisherCatalogFolder folder = Folder("a");
  // The document is a good one, so the interruption is the only thing that can stop this load.
  Write("a", kBase, R"({"p": {"a": [)" + Entry("1") + "]}}");
  // Declared before the scope, so it is destroyed after it and the scope never refers to a dead
  // host.
  StoppingHost host;
  InspectorContextScope scope(&host);
  // The interruption must come through with its own type; turned into NoSuchObject, it would look
  // like a missing value and the evaluation would carry on.
  EXPECT_THROW(IpsCatalog({folder}, Kind::KnownState), InspectorInterruption);
}

// Follows one catalog through failed reads to a good one. A failure must leave nothing behind that
// blocks or spoils the next attempt, while a success is final.
TEST_F(CatalogFolders, PartsLoadAndRetry) {
  const IpsPublisherCatalogFolder folder = Folder("a");
  Write("a", kBase, R"({"p": {"a": [)" + Entry("1") + "]}}");
  // No dependency part exists yet, and construction succeeds all the same, as it reads only the
  // base part.
  IpsCatalog catalog({folder}, Kind::KnownState);
  // Missing, then malformed, then good: each failure is NoSuchObject and the next call reads again.
  EXPECT_THROW(catalog.EnsureDependencyPart(), NoSuchObject);
  // Well-formed JSON, but an action has to be a string, so the 7 makes the part fail.
  Write("a", kDependency, R"({"p": {"a": [{"version": "1", "actions": [7]}]}})");
  EXPECT_THROW(catalog.EnsureDependencyPart(), NoSuchObject);
  Write("a", kDependency, R"({"p": {"a": [{"version": "1", "actions": ["depend fmri=pkg:/b type=require"]}]}})");
  const IpsDependencyCatalog& part = catalog.EnsureDependencyPart();
  EXPECT_TRUE(part.Loaded());
  // The same address shows that the second call returns the stored part and does not build a new
  // one, so references from earlier calls stay good.
  EXPECT_EQ(&catalog.EnsureDependencyPart(), &part);
  // Loading the part also attaches its entries to the records that already exist.
  ASSERT_TRUE(catalog.FindRecord("pkg://p/a@1")->DependencyPart);
  EXPECT_EQ(catalog.FindRecord("pkg://p/a@1")->DependencyPart->Dependencies.size(), 1u);
  // Read once: a later change of the file is not seen.
  Write("a", kDependency, "null");
  // A null document fails a part that is read, so this call would throw if it opened the file
  // again.
  EXPECT_EQ(&catalog.EnsureDependencyPart(), &part);
}

// Pairs a document in the first folder with one in the second. One bad document on either side
// fails the whole part, even if the other side is good.
TEST_F(CatalogFolders, PartDocuments) {
  const IpsPublisherCatalogFolder first = Folder("a");
  const IpsPublisherCatalogFolder second = Folder("b");
  // The base part has to exist for the constructor to succeed, but it may be empty: the shape of a
  // summary part is checked without any record to attach it to.
  Write("a", kBase, "{}");
  Write("b", kBase, "{}");
  struct Case {
    std::string first;
    std::string second;
    bool loads;
  };
  // The smallest entry that loads: version and actions are both required, and the list of actions
  // may be empty.
  const std::string good = R"({"p": {"x": [{"version": "1", "actions": []}]}})";
  const Case cases[] = {
      {R"({"_SIGNATURE": {"sha-1": "s"}})", good, true},
      {R"({"p": {"_SIGNATURE": {"sha-1": "s"}, "y": [{"version": "2", "actions": [], "extra": {}}]}})", good, true},
      {"null", good, false},
      {good, "null", false},
      {R"({"p": {"_SIGNATURE": {"sha-1": 1}}})", good, false},
      {R"({"p": {"y": ["no object"]}})", good, false},
      {R"({"p": {"y": [{"actions": []}]}})", good, false},
      {R"({"p": {"y": [{"version": "1"}]}})", good, false},
      {R"({"p": {"y": [{"version": 1, "actions": []}]}})", good, false},
      {R"({"p": {"y": [{"version": "1", "actions": "set"}]}})", good, false},
      {R"({"p": {"y": {"version": "1"}}})", good, false},
      {R"({"p": []})", good, false},
  };
  for (const Case& c : cases) {
    Write("a", kSummary, c.first);
    Write("b", kSummary, c.second);
    // A new catalog for each row, because one that has loaded its summary part would not read the
    // next row's files.
    IpsCatalog catalog({first, second}, Kind::KnownState);
    if (!c.loads) {
      EXPECT_THROW(catalog.EnsureSummaryPart(), NoSuchObject) << c.first << " " << c.second;
      continue;
    }
    // The publisher of the second folder replaces that of the first.
    const IpsCatalogPartPackages& packages = catalog.EnsureSummaryPart().Packages();
    ASSERT_EQ(packages.size(), 1u) << c.first;
    // In the second row the first folder has package y under the same publisher. A size of 1 shows
    // that y was replaced and not merged with x.
    ASSERT_EQ(packages.at("p").size(), 1u) << c.first;
    EXPECT_EQ(packages.at("p").begin()->first, "x");
    EXPECT_TRUE(packages.at("p").at("x").at(0).Actions.empty());
  }
}

// Runs one entry through the rules for each kind of action, then covers entries that share a
// version, an entry without actions, and a package that the base part lacks.
TEST_F(CatalogFolders, DependencyActions) {
  const IpsPublisherCatalogFolder folder = Folder("a");
  Write("a", kBase, R"({"p": {"a": [)" + Entry("1") + "," + Entry("2") + "], \"b\": [" + Entry("1") + "]}}");
  Write("a", kDependency, R"({"p": {
      "a": [
        {"version": "1", "actions": [
          "depend fmri=pkg:/x@1.0 type=require",
          "depend type=require",
          "depend fmri= type=require",
          "depend fmri=pkg:/y fmri=pkg:/z type=\"optional\" extra=1",
          "depend fmri=pkg:/w",
          "set name=pkg.obsolete value=false value=true",
          "set name=pkg.renamed value=True",
          "set value=true",
          "set name=pkg.renamed",
          "license lic=x",
          "set name=variant.arch value=\"i386 sparc\""]},
        {"version": "2", "actions": ["set name=pkg.renamed value=true"]},
        {"version": "2", "actions": ["set name=pkg.obsolete value=true"]}],
      "b": [{"version": "1", "actions": []}],
      "gone": [{"version": "1", "actions": ["set name=pkg.obsolete value=true"]}]}})");
  IpsCatalog catalog({folder}, Kind::KnownState);
  catalog.EnsureDependencyPart();

  const IpsDependencyCatalogEntry& a1 = *catalog.FindRecord("pkg://p/a@1")->DependencyPart;
  // Two of the five depend actions count. Those without an fmri, with an empty one, or without a
  // type are left out.
  ASSERT_EQ(a1.Dependencies.size(), 2u);
  EXPECT_EQ(a1.Dependencies[0].FmriText, "pkg:/x@1.0");
  EXPECT_EQ(a1.Dependencies[0].Type, "require");
  // With two fmri values the first is taken, and the unknown attribute "extra" does no harm.
  EXPECT_EQ(a1.Dependencies[1].FmriText, "pkg:/y");
  EXPECT_EQ(a1.Dependencies[1].Type, "optional");
  // The object is left empty, and so is a copy of it.
  EXPECT_TRUE(a1.Dependencies[0].Fmri.Text().empty());
  EXPECT_FALSE(a1.Dependencies[0].Fmri.Valid());
  const IpsFmriEntry copy = a1.Dependencies[0];
  EXPECT_FALSE(copy.Fmri.Valid());
  EXPECT_EQ(copy.FmriText, "pkg:/x@1.0");

  // The values are false and then true, so a leading false does not settle the mark.
  EXPECT_TRUE(a1.Obsolete);
  // The value is "True", and the comparison is case-sensitive. It is still kept as a setting
  // below.
  EXPECT_FALSE(a1.Renamed);
  // Each value of a set action makes a setting of its own, so pkg.obsolete appears twice. A set
  // action without a name or without a value gives none, and the license action gives none either.
  std::vector<std::string> settings;
  for (const IpsSettingPieces& s : a1.Settings) settings.push_back(s.FullSetting);
  // A set action's settings have no section.
  EXPECT_EQ(settings, (std::vector<std::string>{"pkg.obsolete=false", "pkg.obsolete=true", "pkg.renamed=True",
                                                "variant.arch=i386 sparc"}));
  EXPECT_EQ(a1.Settings[0].Section, "");
  EXPECT_EQ(a1.Settings[0].Name, "pkg.obsolete");
  EXPECT_EQ(a1.Settings[0].Value, "false");

  // Two entries of the same version: the record holds the later one.
  const IpsDependencyCatalogEntry& a2 = *catalog.FindRecord("pkg://p/a@2")->DependencyPart;
  // The entries are not merged: the renamed mark of the earlier entry for version 2 is gone.
  EXPECT_TRUE(a2.Obsolete);
  EXPECT_FALSE(a2.Renamed);
  // No actions: an empty entry all the same.
  const IpsCatalogRecord& b1 = *catalog.FindRecord("pkg://p/b@1");
  // An entry with no actions still counts as present, so a caller can tell it from a record whose
  // part has not been loaded.
  ASSERT_TRUE(b1.DependencyPart);
  EXPECT_TRUE(b1.DependencyPart->Settings.empty());
  // Loading one part leaves the other alone: EnsureSummaryPart has not been called here.
  EXPECT_FALSE(b1.SummaryPart);
  EXPECT_EQ(catalog.FindRecord("pkg://p/gone@1"), nullptr);
}

// The later value wins, but an empty one does not overwrite: the second pkg.summary leaves "First
// summary" in place, while "Longer" replaces "Long".
TEST_F(CatalogFolders, SummaryActions) {
  const IpsPublisherCatalogFolder folder = Folder("a");
  Write("a", kBase, R"({"p": {"a": [)" + Entry("1") + "]}}");
  Write("a", kSummary, R"({"p": {"a": [{"version": "1", "actions": [
      "set name=pkg.summary value=\"First summary\"",
      "set name=pkg.summary value=",
      "set name=pkg.description value=Long value=Longer",
      "depend fmri=pkg:/x type=require",
      "set name=info.classification value=org.opensolaris.category.2008:System/Core"]}]}})");
  IpsCatalog catalog({folder}, Kind::KnownState);
  catalog.EnsureSummaryPart();
  const IpsSummaryCatalogEntry& s = *catalog.FindRecord("pkg://p/a@1")->SummaryPart;
  EXPECT_EQ(s.Summary, "First summary");
  EXPECT_EQ(s.Description, "Longer");
  // Two for the summaries, two for the description's values and one for the classification; the
  // depend action adds none.
  ASSERT_EQ(s.Settings.size(), 5u);
  // The empty value that Summary ignored is still recorded as a setting. It differs from a set
  // action with no value attribute at all, which gives no setting in the dependency part.
  EXPECT_EQ(s.Settings[1].FullSetting, "pkg.summary=");
  // Only "=" separates name and value, so the colon and the slash stay part of the value.
  EXPECT_EQ(s.Settings[4].Value, "org.opensolaris.category.2008:System/Core");
}
