#include "sites/content/notation_cache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "sites/content/tests/content_test_support.h"
#include "testsupport/read_only_mount.h"

namespace {

using namespace ContentTests;

class NotationCacheTest : public ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    NotationCache::Instance().DropAll();
  }
  NotationCache& cache = NotationCache::Instance();

  // The stored record at `ordinal` of the file's notation file on disk.
  NotationRecord OnDisk(MessageFile& file, std::uint32_t ordinal) {
    const std::string bytes = CoreTests::ReadFile(file.NotationFileLocation().NativePath());
    NotationRecord record;
    record.FromStored(StoredNotation::FromBytes(UText(bytes.substr(ordinal * kStoredNotationSize, kStoredNotationSize))));
    return record;
  }
};

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

}  // namespace

TEST_F(NotationCacheTest, AFreeRecordStaysAttachedAndIsTakenBackWithoutReading) {
  MessageFile& file = AddFile("content.fxf");
  auto items = ItemsOf(file, 1);
  WriteRecords(file, items);
  AdviceItem& item = *items[0];

  NotationRecord& first = cache.Acquire(item);
  NotationRecord& second = cache.Acquire(item);
  EXPECT_EQ(&first, &second);
  EXPECT_EQ(first.references, 2);
  EXPECT_EQ(first.itemId, 1000u);
  cache.Release(first);
  cache.Release(first);
  EXPECT_EQ(first.references, 0);
  EXPECT_EQ(item.notation, &first);
  EXPECT_EQ(cache.FreeCount(), 1u);

  // The notation file is gone: taking the record back must not read it.
  file.DetachNotationFile(true);
  EXPECT_EQ(&cache.Acquire(item), &first);
  EXPECT_EQ(cache.FreeCount(), 0u);
  cache.Release(first);
}

TEST_F(NotationCacheTest, AFullCacheReusesTheOldestFreeRecordWritingItFirstWhenChanged) {
  MessageFile& file = AddFile("content.fxf");
  auto items = ItemsOf(file, NotationCache::kCapacity + 2);
  WriteRecords(file, items);
  for (std::uint32_t i = 0; i < NotationCache::kCapacity; ++i) {
    NotationHandle handle(*items[i]);
    if (i == 0) handle.GetForChange().reportMark = 4242;
  }
  EXPECT_EQ(cache.Count(), NotationCache::kCapacity);
  EXPECT_EQ(OnDisk(file, 0).reportMark, 0u) << "a changed record stays in memory while cached";

  NotationRecord* oldest = items[0]->notation;
  NotationRecord& reused = cache.Acquire(*items[NotationCache::kCapacity]);
  EXPECT_EQ(&reused, oldest);
  EXPECT_EQ(items[0]->notation, nullptr);
  EXPECT_EQ(reused.itemId, 1000u + NotationCache::kCapacity);
  EXPECT_EQ(OnDisk(file, 0).reportMark, 4242u) << "written as it left the cache";
  EXPECT_EQ(cache.Count(), NotationCache::kCapacity);

  // The next one takes the record released second; nothing else moves.
  NotationRecord* next = items[1]->notation;
  EXPECT_EQ(&cache.Acquire(*items[NotationCache::kCapacity + 1]), next);
  cache.Release(reused);
  cache.Release(*next);
}

TEST_F(NotationCacheTest, SettersChangeTheRecordOnlyWhenTheBitDiffers) {
  MessageFile& file = AddFile("content.fxf");
  auto items = ItemsOf(file, 1);
  WriteRecords(file, items);
  AdviceItem& item = *items[0];
  site->ClearChanged();

  item.SetNotationFlag(11, false);
  {
    NotationHandle handle(item);
    EXPECT_FALSE(handle.Get().dirty);
  }
  EXPECT_FALSE(site->IsChanged());

  item.flags |= NotationFlags::Read;
  item.SetRead(false);
  EXPECT_FALSE(item.flags & NotationFlags::Read) << "the item's copy follows even without a change";

  item.SetRead(true);
  item.SetRelevant(true, 0, 0);
  {
    NotationHandle handle(item);
    EXPECT_TRUE(handle.Get().dirty);
    EXPECT_EQ(handle.Get().flags & (NotationFlags::Read | NotationFlags::Relevant | NotationFlags::HasBeenRelevant),
              NotationFlags::Relevant | NotationFlags::HasBeenRelevant);
  }
  EXPECT_EQ(item.flags & (NotationFlags::Read | NotationFlags::Relevant), NotationFlags::Relevant);
  EXPECT_TRUE(item.flags & NotationFlags::RelevanceNoticed) << "a leaf's change is noticed";
  EXPECT_TRUE(site->IsChanged());

  item.SetRelevant(false, 0, 0);
  item.SetDeleted(true);
  item.SetDeleted(false);
  NotationHandle handle(item);
  EXPECT_EQ(handle.Get().hiddenSince, 0);
  EXPECT_TRUE(handle.Get().flags & NotationFlags::HasBeenRelevant);
  EXPECT_FALSE(handle.Get().flags & (NotationFlags::Relevant | NotationFlags::Deleted));
}

TEST_F(NotationCacheTest, AFutureTimestampIsPulledBackByChangeAccessOnly) {
  MessageFile& file = AddFile("content.fxf");
  auto items = ItemsOf(file, 1);
  WriteRecords(file, items);
  const std::int64_t future = NotationNow() + 3600ll * 1000000;
  items[0]->SetNotationTimestamp(future);
  NotationHandle handle(*items[0]);
  EXPECT_EQ(handle.Get().timestamp, future);
  const std::int64_t before = NotationNow();
  handle.GetForChange();
  EXPECT_LE(handle.Get().timestamp, before);
  EXPECT_GE(handle.Get().timestamp, before - 2000000);
}

TEST_F(NotationCacheTest, ALostWriteBackIsLogged) {
  MessageFile& file = AddFile("content.fxf");
  auto items = ItemsOf(file, 1);
  WriteRecords(file, items);
  {
    NotationHandle handle(*items[0]);
    handle.GetForChange().reportMark = 1;
  }
  // The notation file cannot be made any more: its site folder's file system takes no write.
  // (A file the disk refuses by itself is held in memory instead: NotationFileTest.)
  file.DetachNotationFile(true);
  ASSERT_EQ(TestPeer::MountReadOnly(SiteFolder()), "");
  struct Unmount {
    std::string path;
    ~Unmount() { TestPeer::UnmountReadOnly(path); }
  } unmount{SiteFolder()};
  cache.DropAll();
  EXPECT_EQ(items[0]->notation, nullptr);
  const std::string log = CoreTests::ReadFile(CoreTests::TodaysLogPath());
  EXPECT_NE(log.find("NotationCache lost the notation of item 1000 of "), std::string::npos) << log;
  EXPECT_NE(log.find("MFE: Turning FileIOError into MessageFileError in NotationFile::Write ("), std::string::npos)
      << log;
}

// The notation file's row takes a regular file only: a folder in its place goes aside by the
// stored-things rule, with its line, and the record is written.
TEST_F(NotationCacheTest, AFolderAtTheNotationFilesPlaceGoesAsideAndTheRecordIsWritten) {
  MessageFile& file = AddFile("content.fxf");
  auto items = ItemsOf(file, 1);
  WriteRecords(file, items);
  {
    NotationHandle handle(*items[0]);
    handle.GetForChange().reportMark = 9;
  }
  file.DetachNotationFile(true);
  const std::string dat = file.NotationFileLocation().NativePath();
  std::filesystem::create_directory(dat);
  cache.DropAll();
  EXPECT_TRUE(std::filesystem::is_directory(dat + ".bak"));
  ASSERT_TRUE(std::filesystem::is_regular_file(dat));
  EXPECT_EQ(OnDisk(file, 0).reportMark, 9u);
  const std::string log = CoreTests::ReadFile(CoreTests::TodaysLogPath());
  EXPECT_EQ(log.find("NotationCache lost the notation"), std::string::npos) << log;
}

// A record that cannot be written (here its site folder is read only, as a full disk
// would refuse it) stays with its item, changed, instead of being lost; the first failure is
// logged, and once the write goes through the change is on disk.
TEST_F(NotationCacheTest, AnUnwritableRecordStaysWithItsItemUntilItCanBeWritten) {
  MessageFile& file = AddFile("content.fxf");
  auto items = ItemsOf(file, NotationCache::kCapacity);
  WriteRecords(file, items);
  MessageFile& other = AddFile("other.fxf");
  auto others = ItemsOf(other, 1);
  WriteRecords(other, others);
  {
    // A write that works: whatever failed before in this process is over.
    NotationHandle handle(*others[0]);
    handle.GetForChange().reportMark = 1;
  }
  cache.DropForNotationFile(other.GetNotationFile());
  const std::size_t logged = CoreTests::ReadFile(CoreTests::TodaysLogPath()).size();
  const auto logSince = [&] { return CoreTests::ReadFile(CoreTests::TodaysLogPath()).substr(logged); };
  for (std::uint32_t i = 0; i < NotationCache::kCapacity; ++i) {
    NotationHandle handle(*items[i]);
    if (i == 0) handle.GetForChange().reportMark = 77;
  }
  file.DetachNotationFile(true);
  ASSERT_EQ(TestPeer::MountReadOnly(SiteFolder()), "");
  bool mounted = true;
  struct Unmount {
    std::string path;
    bool& mounted;
    ~Unmount() {
      if (mounted) TestPeer::UnmountReadOnly(path);
    }
  } unmount{SiteFolder(), mounted};

  // A full cache grows rather than reuse the record it cannot write.
  NotationRecord* kept = items[0]->notation;
  NotationRecord& fresh = cache.Acquire(*others[0]);
  EXPECT_NE(&fresh, kept);
  EXPECT_EQ(items[0]->notation, kept);
  EXPECT_EQ(cache.Count(), NotationCache::kCapacity + 1);
  cache.Release(fresh);
  // Storing the file leaves the record with its item too.
  cache.DropForNotationFile(file.GetNotationFile());
  ASSERT_EQ(items[0]->notation, kept);
  EXPECT_TRUE(kept->dirty);
  EXPECT_EQ(kept->reportMark, 77u);
  std::string log = logSince();
  EXPECT_EQ(Occurrences(log, "NotationCache could not write the notation of item 1000 of "), 1u) << log;

  ASSERT_EQ(TestPeer::UnmountReadOnly(SiteFolder()), "");
  mounted = false;
  cache.DropForNotationFile(file.GetNotationFile());
  EXPECT_EQ(items[0]->notation, nullptr);
  EXPECT_EQ(OnDisk(file, 0).reportMark, 77u);
  log = logSince();
  EXPECT_NE(log.find("NotationCache writes notations again."), std::string::npos) << log;
  EXPECT_EQ(log.find("NotationCache lost the notation"), std::string::npos) << log;
}

// A step that may change nothing stamps the record only when what it stores differs.
TEST_F(NotationCacheTest, ChangeIfAnyStampsOnlyARealChange) {
  MessageFile& file = AddFile("content.fxf");
  auto items = ItemsOf(file, 1);
  WriteRecords(file, items);
  {
    NotationHandle handle(*items[0]);
    handle.GetForChange().changeTime = 0;
  }
  for (const bool change : {false, true}) {
    {
      NotationHandle handle(*items[0]);
      NotationRecord& record = handle.GetForChangeIfAny();
      record.actionTimes[3] = record.actionTimes[3];
      if (change) record.actionTimes[3] = 42;
    }
    NotationHandle handle(*items[0]);
    if (change) {
      EXPECT_GE(handle.Get().changeTime, NotationNow() - 60ll * 1000000);
      EXPECT_EQ(handle.Get().actionTimes[3], 42);
    } else {
      EXPECT_EQ(handle.Get().changeTime, 0);
    }
  }
}
