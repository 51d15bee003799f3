// The SVR4 package inspectors over fixture package folders: every installed Debian package
// compared field by field with dpkg-query, parameters with grep, patch ids with sort, the
// files left out of the database, the patch runs, and when the snapshot is read again.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "inspectors/os/tests/package_fixture.h"
#include "relevance/engine/inspector_caches.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_interruption.h"
#include "relevance/types/tests/evaluation_support.h"
#include "testsupport/peer.h"

namespace {

// Without a TVKagent folder pkgdb does not exist, so nearly every test adds this record first. It
// ends in a line feed so that a test can append lines such as PATCHLIST= or CATEGORY=. It has no
// CATEGORY of its own.
const std::string kAgent = "PKG=TVKagent\nNAME=Agent\nARCH=sparc\nVERSION=11.0.5.203\nVENDOR=Vantor\n";

// A final line feed adds no empty last element and an empty text gives no lines, so command output
// compares directly with the answers of Values. Empty lines in the middle are kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Used where the order in which packages come out is not part of the check.
std::vector<std::string> Sorted(std::vector<std::string> values) {
  std::sort(values.begin(), values.end());
  return values;
}

// Turns this computer's own dpkg listing into pkginfo files and asks for the same fields back, so
// real names and versions go through the reader. The agent is added by hand and is the one
// expected entry that does not come from dpkg.
TEST(Svr4Packages, EveryDpkgPackageComparedFieldByField) {
  PackageFixture fixture;
  fixture.Add("TVKagent", kAgent);
  std::vector<std::string> expected = {"TVKagent|11.0.5.203|sparc|Agent|Vantor|-"};
  std::set<std::string> seen;
  // The doubled backslash leaves \n for dpkg-query itself to expand, which puts each package on a
  // line of its own.
  const std::string listing = TestPeer::Run("dpkg-query -W -f='${Package}|${Version}|${Architecture}\\n'");
  for (const std::string& line : Lines(listing)) {
    // For "bash|5.1-6|amd64" the bars are at 4 and 10, so the package is the first 4 bytes, the
    // version the 5 bytes from 5, and the architecture all from 11.
    const std::size_t bar = line.find('|');
    const std::string package = line.substr(0, bar);
    // A package installed for two architectures has one folder, of the first.
    if (!seen.insert(package).second) continue;
    const std::size_t bar2 = line.find('|', bar + 1);
    const std::string version = line.substr(bar + 1, bar2 - bar - 1);
    const std::string arch = line.substr(bar2 + 1);
    fixture.Add(package, "PKG=" + package + "\nNAME=" + package + " package\nARCH=" + arch + "\nVERSION=" + version +
                             "\nVENDOR=Debian\nCATEGORY=system\n");
    // The line goes in as dpkg printed it, so the expected text does not depend on how it was cut
    // up above.
    expected.push_back(line + "|" + package + " package|Debian|system");
  }
  // A missing or failing dpkg-query would leave the loop with nothing to do, and the comparison
  // below would then pass on the agent alone.
  ASSERT_GT(seen.size(), 10u);
  // The six fields are joined in the order of the expected lines. The "-" stands in for a missing
  // category, which would otherwise be an error, and matches the agent's entry.
  const std::vector<std::string> answers =
      Values("(pkginst of it & \"|\" & version of it & \"|\" & arch of it & \"|\" & name of it & \"|\" & vendor of it & "
             "\"|\" & (if exists category of it then category of it else \"-\")) of pkginfos of pkgdb");
  EXPECT_EQ(Sorted(answers), Sorted(expected));
  EXPECT_EQ(Values("number of pkginfos of pkgdb"), std::vector<std::string>{std::to_string(expected.size())});
}

// Each key goes to grep and to the param inspector over the same file. "SPACED" and "BASEDIR" are
// not found because the key must start the line and be followed at once by "=", and "name" is not
// found because case counts.
TEST(Svr4Packages, ParamIsTheFirstLineThatGrepFinds) {
  PackageFixture fixture;
  fixture.Add("TVKagent", kAgent);
  const std::string path = fixture.Add("P",
                                       "PKG=P\n"
                                       "NAME=first name\n"
                                       "DESC=with trailing blanks  \r\n"
                                       "NAME=second name\n"
                                       "EMPTY=\n"
                                       "VERSIONS=not the version\n"
                                       "VERSION=2.0=final\n"
                                       "SPACED =no\n"
                                       "  BASEDIR=/opt\n"
                                       "CLASSES=none");
  for (const std::string key : {"PKG", "NAME", "DESC", "EMPTY", "VERSION", "VERSIONS", "SPACED", "BASEDIR",
                                "CLASSES", "MISSING", "name"}) {
    // The exit status tells a key with an empty value from a key that is absent: both EMPTY and
    // MISSING leave an empty expected text, but only MISSING must be an error.
    int status = 0;
    const std::string grep = TestPeer::TrimTrailingNewlines(
        TestPeer::Run("grep -m1 '^" + key + "=' '" + path + "'", &status));
    // Drops the key and its "=": "VERSION=2.0=final" loses 8 bytes and leaves "2.0=final". The min
    // is for a key grep did not find, where substr past the end of the empty output would throw.
    std::string expected = grep.substr(std::min(grep.size(), key.size() + 1));
    // The line loses its trailing carriage returns and blanks.
    while (!expected.empty() && (expected.back() == '\r' || expected.back() == ' ')) expected.pop_back();
    const std::string text = "param \"" + key + "\" of pkginfo \"P\" of pkgdb";
    if (status == 0) {
      EXPECT_EQ(Values(text), std::vector<std::string>{expected}) << key;
    } else {
      EXPECT_EQ(Evaluate(text), "Error: ArgumentDoesNotExist") << key;
    }
  }
  // The field keeps the last NAME line; the parameter is the first.
  EXPECT_EQ(Values("name of pkginfo \"P\" of pkgdb"), std::vector<std::string>{"second name"});
  // The parameter is read from the file as it is now.
  fixture.Add("P", "NAME=rewritten\n");
  // ExpireCachesAt is not called after the rewrite, so the new value does not wait for the
  // snapshot to be refreshed.
  EXPECT_EQ(Values("param \"NAME\" of pkginfo \"P\" of pkgdb"), std::vector<std::string>{"rewritten"});
  std::filesystem::remove(path);
  EXPECT_EQ(Evaluate("param \"NAME\" of pkginfo \"P\" of pkgdb"), "Error: ArgumentDoesNotExist");
}

TEST(Svr4Packages, PatchIdsAreTheSortedDistinctIdsOfEveryList) {
  PackageFixture fixture;
  fixture.Add("TVKagent", kAgent + "PATCHLIST=119254-92 120011-14\n");
  // Lists that overlap, with bases that sort around each other and revisions of unequal length.
  for (int p = 0; p < 20; ++p) {
    std::string list = "PATCHLIST=";
    // For p = 3 and i = 2 the base is 100000 + 47 % 31 = 100016 and the revision "0" and 5 % 5 +
    // 1, giving "100016-01"; i = 0 gives "100021-4" without the zero. The 120 ids share 31
    // possible bases, so bases repeat across packages.
    for (int i = 0; i < 6; ++i) {
      const int base = 100000 + (p * 7 + i * 13) % 31;
      list += std::to_string(base) + "-" + (i % 3 ? "0" : "") + std::to_string((p + i) % 5 + 1) + " ";
    }
    // The last blank must go: tr would turn it into an empty line, which the single-package
    // command below does not filter out.
    list.pop_back();
    fixture.Add("SUNWpkg" + std::to_string(p), "NAME=package " + std::to_string(p) + "\n" + list + "\n");
  }
  const std::string folder = fixture.PackageFolder();
  // Prints the ids of all packages, one to a line. The sorts that follow use LC_ALL=C so that the
  // expected order is by bytes, whatever the locale.
  const std::string ids = "sed -n 's/^PATCHLIST=//p' " + folder + "/*/pkginfo | tr ' ' '\\n' | sed '/^$/d'";
  EXPECT_EQ(Values("patch ids of pkgdb"), Lines(TestPeer::Run(ids + " | LC_ALL=C sort -u")));
  EXPECT_EQ(Values("bases of patches of pkgdb"), Lines(TestPeer::Run(ids + " | cut -d- -f1 | LC_ALL=C sort -u")));
  // The list starts with 100021-4 but the answer must start with 100003-05, so a package's own ids
  // are sorted too.
  EXPECT_EQ(Values("patch ids of pkginfo \"SUNWpkg3\" of pkgdb"),
            Lines(TestPeer::Run("sed -n 's/^PATCHLIST=//p' " + folder +
                                "/SUNWpkg3/pkginfo | tr ' ' '\\n' | LC_ALL=C sort")));
  // Every revision of a base, in the order of the sorted ids.
  EXPECT_EQ(Values("revisions of patch \"100003\" of pkgdb"),
            Lines(TestPeer::Run(ids + " | LC_ALL=C sort -u | sed -n 's/^100003-//p'")));
}

TEST(Svr4Packages, FilesLeftOutOfTheDatabase) {
  PackageFixture fixture;
  fixture.Add("TVKagent", kAgent);
  fixture.Add(".hidden", "NAME=hidden\n");
  fixture.tree.Folder("var/sadm/pkg/nopkginfo");
  const std::string head = "NAME=big\n";
  // The 9 bytes of head, the filler and the line feed add up to exactly kMaxPkginfoBytes, which is
  // still accepted. The next file is one byte longer and is left out.
  fixture.Add("exact", head + std::string(kMaxPkginfoBytes - head.size() - 1, 'x') + "\n");
  fixture.Add("over", head + std::string(kMaxPkginfoBytes - head.size(), 'x') + "\n");
  // Neither PKG nor DESC is enough to keep a package, and "NAME =" is not a NAME line because of
  // the blank before the "=".
  fixture.Add("keyless", "PKG=keyless\nDESC=no field the database keeps\nNAME =spaced\n");
  fixture.Add("patchesonly", "PATCHLIST=111111-01\n");
  fixture.Add("blankpatches", "PATCHLIST=   \n");
  fixture.Add("crlf", "NAME=crlf\r\n");
  // The pkginfo may be a symbolic link, even to a file outside the package folder.
  const std::string elsewhere = fixture.tree.Write("elsewhere/pkginfo", "NAME=linked\n");
  fixture.tree.Folder("var/sadm/pkg/linked");
  fixture.tree.Link("var/sadm/pkg/linked/pkginfo", elsewhere);
  // A FIFO is passed over rather than waited on.
  fixture.tree.Folder("var/sadm/pkg/fifo");
  // Should mkfifo fail, the folder would just lack a pkginfo, like nopkginfo above, and the test
  // would pass without ever meeting a FIFO.
  ASSERT_EQ(::mkfifo(fixture.tree.At("var/sadm/pkg/fifo/pkginfo").c_str(), 0600), 0);

  ASSERT_EQ(std::filesystem::file_size(fixture.tree.At("var/sadm/pkg/exact/pkginfo")), kMaxPkginfoBytes);
  // In byte order the capital T comes before the small letters.
  EXPECT_EQ(Sorted(Values("pkginsts of pkginfos of pkgdb")),
            (std::vector<std::string>{"TVKagent", "crlf", "exact", "linked", "patchesonly"}));
  CheckAnswers({
      {"name of pkginfo \"crlf\" of pkgdb", "string: crlf"},
      {"name of pkginfo \"linked\" of pkgdb", "string: linked"},
      {"exists name of pkginfo \"patchesonly\" of pkgdb", "boolean: False"},
      {"patch ids of pkginfo \"patchesonly\" of pkgdb", "string: 111111-01"},
      {"pkginfo \"over\" of pkgdb", "Error: ArgumentDoesNotExist"},
      {"pkginfo \"tvkagent\" of pkgdb", "Error: ArgumentDoesNotExist"},
      {"param \"NAME\" of pkginfo \"exact\" of pkgdb", "string: big"},
  });
}

TEST(Svr4Packages, FieldsCastAndPatchListSpacing) {
  PackageFixture fixture;
  fixture.Add("TVKagent", kAgent + "CATEGORY=application\n");
  // The cast to string shows package, version, name and vendor; with the vendor missing the whole
  // cast is an error, not a text with a gap.
  fixture.Add("novendor", "NAME=No vendor\nVERSION=1.0\n");
  fixture.Add("twospaces", "NAME=two spaces\nPATCHLIST=  111111-01 111111-02\n");
  fixture.Add("double", "NAME=double\nPATCHLIST=222222-01  222222-03\n");
  fixture.Add("twolists", "NAME=two lists\nPATCHLIST=333333-01\nPATCHLIST=444444-01\nPATCHLIST= \n");
  CheckAnswers({
      {"pkginfo \"TVKagent\" of pkgdb as string", "string: \"TVKagent\" \"11.0.5.203\" \"Agent\" \"Vantor\""},
      {"pkginfo \"novendor\" of pkgdb as string", "Error: ArgumentDoesNotExist"},
      {"(arch of it, category of it) of pkginfo \"TVKagent\" of pkgdb", "( string, string ): sparc, application"},
      {"category of pkginfo \"novendor\" of pkgdb", "Error: ArgumentDoesNotExist"},
      {"patch ids of pkginfo \"twospaces\" of pkgdb", "string: 111111-01; 111111-02"},
      // Two spaces in a row leave an empty id between them.
      {"number of patch ids of pkginfo \"double\" of pkgdb", "integer: 3"},
      {"exists patch id \"\" of pkginfo \"double\" of pkgdb", "boolean: True"},
      // A later list replaces an earlier one; a list of blanks is no list.
      {"patch ids of pkginfo \"twolists\" of pkgdb", "string: 444444-01"},
      {"exists patch id \"333333-01\" of pkgdb", "boolean: False"},
  });
}

// An id splits at its dash into base and revision, and ids with the same base form one patch. The
// three packages list five ids, 333333-05 twice, which makes four distinct ids and three patches.
// Bases sort as text, so 1234 falls between 111111 and 333333. Asking for a patch by a full id
// needs that id to be listed, but then gives the patch with all its revisions.
TEST(Svr4Packages, PatchesAndTheirRevisions) {
  PackageFixture fixture;
  fixture.Add("TVKagent", kAgent + "PATCHLIST=111111-02 333333-05\n");
  fixture.Add("B", "NAME=B\nPATCHLIST=111111-01\n");
  fixture.Add("C", "NAME=C\nPATCHLIST=333333-05 1234\n");
  CheckAnswers({
      {"patch ids of pkgdb", "string: 111111-01; 111111-02; 1234; 333333-05"},
      {"number of patches of pkgdb", "integer: 3"},
      {"bases of patches of pkgdb", "string: 111111; 1234; 333333"},
      {"greatest revision of patch \"111111\" of pkgdb", "string: 02"},
      {"least revision of patch \"111111\" of pkgdb", "string: 01"},
      {"patch \"111111-03\" of pkgdb", "Error: ArgumentDoesNotExist"},
      {"revisions of patch \"111111-01\" of pkgdb", "string: 01; 02"},
      {"revision \"05\" of patch \"111111-01\" of pkgdb", "Error: ArgumentDoesNotExist"},
      {"revision \"02\" of patch \"111111\" of pkgdb", "string: 02"},
      {"patch \"444444\" of pkgdb", "Error: ArgumentDoesNotExist"},
      // An id without a revision is a patch of its own with no revisions.
      {"patch \"1234\" of pkgdb", "Error: ArgumentDoesNotExist"},
      {"(base of it, number of revisions of it) of patches whose (base of it = \"1234\") of pkgdb",
       "( string, integer ): 1234, 0"},
      {"least revision of patches whose (base of it = \"1234\") of pkgdb", "Error: ArgumentDoesNotExist"},
      // A package's own patches.
      {"revisions of patch \"111111\" of pkginfo \"B\" of pkgdb", "string: 01"},
      {"number of patches of pkginfo \"TVKagent\" of pkgdb", "integer: 2"},
      {"patch id \"111111-02\" of pkginfo \"TVKagent\" of pkgdb", "string: 111111-02"},
      {"patch id \"111111-02\" of pkginfo \"B\" of pkgdb", "Error: ArgumentDoesNotExist"},
      {"patch id \"333333-05\" of pkgdb", "string: 333333-05"},
      // An id two packages list comes once from the database and once from each package.
      {"number of patch ids whose (it = \"333333-05\") of pkgdb", "integer: 1"},
      {"number of pkginfos whose (exists patch id \"333333-05\" of it) of pkgdb", "integer: 2"},
      {"number of patch ids of pkginfo \"B\" of pkgdb", "integer: 1"},
  });
}

TEST(Svr4Packages, WithoutTheAgentPackageThereIsNoDatabase) {
  PackageFixture fixture;
  fixture.Add("other", "NAME=other\n");
  // The package folder exists and holds a readable package, but not the agent's.
  EXPECT_EQ(Evaluate("exists pkgdb"), "boolean: False");
  // The folder is looked for again at the next use.
  fixture.Add("TVKagent", kAgent);
  EXPECT_EQ(Evaluate("number of pkginfos of pkgdb"), "integer: 2");
  // Once found, a folder that goes away leaves no database.
  std::filesystem::remove_all(fixture.PackageFolder());
  // Without this the snapshot already read would go on answering.
  ExpireCachesAt(0);
  EXPECT_EQ(Evaluate("exists pkgdb"), "boolean: False");
}

TEST(Svr4Packages, AnAddedPackageIsSeenAtTheNextCheck) {
  PackageFixture fixture;
  fixture.Add("TVKagent", kAgent);
  EXPECT_EQ(Evaluate("number of pkginfos of pkgdb"), "integer: 1");
  // Holding the pointer keeps the old snapshot alive, so its address cannot be reused and the
  // comparison of pointers below means what it says.
  const PackageSnapshotPtr before = fixture.Database().Current();
  fixture.Add("SUNWadded", "NAME=added\n");
  // The snapshot stands until the caches are refreshed.
  EXPECT_EQ(Evaluate("number of pkginfos of pkgdb"), "integer: 1");
  ExpireCachesAt(0);
  EXPECT_EQ(Evaluate("names of pkginfos whose (pkginst of it = \"SUNWadded\") of pkgdb"), "string: added");
  // The old snapshot is still whole for whoever holds it.
  ASSERT_NE(before, fixture.Database().Current());
  EXPECT_EQ(before->packages.size(), 1u);
  std::filesystem::remove_all(fixture.tree.At("var/sadm/pkg/SUNWadded"));
  ExpireCachesAt(0);
  EXPECT_EQ(Evaluate("number of pkginfos of pkgdb"), "integer: 1");
  // An unchanged folder is not read again.
  const PackageSnapshotPtr settled = fixture.Database().Current();
  ExpireCachesAt(0);
  // This evaluation gives the database its chance to check the folder after the expiry; only then
  // does the same pointer show that nothing was read again.
  EXPECT_EQ(Evaluate("number of pkginfos of pkgdb"), "integer: 1");
  EXPECT_EQ(settled, fixture.Database().Current());
}

// An interrupter that stops the evaluation at its first check.
class InterruptingHost : public InspectorContext, public InspectorInterrupter {
 public:
  bool MayContinue() override { return false; }
  void RestartTiming() override { throw InspectorInterruption(); }
};

TEST(Svr4Packages, AnInterruptedReadKeepsTheOldSnapshotAndIsTriedAgain) {
  PackageFixture fixture;
  fixture.Add("TVKagent", kAgent);
  const PackageSnapshotPtr before = fixture.Database().RefreshSnapshot();
  // Enough new packages that an answer from the old snapshot, 1, cannot be taken for one from a
  // complete read, 41.
  for (int i = 0; i < 40; ++i) fixture.Add("SUNWp" + std::to_string(i), "NAME=p\n");
  // Marks the check directly, since the caches are not expired in this test and the snapshot would
  // otherwise stand.
  fixture.Database().MarkCheckNeeded();
  {
    // The scope is declared after the host, so it ends before the host is destroyed. Both end with
    // this block, which leaves the evaluation below free of the interrupter.
    InterruptingHost host;
    InspectorContextScope scope(&host);
    EXPECT_THROW(fixture.Database().RefreshSnapshot(), InspectorInterruption);
  }
  EXPECT_EQ(fixture.Database().Current(), before);
  // No cache refresh is needed for the next try.
  EXPECT_EQ(Evaluate("number of pkginfos of pkgdb"), "integer: 41");
}

}  // namespace
