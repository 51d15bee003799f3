// FileListMerger: which part's entry survives, by version vectors, and the order of names.
#include <gtest/gtest.h>

#include "xml/content/file_list_merger.h"

namespace {

FileListEntry Entry(const char* name, std::uint32_t v1, std::uint32_t v2) {
  FileListEntry e;
  e.name = name;
  e.creationVersions.components[0] = v1;
  e.modificationVersions.components[0] = v2;
  return e;
}

FileListHeader Header(std::uint32_t version, std::uint32_t source) {
  FileListHeader h;
  h.version = version;
  h.sourceVersions.components[0] = source;
  return h;
}

void Part(FileListMerger& merger, std::uint32_t source, std::initializer_list<FileListEntry> entries) {
  merger.HeaderSet(Header(source, source));
  for (const FileListEntry& e : entries) merger.AddEntry(e);
  merger.EndOfList();
}

std::string Names(const FileListMerger& merger) {
  std::string out;
  for (const FileListEntry& e : merger.Entries())
    out += e.name + "@" + std::to_string(e.modificationVersions.components[0]) + " ";
  return out;
}

}  // namespace

TEST(FileListMerger, SinglePartKeepsWellFormedEntriesInNameOrder) {
  FileListMerger merger;
  Part(merger, 5, {Entry("b", 1, 2), Entry("A", 1, 5), Entry("high", 1, 6), Entry("backwards", 3, 2), Entry("", 0, 0)});
  EXPECT_EQ(Names(merger), "@0 A@5 b@2 ");
  EXPECT_EQ(merger.Header().version, 5u);
}

TEST(FileListMerger, NewerPartReplacesAndDropsWhatItMovedPast) {
  FileListMerger merger;
  Part(merger, 5, {Entry("a", 1, 2), Entry("kept", 1, 5), Entry("gone", 1, 3)});
  // Part 2 (versions 7) is newer: a is replaced, gone (V2 3 < 7) drops out, kept (5 < 7) too.
  Part(merger, 7, {Entry("a", 1, 6), Entry("c", 7, 7)});
  EXPECT_EQ(Names(merger), "a@6 c@7 ");
  EXPECT_EQ(merger.Header().version, 7u);
  EXPECT_EQ(merger.Header().sourceVersions.components[0], 7u);
}

TEST(FileListMerger, OlderPartKeepsCoveredEntries) {
  FileListMerger merger;
  Part(merger, 7, {Entry("a", 1, 6), Entry("z", 1, 7)});
  // An older part (3): a's older entry is covered by the merged state; its own new file b
  // is older than the merged versions and dropped; z survives because 3 is not greater than 7.
  Part(merger, 3, {Entry("a", 1, 2), Entry("b", 1, 2)});
  EXPECT_EQ(Names(merger), "a@6 z@7 ");
  EXPECT_EQ(merger.Header().version, 7u);
}

TEST(FileListMerger, CaseVariantsSortTogetherButAreDifferentFiles) {
  FileListMerger merger;
  Part(merger, 5, {Entry("readme", 1, 5), Entry("README", 1, 5), Entry("Readme2", 1, 5)});
  ASSERT_EQ(merger.Entries().size(), 3u);
  EXPECT_EQ(merger.Entries()[2].name, "Readme2");

  struct Out : FileListReceiver {
    void HeaderSet(const FileListHeader&) override { text += "["; }
    void AddEntry(const FileListEntry& e) override { text += e.name + ","; }
    void EndOfList() override { text += "]"; }
    std::string text;
  } out;
  merger.Deliver(out);
  EXPECT_EQ(out.text.front(), '[');
  EXPECT_EQ(out.text.back(), ']');
  merger.Reset();
  EXPECT_TRUE(merger.Entries().empty());
}
