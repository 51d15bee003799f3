// Applying staged files to the site "lab": removed, changed and new content files with the
// content-item list and the items' notations kept in step, a failing commit hook, and a file
// that cannot be read back.
#include <gtest/gtest.h>

#include <filesystem>

#include "agent/core/tests/core_test_support.h"
#include "sites/content/tests/content_test_support.h"
#include "sites/gather/gathered_files.h"
#include "sites/gather/site_sync_state.h"
#include "sites/std_file_list.h"

namespace {

using namespace ContentTests;

// A content file of items with the given ids.
std::string ContentOf(std::initializer_list<int> ids) {
  // Each id becomes one digest part, and the closing "--d--" line ends the digest. {11, 12} gives
  // two parts whose x-tarnel-id headers are the ids ItemWithId looks up later.
  std::string text = "Content-Type: multipart/digest; boundary=d\r\n\r\n";
  for (int id : ids)
    text += "--d\r\nContent-Type: application/x-tarnel\r\nx-tarnel-id: " + std::to_string(id) + "\r\n\r\nbody\r\n";
  return text + "--d--\r\n";
}

class GatheredFilesTest : public ListTest<AdviceListHooks> {
 protected:
  void SetUp() override {
    // The base set-up has to run first, since the next two lines dereference the inherited `site`.
    ListTest<AdviceListHooks>::SetUp();
    // This is the staging folder, where Stage writes. It is distinct from SiteFolder(), the folder
    // InFolder checks, so a test can tell a staged file from an applied one.
    std::filesystem::create_directories(site->GetFolder().NativePath());
    state = std::make_unique<SiteSyncState>(*site, &AdviceList::Instance(), DigestAlgorithmList{"sha256"});
  }
  // A content file of the site, read into the list.
  MessageFile& Loaded(const std::string& name, std::initializer_list<int> ids) {
    MessageFile& file = AddFile(name, ContentOf(ids));
    NotationHolder holder;
    AdviceList::Instance().ReadContentFile(file, holder);
    // Reached only when the read has returned, so a read that throws leaves the holder
    // uncommitted.
    holder.MarkCommit();
    return file;
  }
  // Puts the entry in the site's list and returns a copy, which a test may also push into
  // `changed` or `missing`. An entry pushed into neither stands for a listed file that needs no
  // work.
  FileListEntry Entry(const std::string& name) {
    FileListEntry entry;
    entry.type = "FILE";
    entry.url = "http://sites.example/lab/" + name;
    entry.SetName(name);
    // Seconds times 1000000 gives microseconds. The product, 1766311200000000, does not fit 32
    // bits, hence the ll suffix.
    entry.modified = FileListTimeText(1766311200ll * 1000000);
    list.AddEntry(entry);
    return entry;
  }
  void Stage(const std::string& name, const std::string& bytes) {
    CoreTests::WriteFile(site->GetFolder().NativePath() + "/" + name, bytes);
  }
  // Linear search that answers null for an unknown id. The pointer refers to the list's own item,
  // so look it up again after Apply, which may remove items.
  const AdviceItem* ItemWithId(std::uint64_t id) const {
    AdviceList& items = AdviceList::Instance();
    for (std::uint32_t i = 0; i < items.Count(); ++i)
      if (items.At(i).itemId == id) return &items.At(i);
    return nullptr;
  }
  bool InFolder(const std::string& name) const { return CoreTests::Exists(SiteFolder() + "/" + name); }
  // Runs the sync over the fixture's state. After a successful run `missing` and `changed` are
  // empty, so a test must fill them before each call.
  TransferStatus Apply(const Gather::CommitHook& hook = nullptr) {
    return Gather::SyncSiteByFile(*state, list, contentChanged, hook, nullptr, nullptr, missing, changed);
  }

  std::unique_ptr<SiteSyncState> state;
  STDFileList list;
  std::vector<FileListEntry> missing, changed;
  bool contentChanged = false;
};

}  // namespace

TEST_F(GatheredFilesTest, RemovedChangedAndNewFilesKeepTheListInStep) {
  MessageFile& kept = Loaded("a.qvf", {11, 12});
  Loaded("b.qvf", {21});
  Loaded("c.qvf", {31});
  // Like b.qvf and c.qvf this file is in the folder but not in the list, yet it alone of the three
  // must survive.
  CoreTests::WriteFile(SiteFolder() + "/__reserved", "kept whatever the list says");
  CoreTests::WriteFile(SiteFolder() + "/notes.txt", "listed, unchanged");
  // The user read item 11: its notation must reach the new version of the file.
  AdviceItem* read = const_cast<AdviceItem*>(ItemWithId(11));
  ASSERT_NE(read, nullptr);
  read->SetRead(true);

  // Sorted as lists are: a, d, notes, readme.
  changed.push_back(Entry("a.qvf"));
  missing.push_back(Entry("d.qvf"));
  Entry("notes.txt");
  missing.push_back(Entry("readme.txt"));
  // The new version keeps item 11, drops 12 and adds 13 and 14, so one merge covers all three
  // cases.
  Stage("a.qvf", ContentOf({11, 13, 14}));
  Stage("d.qvf", ContentOf({41}));
  Stage("readme.txt", "not content");
  CoreTests::NewLogEntries log;
  // Drops what the set-up logged, so the lines searched below come from Apply alone.
  log.Take();

  const TransferStatus status = Apply();
  EXPECT_EQ(status.code, 0) << status.MessageView().ToStdString();
  EXPECT_TRUE(contentChanged);
  EXPECT_TRUE(missing.empty());
  EXPECT_TRUE(changed.empty());
  for (const char* name : {"a.qvf", "d.qvf", "notes.txt", "readme.txt", "__reserved"}) EXPECT_TRUE(InFolder(name)) << name;
  for (const char* name : {"b.qvf", "c.qvf"}) EXPECT_FALSE(InFolder(name)) << name;
  EXPECT_EQ(ItemWithId(21), nullptr);
  EXPECT_EQ(ItemWithId(31), nullptr);
  EXPECT_EQ(ItemWithId(12), nullptr);
  ASSERT_NE(ItemWithId(13), nullptr);
  ASSERT_NE(ItemWithId(41), nullptr);
  ASSERT_NE(ItemWithId(11), nullptr);
  EXPECT_TRUE(ItemWithId(11)->flags & NotationFlags::Read);
  // The address is compared: the file object loaded at the start must still own the item after the
  // merge.
  EXPECT_EQ(ItemWithId(11)->file, &kept);
  EXPECT_EQ(site->FindItemByLocation(FileLocation(SiteFolder() + "/b.qvf")), nullptr);
  EXPECT_NE(site->FindItemByLocation(FileLocation(SiteFolder() + "/d.qvf")), nullptr);
  // readme.txt is copied into the folder but holds no content items, so the site gets no file
  // object for it, unlike d.qvf.
  EXPECT_EQ(site->FindItemByLocation(FileLocation(SiteFolder() + "/readme.txt")), nullptr);

  std::string lines;
  for (const std::string& line : log.Take()) lines += line + "\n";
  // Deleted are b and c, merged is a, and added are d and readme.txt. The unchanged notes.txt and
  // the reserved file are in no count.
  EXPECT_NE(lines.find("Gather::SyncSiteByFile deleting files - count: 2"), std::string::npos) << lines;
  EXPECT_NE(lines.find("Gather::SyncSiteByFile merging files - count: 1"), std::string::npos) << lines;
  EXPECT_NE(lines.find("Gather::SyncSiteByFile adding files - count: 2"), std::string::npos) << lines;
}

TEST_F(GatheredFilesTest, AFailingCommitHookChangesNothing) {
  Loaded("a.qvf", {11});
  Loaded("b.qvf", {21});
  changed.push_back(Entry("a.qvf"));
  Stage("a.qvf", ContentOf({11, 12}));
  // b.qvf is unlisted and would be deleted by a sync that went on. Finding it and item 21
  // afterwards shows that the hook is asked before anything is removed.
  const TransferStatus status = Apply([](const STDFileList&, Site&, bool&) {
    return TransferStatus(TransferStatus::UnknownCondition, UText("refused"));
  });
  EXPECT_EQ(status.code, TransferStatus::UnknownCondition);
  EXPECT_TRUE(InFolder("b.qvf"));
  EXPECT_NE(ItemWithId(21), nullptr);
  EXPECT_EQ(ItemWithId(12), nullptr);
  // The staged copy has not been moved away either.
  EXPECT_TRUE(CoreTests::Exists(site->GetFolder().NativePath() + "/a.qvf"));
  EXPECT_FALSE(contentChanged);
}

TEST_F(GatheredFilesTest, AFileThatCannotBeReadBackEndsWithSiteDataCorrupted) {
  Loaded("a.qvf", {11});
  changed.push_back(Entry("a.qvf"));
  // A digest without a boundary cannot be split.
  Stage("a.qvf", "Content-Type: multipart/digest\r\n\r\n--d\r\n\r\nx\r\n--d--\r\n");
  const TransferStatus status = Apply();
  EXPECT_EQ(status.code, 26);
  // The old item is gone although no new one could be read in its place: the failure does not
  // bring back the earlier content.
  EXPECT_EQ(ItemWithId(11), nullptr);
  EXPECT_TRUE(InFolder("a.qvf"));  // the file already handled stays changed
}
