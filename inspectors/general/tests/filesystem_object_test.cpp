// Files, folders and their names, paths and parent folders, built from paths, byte paths and
// names inside folders; the walks over a folder's files and folders, compared with find and
// stat on the same fixture; the download storage folder and its total size.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <sstream>

#include "data/system/tests/scratch_tree.h"
#include <sys/time.h>

#include "inspectors/general/filesystem_object.h"
#include "inspectors/general/inspector_storage_context.h"
#include "relevance/engine/cache_key.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/types/tests/evaluation_support.h"
#include "testsupport/peer.h"
#include "text/charset/client_transcode.h"

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// "type: a; b; c" split into its sorted values.
std::vector<std::string> Values(const std::string& answer) {
  std::vector<std::string> values;
  const std::size_t colon = answer.find(": ");
  if (colon == std::string::npos) return values;
  std::string rest = answer.substr(colon + 2);
  std::size_t at = 0;
  while (at <= rest.size()) {
    std::size_t end = rest.find("; ", at);
    if (end == std::string::npos) end = rest.size();
    values.push_back(rest.substr(at, end - at));
    at = end + 2;
  }
  std::sort(values.begin(), values.end());
  return values;
}

std::vector<std::string> Lines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// A regular file, a folder, a link to the file, a broken link, and names for the patterns.
class FixtureFolder : public testing::Test {
 protected:
  void SetUp() override {
    tree.Write("abc", "12345");
    tree.Write("ac", "1");
    tree.Write("abbc", "");
    tree.Write("sub/inner", "xyz");
    tree.Link("link", tree.At("abc"));
    tree.Link("broken", tree.At("missing"));
    tree.Link("sublink", tree.At("sub"));
  }
  std::string Folder() const { return "folder " + Quoted(tree.Path()); }

  ScratchTree tree;
};

TEST_F(FixtureFolder, FilesAndFoldersAreThoseFindSees) {
  // find -L follows links for the kind and drops broken ones from both lists.
  const std::string find = "find -L " + tree.Path() + " -mindepth 1 -maxdepth 1 ";
  EXPECT_EQ(Values(Evaluate("names of files of " + Folder())), Lines(TestPeer::Run(find + "-type f -printf '%f\\n'")));
  EXPECT_EQ(Values(Evaluate("names of folders of " + Folder())),
            Lines(TestPeer::Run(find + "-type d -printf '%f\\n'")));
  EXPECT_EQ(Values(Evaluate("names of files of " + Folder())),
            (std::vector<std::string>{"abbc", "abc", "ac", "link"}));
  // Each element is what stat, links followed, calls a regular file or a folder.
  for (const std::string& path : Values(Evaluate("pathnames of files of " + Folder())))
    EXPECT_EQ(TestPeer::Run("stat -L -c %F " + path),
              path.ends_with("abbc") ? "regular empty file\n" : "regular file\n");
  for (const std::string& path : Values(Evaluate("pathnames of folders of " + Folder())))
    EXPECT_EQ(TestPeer::Run("stat -L -c %F " + path), "directory\n");
}

TEST_F(FixtureFolder, ElementsComeInSortedOrder) {
  EXPECT_EQ(Evaluate("names of files of " + Folder()), "string: abbc; abc; ac; link");
  EXPECT_EQ(Evaluate("names of folders of " + Folder()), "string: sub; sublink");
}

TEST_F(FixtureFolder, FindMatchesWholeNamesByteForByte) {
  const std::string find = "find -L " + tree.Path() + " -mindepth 1 -maxdepth 1 -type f -name ";
  for (const char* pattern : {"a?c", "*c", "a*", "ABC", "*", "?", "l*k"}) {
    EXPECT_EQ(Values(Evaluate("names of find files " + Quoted(pattern) + " of " + Folder())),
              Lines(TestPeer::Run(find + "'" + pattern + "' -printf '%f\\n'")))
        << pattern;
  }
  EXPECT_EQ(Evaluate("names of find files \"a?c\" of " + Folder()), "string: abc");
  EXPECT_EQ(Evaluate("number of find files \"\" of " + Folder()), "integer: 4");
  EXPECT_EQ(Evaluate("names of find folders \"s*\" of " + Folder()), "string: sub; sublink");
}

TEST_F(FixtureFolder, ObjectsOfPathsAndNames) {
  const std::string abc = tree.At("abc");
  CheckAnswers({
      {"pathname of file " + Quoted(abc), "string: " + abc},
      {"name of file \"abc\" of " + Folder(), "string: abc"},
      {"pathname of folder \"sub\" of " + Folder(), "string: " + tree.At("sub")},
      {"name of file (\"ab\" & \"c\") of " + Folder(), "string: abc"},
      {"location of file " + Quoted(abc), "string: " + tree.Path()},
      {"pathname of parent folder of file " + Quoted(abc), "string: " + tree.Path()},
      {"(file " + Quoted(abc) + ") as string", "string: " + abc},
      {"binary name of file " + Quoted(abc), "binary_string: 616263"},
      // A link to a file is a file under its own path; a broken one is nothing.
      {"pathname of file " + Quoted(tree.At("link")), "string: " + tree.At("link")},
      {"exists file " + Quoted(tree.At("broken")), "boolean: False"},
      {"exists folder " + Quoted(tree.At("broken")), "boolean: False"},
      {"exists folder " + Quoted(tree.At("sublink")), "boolean: True"},
      {"exists application \"abc\" of " + Folder(), "boolean: True"},
      {"exists application \"sub\" of " + Folder(), "boolean: False"},
      {"name of file " + Quoted(abc) + " of (encoding \"UTF-8\")", "string: abc"},
      {"pathname of folder " + Quoted(tree.Path()) + " of (encoding \"UTF-8\")", "string: " + tree.Path()},
  });
}

TEST(FilesystemObject, EdgesOfPathsKindsAndParents) {
  CheckAnswers({
      {"pathname of folder \"/tmp/\"", "string: /tmp"},
      {"(folder \"/tmp\") as string", "string: /tmp"},
      {"exists file \"/etc\"", "boolean: False"},
      {"exists folder \"/etc/passwd\"", "boolean: False"},
      {"exists file \"\"", "boolean: False"},
      {"exists folder \"\"", "boolean: False"},
      {"exists file \"\" of folder \"/tmp\"", "boolean: False"},
      {"exists file \"\" of (encoding \"UTF-8\")", "boolean: False"},
      {"exists parent folder of folder \"/\"", "boolean: False"},
      {"location of file \"/etc/passwd\"", "string: /etc"},
      {"location of folder \"/etc\"", "string: /"},
      {"name of folder \"/\"", "string: "},
      {"binary pathname of folder \"/etc\"", "binary_string: 2f657463"},
      {"binary location of file \"/etc/passwd\"", "binary_string: 2f657463"},
      {"pathname of folder (\"/etc\" as binary_string)", "string: /etc"},
      {"exists file \"no/such/thing\"", "boolean: False"},
      // A path text holding a NUL byte would name another file: no value for it.
      {"exists file \"/etc/passwd%00x\"", "Error: EmbeddedNulInString"},
  });
}

TEST(FilesystemObject, RelativeNamesLookInTheCurrentFolder) {
  ScratchTree tree;
  tree.Write("here", "x");
  char saved[4096];
  ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(::chdir(tree.Path().c_str()), 0);
  EXPECT_EQ(Evaluate("name of file \"here\""), "string: here");
  // A relative location has no "/" to find its parent by.
  EXPECT_NE(Evaluate("location of file \"here\"").find("InvalidFileLocation"), std::string::npos);
  ASSERT_EQ(::chdir(saved), 0);
}

// The same in the C locale and in a UTF-8 one, where the bytes of a name are text only when
// they are UTF-8.
TEST(FolderContents, NamesThatAreNotTextComeOnlyInByteForm) {
  ScratchTree tree;
  tree.Write("plain", "x");
  tree.Write("bad\xff", "yz");
  const std::string folder = "folder " + Quoted(tree.Path());
  std::string folderHex;
  for (unsigned char c : tree.Path()) folderHex += "0123456789abcdef"[c >> 4], folderHex += "0123456789abcdef"[c & 15];
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  for (const char* locale : {"C", "C.UTF-8"}) {
    ASSERT_NE(std::setlocale(LC_CTYPE, locale), nullptr) << locale;
    EXPECT_EQ(Evaluate("names of files of " + folder), "string: plain") << locale;
    EXPECT_EQ(Evaluate("(name of it, pathname of it) of files of " + folder),
              "( string, string ): plain, " + tree.At("plain"))
        << locale;
    EXPECT_EQ(Evaluate("names of string named files of " + folder), "string: plain") << locale;
    EXPECT_EQ(Evaluate("binary names of binary named files of " + folder), "binary_string: 626164ff; 706c61696e")
        << locale;
    // A pattern search converts every name: one that does not convert fails the search.
    EXPECT_TRUE(Evaluate("names of find files \"*\" of " + folder).starts_with("Error: ")) << locale;
    // The byte-form element still knows its place.
    EXPECT_EQ(Evaluate("binary locations of binary named files of " + folder),
              "binary_string: " + folderHex + "; " + folderHex)
        << locale;
  }
  std::setlocale(LC_CTYPE, saved.c_str());
}

// The walks that sort names by kind read each name in the content encoding: a name is text
// when it decodes there and its bytes are UTF-8 (unless the content encoding is UTF-8), and
// when the locale gives the same bytes back for the text; any other name comes in bytes. The
// plain walk reads names in the locale's encoding.
TEST(FolderContents, SortedWalksReadNamesInTheContentEncoding) {
  ScratchTree tree;
  tree.Write("plain", "x");
  tree.Write("caf\xe9", "latin");
  tree.Write("caf\xc3\xa9", "utf8");
  const std::string locales = tree.At("locales");
  std::filesystem::create_directories(locales);
  TestPeer::Run("localedef -i fr_FR -f ISO-8859-1 '" + locales + "/fr_FR.ISO-8859-1' 2>&1");
  ASSERT_EQ(::setenv("LOCPATH", locales.c_str(), 1), 0);
  const std::string folder = "folder " + Quoted(tree.Path());
  struct Case {
    const char* locale;
    const char* content;
    const char* files;
    const char* stringNamed;
  } cases[] = {
      {"fr_FR.ISO-8859-1", "ISO-8859-1", "string: caf\xc3\x83\xc2\xa9; caf\xc3\xa9; plain", "string: caf\xc3\x83\xc2\xa9; plain"},
      {"C.UTF-8", "UTF-8", "string: caf\xc3\xa9; plain", "string: caf\xc3\xa9; plain"},
      // The decoded text would name another file in this locale.
      {"C.UTF-8", "ISO-8859-1", "string: caf\xc3\xa9; plain", "string: plain"},
      {"C", "UTF-8", "string: plain", "string: plain"},
  };
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  const IANANamedTextEncoding savedContent = QvfTextEncoding();
  for (const Case& c : cases) {
    ASSERT_NE(std::setlocale(LC_CTYPE, c.locale), nullptr) << c.locale;
    QvfTextEncoding() = IANANamedTextEncoding(c.content);
    const std::string label = std::string(c.locale) + " " + c.content;
    EXPECT_EQ(Evaluate("names of files of " + folder), c.files) << label;
    EXPECT_EQ(Evaluate("names of string named files of " + folder), c.stringNamed) << label;
    EXPECT_EQ(Evaluate("number of binary named files of " + folder), "integer: 3") << label;
  }
  QvfTextEncoding() = savedContent;
  std::setlocale(LC_CTYPE, saved.c_str());
  ::unsetenv("LOCPATH");
}

TEST(FolderContents, AMissingOrVanishedFolderListsNothing) {
  std::string gone;
  {
    ScratchTree tree;
    tree.Write("a", "x");
    gone = tree.Path();
  }
  EXPECT_EQ(Evaluate("exists folder " + Quoted(gone)), "boolean: False");
  EXPECT_EQ(Evaluate("number of files of folder " + Quoted(gone)), "Error: ArgumentDoesNotExist");
  ScratchTree empty;
  EXPECT_EQ(Evaluate("number of files of folder " + Quoted(empty.Path())), "integer: 0");
}

// A host with a storage facet whose global folder is a test's folder.
std::string globalFolder;
class StorageHost : public InspectorContext, public InspectorStorageContext {
 public:
  explicit StorageHost(bool withProvider) {
    if (withProvider) globalFolder = [] { return FileLocation(::globalFolder); };
  }
};

TEST(DownloadStorageFolder, NeedsTheStorageFacetAndItsProvider) {
  EXPECT_EQ(Evaluate("download storage folder"), "Error: NoInspectorContext");
  StorageHost withoutProvider(false);
  CompiledGuardPtr guard(CompiledGuard::Create(&withoutProvider));
  EXPECT_EQ(Evaluate(*guard, "download storage folder"), "Error: InspectorStorageContextError");
}

TEST(DownloadStorageFolder, TotalSizeCountsFilesBelowIt) {
  ScratchTree tree;
  ::globalFolder = tree.Path();
  StorageHost host(true);
  CompiledGuardPtr guard(CompiledGuard::Create(&host));
  EXPECT_EQ(Evaluate(*guard, "exists download storage folder"), "boolean: False");
  tree.Write("__Download", "not a folder");
  EXPECT_EQ(Evaluate(*guard, "exists download storage folder"), "boolean: False");
  std::filesystem::remove(tree.At("__Download"));
  tree.Write("__Download/a", std::string(100, 'a'));
  tree.Write("__Download/site/b", std::string(20, 'b'));
  tree.Write("__Download/site/deeper/c", std::string(3, 'c'));
  // A link to a file counts its target's size; a link back up the tree adds nothing.
  tree.Link("__Download/site/alink", tree.At("__Download/a"));
  tree.Link("__Download/site/up", tree.At("__Download"));
  EXPECT_EQ(Evaluate(*guard, "pathname of download storage folder"), "string: " + tree.At("__Download"));
  EXPECT_EQ(Evaluate(*guard, "total size of download storage folder"), "integer: 223");
  EXPECT_EQ(Evaluate(*guard, "names of files of download storage folder"), "string: a");
  // Only the download storage folder has a total size.
  EXPECT_EQ(Evaluate("total size of folder " + Quoted(tree.At("__Download"))), "Error: OperationNotDefined");
}

}  // namespace

namespace {

std::uint32_t KeyOf(const std::string& path) {
  const file object{FileLocation(path)};
  CacheKey key;
  filesystem_object::AddToCacheKey(key, &object);
  return key.sum;
}

TEST(FilesystemObject, CacheKeyFollowsPathSizeTimeAndLinkState) {
  ScratchTree tree;
  const std::string path = tree.Write("f", "abc");
  const std::string other = tree.Write("g", "abc");
  ::utimes(path.c_str(), nullptr);
  const std::uint32_t first = KeyOf(path);
  EXPECT_EQ(KeyOf(path), first);
  EXPECT_NE(KeyOf(other), first);
  // Reading leaves it; a new modification second or a new size changes it.
  EXPECT_EQ(TestPeer::Run("cat " + path), "abc");
  EXPECT_EQ(KeyOf(path), first);
  struct timeval later[2] = {{2000000000, 0}, {2000000000, 0}};
  ASSERT_EQ(::utimes(path.c_str(), later), 0);
  const std::uint32_t touched = KeyOf(path);
  EXPECT_NE(touched, first);
  std::ofstream(path, std::ios::app) << "d";
  ASSERT_EQ(::utimes(path.c_str(), later), 0);
  EXPECT_NE(KeyOf(path), touched);
  // The same file through a link has the link's path and state.
  tree.Link("l", path);
  EXPECT_NE(KeyOf(tree.At("l")), KeyOf(path));
}

}  // namespace

namespace {

TEST(ResolveFileLocation, LinkTextsOfLinksAndBrokenLinks) {
  ScratchTree tree;
  const std::string plain = tree.Write("plain", "x");
  tree.Link("good", plain);
  tree.Link("dangling", "nowhere");
  tree.Link("long", std::string(1100, 'n'));
  auto resolved = [&](const std::string& name, bool allowDangling) {
    ResolvedLocation r;
    r.location = FileLocation(tree.At(name));
    ResolveFileLocation(r, true, allowDangling);
    return r;
  };
  EXPECT_EQ(LinkTargetString(resolved("good", false)) + "\n", TestPeer::Run("readlink " + tree.At("good")));
  EXPECT_EQ(LinkTargetString(resolved("dangling", true)), "nowhere");
  EXPECT_THROW(resolved("dangling", false), NoSuchObject);
  EXPECT_THROW(LinkTargetString(resolved("plain", false)), NoSuchObject);
  EXPECT_THROW(resolved("absent", true), NoSuchObject);
  EXPECT_EQ(LinkTargetString(resolved("long", true)), std::string(1023, 'n'));
  EXPECT_EQ(LocationNameString(resolved("good", false)), "good");
  // An object built on a link keeps the link's own path and its text.
  const file linked{FileLocation(tree.At("good"))};
  EXPECT_EQ(linked.PathnameString(), tree.At("good"));
  EXPECT_EQ(linked.LinkTarget(), plain);
  EXPECT_EQ(linked.RegularFileSize(), 1u);
}

}  // namespace
