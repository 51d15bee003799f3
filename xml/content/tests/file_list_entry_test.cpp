// The file-list entry record: names split into file name and directory, the local path,
// equality, clearing decrypted metadata, entries of local files; the entry reader's rules for
// names that carry a path; the merger keeping one name in two directories apart.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/streams/line_maker.h"
#include "xml/content/file_list_entry_maker.h"
#include "xml/content/file_list_merger.h"
#include "testsupport/peer.h"

namespace {

// Exercises the file-list entry record, the reader that builds entries from header lines, and the
// merger. Digest and Entry make a fixed sample, which the tests copy and alter so that one
// difference decides the outcome. ReadEntry sends a whole header set through LineMaker and
// FileListEntryMaker into an EntryCollector, so the reader is judged by what it delivers or
// throws. The local-file test takes its expected time and URL from a Python process instead of
// from the code under test.
OpenSSLHashValue Digest(int nid, unsigned char fill, std::uint32_t length) {
  OpenSSLHashValue v;
  v.algorithm = nid;
  v.length = length;
  std::memset(v.bytes, fill, length);
  return v;
}

FileListEntry Entry(const char* type, const char* listed) {
  FileListEntry e;
  // The type must be set before SetName, which consults it to decide whether the directory is
  // kept.
  e.type = type;
  e.SetName(listed);
  e.url = "http://r/x";
  e.size = 5;
  e.modified = "Mon, 21 Dec 2026 10:00:00 +0000";
  // The digests differ in algorithm, fill and length, so swapping them or dropping one is visible
  // to the equality test.
  e.hashes = {Digest(64, 1, 20), Digest(672, 2, 32)};
  return e;
}

}  // namespace

// Both "/" and "\" separate: "a/b\c.txt" is cut after the backslash into "a/b\" and "c.txt". Only
// the exact type NONCLIENTFILEPATH keeps the first half; for the other types it is dropped and the
// local path is the bare name. A name ending in a separator, "d/", leaves an empty file name.
TEST(FileListEntry, SetNameSplitsAtTheLastSeparator) {
  const struct {
    const char* type;
    const char* listed;
    const char* name;
    const char* directory;
    const char* path;
  } cases[] = {
      {"NONCLIENTFILEPATH", "a/b\\c.txt", "c.txt", "a/b\\", "a/b\\c.txt"},
      {"FILE", "a/b\\c.txt", "c.txt", "", "c.txt"},
      {"NONCLIENTFILE", "x\\y", "y", "", "y"},
      {"NONCLIENTFILEPATH", "plain.txt", "plain.txt", "", "plain.txt"},
      {"nonclientfilepath", "d/e", "e", "", "e"},  // only the exact kind keeps a directory
      {"NONCLIENTFILEPATH", "d/", "", "d/", "d/"},
  };
  for (const auto& c : cases) {
    FileListEntry e;
    e.type = c.type;
    // Stale values are planted in the directory and the second name, so the checks below prove
    // that SetName overwrites or clears them even when the listed name has no directory.
    e.directory = "old/";
    e.secondName = "old";
    e.SetName(c.listed);
    EXPECT_EQ(e.name, c.name) << c.type << " " << c.listed;
    EXPECT_EQ(e.directory, c.directory) << c.type << " " << c.listed;
    EXPECT_EQ(e.secondName, "") << c.type << " " << c.listed;
    EXPECT_EQ(e.LocalPath(), c.path) << c.type << " " << c.listed;
  }
  FileListEntry second = Entry("NONCLIENTFILEPATH", "d/n");
  // When a second name is set, LocalPath puts it in place of the name but keeps the directory:
  // "d/" + "local-n".
  second.secondName = "local-n";
  EXPECT_EQ(second.LocalPath(), "d/local-n");
}

// URL, type and version vectors may differ between equal entries. Size, time text, both names, the
// directory and the digests all count, with letter case and the order of the digests included.
TEST(FileListEntry, EqualityComparesTheFileNotWhereItComesFrom) {
  const FileListEntry base = Entry("NONCLIENTFILEPATH", "d/n.txt");
  const struct {
    const char* what;
    void (*change)(FileListEntry&);
    bool equal;
  } cases[] = {
      {"same", [](FileListEntry&) {}, true},
      {"url", [](FileListEntry& e) { e.url = "http://elsewhere/y"; }, true},
      {"type", [](FileListEntry& e) { e.type = "FILE"; }, true},
      {"versions", [](FileListEntry& e) { e.creationVersions.components[0] = 3; e.modificationVersions.components[1] = 4; }, true},
      {"hashes reordered", [](FileListEntry& e) { std::swap(e.hashes[0], e.hashes[1]); }, false},
      {"hash missing", [](FileListEntry& e) { e.hashes.pop_back(); }, false},
      {"hash byte", [](FileListEntry& e) { e.hashes[1].bytes[31] ^= 1; }, false},
      {"hash algorithm", [](FileListEntry& e) { e.hashes[0].algorithm = 4; }, false},
      {"size", [](FileListEntry& e) { e.size = 6; }, false},
      {"modified", [](FileListEntry& e) { e.modified = "Mon, 21 Dec 2026 10:00:01 +0000"; }, false},
      {"name case", [](FileListEntry& e) { e.name = "N.txt"; }, false},
      {"second name", [](FileListEntry& e) { e.secondName = "n.txt"; }, false},
      {"directory", [](FileListEntry& e) { e.directory = "D/"; }, false},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh copy of base, so changes do not add up. Equality is asked in
    // both directions to show that it is symmetric, and NotEquals must be its exact opposite.
    FileListEntry other = base;
    c.change(other);
    EXPECT_EQ(base.Equals(other), c.equal) << c.what;
    EXPECT_EQ(other.Equals(base), c.equal) << c.what;
    EXPECT_EQ(base.NotEquals(other), !c.equal) << c.what;
  }
  // Two empty digests are no match.
  FileListEntry unset = base, unset2 = base;
  // The two copies agree in everything else, so the default digests alone make them unequal.
  unset.hashes = unset2.hashes = {OpenSSLHashValue()};
  EXPECT_FALSE(unset.Equals(unset2));
}

// Every member to be cleared is given a value first, so that each check could fail. The mark stays
// true, and the two listed digests stay, since only the agent's own set is emptied.
TEST(FileListEntry, ClearDecryptedMetadataKeepsTheMark) {
  FileListEntry e = Entry("FILE", "n");
  e.encryptedData = "secret";
  e.transform = "tr";
  e.agentSize = 9;
  e.agentHashes = {Digest(64, 3, 20)};
  e.metadataDecrypted = true;
  e.ClearDecryptedMetadata();
  EXPECT_EQ(e.encryptedData, "");
  EXPECT_EQ(e.transform, "");
  EXPECT_EQ(e.agentSize, 0u);
  EXPECT_TRUE(e.agentHashes.empty());
  EXPECT_TRUE(e.metadataDecrypted);
  EXPECT_EQ(e.hashes.size(), 2u);
}

TEST(FileListEntry, FromLocalFileAsTheListsWriteIt) {
  const FileLocation file(std::string("/var/tmp/site folder/caf\xC3\xA9 n.txt"));
  ManyVersion v1, v2;
  v1.components[0] = 2;
  v2.components[0] = 5;
  const std::int64_t when = 1798192800123456;  // a fraction of a second is not written
  // The listed name has a directory, "sub\", but the entry gets type FILE, so only the part after
  // the backslash remains. The time counts microseconds: 1798192800123456 is second 1798192800
  // plus 123456 microseconds.
  const FileListEntry e = FileListEntry::FromLocalFile(file, "sub\\caf\xC3\xA9 n.txt", when, 77, v1, v2);
  EXPECT_EQ(e.type, "FILE");
  EXPECT_EQ(e.name, "caf\xC3\xA9 n.txt");
  EXPECT_EQ(e.directory, "");
  EXPECT_EQ(e.size, 77u);
  EXPECT_TRUE(e.hashes.empty());
  EXPECT_TRUE(e.encryptedData.empty());
  EXPECT_EQ(e.creationVersions.components[0], 2u);
  EXPECT_EQ(e.modificationVersions.components[0], 5u);
  // Python prints two lines, the UTC time of the whole second and then the file URI. The single
  // quotes keep the path, which contains spaces, one shell argument.
  const std::string expected = TestPeer::Run(
      "python3 -c \"import sys,time,pathlib; p=sys.argv[1]; "
      "print(time.strftime('%a, %d %b %Y %H:%M:%S +0000', time.gmtime(1798192800))); "
      "print(pathlib.Path(p).as_uri())\" '" + file.Text() + "'");
  // The first line break parts the time from the URI. The URI keeps the break that print added,
  // which is why one is appended to the entry's URL before comparing.
  const std::size_t cut = expected.find('\n');
  ASSERT_NE(cut, std::string::npos);
  EXPECT_EQ(e.modified, expected.substr(0, cut));
  // Python writes upper-case escapes, the agent lower-case ones.
  std::string url = e.url + "\n", expectedUrl = expected.substr(cut + 1);
  // The whole of both texts is lowered, not just the escapes, so this comparison does not notice a
  // difference in letter case elsewhere in the URL.
  for (std::string* text : {&url, &expectedUrl})
    for (char& ch : *text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(url, expectedUrl);
  // Before 1970 the second is rounded down.
  EXPECT_EQ(FileListTimeText(-1), "Wed, 31 Dec 1969 23:59:59 +0000");
}

namespace {

struct EntryCollector : FileListEntryReceiver {
  void AddEntry(const FileListEntry& e) override { entries.push_back(e); }
  std::vector<FileListEntry> entries;
};

// The blank line at the end closes the header set, upon which the maker hands its entry to the
// collector. An exception from the maker passes out through ReceiveWhole to the caller.
std::vector<FileListEntry> ReadEntry(const std::string& type, const std::string& name) {
  EntryCollector out;
  FileListEntryMaker maker;
  LineMaker lines(maker.SetTarget(out));
  DataReceiver::ReceiveWhole(lines, UText("url: http://r/x\r\ntype: " + type +
                                          "\r\nmodified: Mon, 21 Dec 2026 10:00:00 +0000\r\nname: " + name + "\r\n\r\n"));
  return out.entries;
}

}  // namespace

// Escapes are decoded before the name is judged: "dir%2Fsub%5Cx.txt" becomes "dir/sub\x.txt" and
// splits like a plain path, while "%5Croot/x" is refused as starting at the root. ".." is refused
// only as a whole component, so "..x/y.." passes. A FILE name may lose a prefix ending in a
// backslash, but a "/" in it is refused, as is a zero byte.
TEST(FileListEntryMaker, OnlyPathEntriesKeepARelativeDirectory) {
  const struct {
    const char* type;
    const char* name;
    const char* file;  // nullptr: refused
    const char* directory;
  } cases[] = {
      {"NONCLIENTFILEPATH", "dir/sub/x.txt", "x.txt", "dir/sub/"},
      {"NONCLIENTFILEPATH", "dir%2Fsub%5Cx.txt", "x.txt", "dir/sub\\"},
      {"NONCLIENTFILEPATH", "./x", "x", "./"},
      {"NONCLIENTFILEPATH", "..x/y..", "y..", "..x/"},
      {"NONCLIENTFILEPATH", "../x", nullptr, nullptr},
      {"NONCLIENTFILEPATH", "a/../../x", nullptr, nullptr},
      {"NONCLIENTFILEPATH", "a\\..\\x", nullptr, nullptr},
      {"NONCLIENTFILEPATH", "/etc/passwd", nullptr, nullptr},
      {"NONCLIENTFILEPATH", "%5Croot/x", nullptr, nullptr},
      {"NONCLIENTFILEPATH", "a/..", nullptr, nullptr},
      {"NONCLIENTFILEPATH", "a/", nullptr, nullptr},
      {"FILE", "a\\b.txt", "b.txt", ""},
      {"FILE", "a\\..", nullptr, nullptr},
      {"FILE", "a/b.txt", nullptr, nullptr},
      {"NONCLIENTFILE", "a/b.txt", nullptr, nullptr},
      {"FILE", "x%00y", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.name);
    if (!c.file) {
      EXPECT_THROW(ReadEntry(c.type, c.name), UnsafeFileListName);
      continue;
    }
    const std::vector<FileListEntry> e = ReadEntry(c.type, c.name);
    // ASSERT ends the test here when no entry arrived, before e[0] is read from an empty vector.
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].name, c.file);
    EXPECT_EQ(e[0].directory, c.directory);
  }
}

TEST(FileListMerger, OneNameInTwoDirectoriesIsTwoFiles) {
  FileListMerger merger;
  struct Listed {
    const char* name;
    std::uint32_t modified;
  };
  // Feeds one list in the order the merger is given it: header set, entries, end of list. The
  // source number serves as both the list's version and its first source version component.
  auto part = [&](std::uint32_t source, std::initializer_list<Listed> names) {
    FileListHeader h;
    h.version = source;
    h.sourceVersions.components[0] = source;
    merger.HeaderSet(h);
    for (const Listed& listed : names) {
      FileListEntry e = Entry("NONCLIENTFILEPATH", listed.name);
      e.creationVersions.components[0] = 1;
      e.modificationVersions.components[0] = listed.modified;
      merger.AddEntry(e);
    }
    merger.EndOfList();
  };
  part(3, {{"b/x.txt", 3}, {"a/x.txt", 3}, {"y.txt", 3}});
  // Only a/x.txt changed in the newer part; b/x.txt, listed again as it was, stays.
  part(4, {{"b/x.txt", 3}, {"a/x.txt", 4}, {"y.txt", 3}});
  std::string listed;
  for (const FileListEntry& e : merger.Entries())
    listed += e.LocalPath() + "@" + std::to_string(e.modificationVersions.components[0]) + " ";
  EXPECT_EQ(listed, "a/x.txt@4 b/x.txt@3 y.txt@3 ");
}
