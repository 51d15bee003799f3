#include "sites/content/notation_holder.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "sites/content/notation_cache.h"
#include "sites/content/tests/content_test_support.h"

namespace {

using namespace ContentTests;

struct OldItem {
  std::uint64_t id;
  std::uint32_t flags;
  std::uint16_t actionState;
};

class NotationHolderTest : public ContentTest {
 protected:
  // Writes the old records of `file`: ranges [10 i + 1, 10 i + 9), set-apart fields.
  static void WriteOld(MessageFile& file, const std::vector<OldItem>& old) {
    for (std::uint32_t i = 0; i < old.size(); ++i) {
      NotationRecord record = SampleRecord(i, 10 * i + 1, 10 * i + 9);
      record.itemId = old[i].id;
      record.flags = old[i].flags;
      record.actionState = old[i].actionState;
      if (!(old[i].flags & NotationFlags::Relevant)) record.hiddenSince = 0;
      file.GetNotationFile().Write(record, i);
    }
  }
  static NotationRecord Read(MessageFile& file, std::uint32_t ordinal) {
    NotationRecord record;
    file.GetNotationFile().Read(record, ordinal);
    return record;
  }
  // The site's list of removed items, where the gather keeps it.
  std::string List() const { return SiteFolder() + "/__Local/Deleted"; }

  static constexpr std::uint32_t kLeaf = NotationFlags::Leaf;
  static constexpr std::uint32_t kShown = NotationFlags::Leaf | NotationFlags::Relevant;
};

}  // namespace

TEST_F(NotationHolderTest, NotationsFollowTheirIdsIntoTheNewFile) {
  MessageFile& file = AddFile("content.fxf");
  WriteOld(file, {{1001, kShown | NotationFlags::RelevanceNoticed, 1},
                  {1002, kShown, 1},
                  {1003, kLeaf, 1},
                  {1004, kShown, 0x10},
                  {1005, NotationFlags::Relevant, 1},
                  {1006, kShown, 1}});
  const std::string oldBytes = CoreTests::ReadFile(file.NotationFileLocation().NativePath());
  {
    NotationHolder holder;
    holder.Open(file);
    ASSERT_EQ(holder.Items().size(), 1u);
    EXPECT_EQ(holder.Items()[0]->index.size(), 5u) << "the record without leaf or group bit is not indexed";
    EXPECT_EQ(CoreTests::ReadFile(file.HeldNotationLocation().NativePath()), oldBytes);
    EXPECT_FALSE(CoreTests::Exists(file.NotationFileLocation().NativePath()));

    holder.TransferNotation(file, 1002, 0, kLeaf, 50, 60, 2, false);
    const std::uint32_t fresh = holder.TransferNotation(file, 2000, 1, 0, 61, 70, 0, false);
    holder.TransferNotation(file, 1003, 2, kLeaf, 71, 80, 0, false);
    EXPECT_EQ(fresh, NotationFlags::Relevant | NotationFlags::HasBeenRelevant);

    const NotationRecord carried = Read(file, 0);
    const NotationRecord old = SampleRecord(1, 0, 1);
    EXPECT_EQ(carried.itemId, 1002u);
    EXPECT_EQ(carried.rangeStart, 50u);
    EXPECT_EQ(carried.parentDistance, 2u);
    EXPECT_EQ(carried.flags, kShown);
    EXPECT_EQ(carried.reportMark, old.reportMark);
    EXPECT_EQ(carried.actionTimes[3], old.actionTimes[3]);
    EXPECT_GT(Read(file, 1).relevantSince, 0);

    std::map<std::uint64_t, std::string> seen;
    holder.TransferRemaining(FileLocation(List()), [&](std::uint64_t id, Site& owner) { seen[id] = owner.Name(); });
    EXPECT_EQ(seen, (std::map<std::uint64_t, std::string>{{1001, "lab"}, {1004, "lab"}, {1006, "lab"}}));
    EXPECT_EQ(CoreTests::ReadFile(List()), "-1001\r\n!1006\r\n");
    holder.MarkCommit();
  }
  EXPECT_FALSE(CoreTests::Exists(file.HeldNotationLocation().NativePath()));
  EXPECT_EQ(file.GetNotationFile().recordCount, 3u);
  EXPECT_EQ(Read(file, 2).itemId, 1003u);
}

// The records carried over are the ones read as the holder took the file: the set-aside copy
// replaced by something else (a FIFO planted where the notation file was, moved aside with it)
// takes nothing from the items that follow, which a completed action would otherwise lose.
TEST_F(NotationHolderTest, CarriedRecordsAreThoseReadWhenTheFileWasTaken) {
  MessageFile& file = AddFile("content.fxf");
  WriteOld(file, {{1, kShown, 1}, {2, kLeaf, 1}});
  {
    NotationHolder holder;
    holder.Open(file);
    const std::string held = file.HeldNotationLocation().NativePath();
    std::filesystem::remove(held);
    ASSERT_EQ(::mkfifo(held.c_str(), 0600), 0);
    holder.TransferNotation(file, 2, 0, kLeaf, 10, 20, 0, false);
    const NotationRecord carried = Read(file, 0);
    EXPECT_EQ(carried.itemId, 2u);
    EXPECT_EQ(carried.reportMark, SampleRecord(1, 0, 1).reportMark);
    EXPECT_EQ(carried.actionTimes[3], SampleRecord(1, 0, 1).actionTimes[3]);
    holder.MarkCommit();
  }
}

// A record a handle still holds (an action that has just ended holds its item's) is written
// before the file is taken: taken from disk as it was, the item would lose the action's end.
TEST_F(NotationHolderTest, ARecordAHandleStillHoldsIsCarriedAsItStands) {
  MessageFile& file = AddFile("content.fxf");
  auto items = ItemsOf(file, 1);
  WriteRecords(file, items);
  NotationHandle handle(*items[0]);
  handle.GetForChange().reportMark = 77;
  {
    NotationHolder holder;
    holder.Open(file);
    holder.TransferNotation(file, items[0]->itemId, 0, kLeaf, 1, 9, 0, false);
    EXPECT_EQ(Read(file, 0).reportMark, 77u);
    holder.MarkCommit();
  }
}

TEST_F(NotationHolderTest, WithoutCommitTheOldNotationFileAndItsCountComeBack) {
  MessageFile& file = AddFile("content.fxf");
  WriteOld(file, {{1, kShown, 1}, {2, kShown, 1}, {3, kLeaf, 1}, {4, kLeaf, 1}});
  const std::string oldBytes = CoreTests::ReadFile(file.NotationFileLocation().NativePath());
  {
    NotationHolder holder;
    holder.Open(file);
    holder.TransferNotation(file, 2, 0, kLeaf, 1, 9, 0, false);
  }
  EXPECT_EQ(CoreTests::ReadFile(file.NotationFileLocation().NativePath()), oldBytes);
  EXPECT_FALSE(CoreTests::Exists(file.HeldNotationLocation().NativePath()));
  EXPECT_EQ(file.GetNotationFile().recordCount, 4u);
  // So a save stores every old record.
  file.fileId = 3;
  file.GetNotationFile().StoreFileInDatabase(3, true);
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM NOTATION_FILE WHERE File_Id = 3"), "4");
}

TEST_F(NotationHolderTest, TheNewestItemIsAskedFirstAndSideLinedFilesHoldNothing) {
  MessageFile& first = AddFile("first.fxf");
  MessageFile& second = AddFile("second.fxf");
  MessageFile& sideLined = AddFile("aside.fxf");
  WriteOld(first, {{7, kShown, 1}});
  WriteOld(second, {{8, kLeaf, 1}, {7, kLeaf, 1}});
  WriteOld(sideLined, {{7, kShown, 1}});
  sideLined.sideLined = true;
  const std::string asideBytes = CoreTests::ReadFile(sideLined.NotationFileLocation().NativePath());

  NotationHolder holder;
  holder.PushItem(first);
  holder.PushItem(second);
  holder.PushItem(sideLined);
  EXPECT_TRUE(holder.Items()[0]->index.empty());
  EXPECT_EQ(CoreTests::ReadFile(sideLined.NotationFileLocation().NativePath()), asideBytes) << "not moved";

  holder.TransferNotation(first, 7, 0, kLeaf, 1, 9, 0, false);
  EXPECT_EQ(Read(first, 0).flags, kLeaf) << "from the second file's old record";
  EXPECT_EQ(holder.Items()[1]->index[1].marks, NotationHolderItem::kCarriedOver);
  EXPECT_EQ(holder.Items()[2]->index[0].marks & NotationHolderItem::kCarriedOver, 0);
  holder.MarkCommit();
}

TEST_F(NotationHolderTest, ARemovedFileLeavesItsSiteOnCommit) {
  MessageFile& file = AddFile("gone.fxf");
  file.fileId = 12;
  WriteOld(file, {{1, kShown, 1}});
  const std::string dat = file.NotationFileLocation().NativePath();
  const std::string held = file.HeldNotationLocation().NativePath();
  {
    NotationHolder holder;
    holder.PushItemRemoved(file);
    holder.MarkCommit();
  }
  EXPECT_EQ(site->FirstItem(), nullptr);
  EXPECT_EQ(site->droppedFileIds, std::vector<std::uint32_t>{12});
  EXPECT_FALSE(CoreTests::Exists(dat));
  EXPECT_FALSE(CoreTests::Exists(held));
}
