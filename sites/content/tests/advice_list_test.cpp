/*
 * Exercises the advice list through its life: digest text is parsed into items, files are removed
 * from it, evaluation positions are saved and restored, and notation records are written back.
 * Most tests add a file through the fixture, feed its text through a LoadingReceiver, and then
 * check indices, parent distances or the calls the hooks recorded. The list is one shared
 * instance, so tests that lend it pointers take them back before they end. A file read through the
 * bare reader chain has to be marked as listed by the test itself.
 */
#include "sites/content/advice_list.h"
#include "sites/site_data_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "agent/core/control_manager.h"

#include "sites/content/advice_list_receiver.h"
#include "sites/content/notation_buffer.h"
#include "sites/content/tests/content_test_support.h"
#include "sites/site_database.h"
#include "sites/site_loading.h"

namespace {

using namespace ContentTests;

// Stands in for the action manager and keeps what the list reports, so a test can check the
// removed ranges and how often evaluation was restarted. A range is half open: {0, 3} means items
// 0, 1 and 2.
class RecordingHooks : public AdviceListHooks {
 public:
  void RemoveAction(std::uint32_t first, std::uint32_t end) override {
    removed.push_back({first, end});
  }
  void RestartBackgroundEvaluation() override { ++restarts; }
  void ListDestroyed() override { ++destroyed; }
  int destroyed = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> removed;
  int restarts = 0;
};

// Gives three items when read: the digest itself at index 0, then the leaves "one" and "two" at 1
// and 2.
const char kTwoLeaves[] =
    "Content-Type: multipart/digest; boundary=b\r\n\r\n--b\r\nContent-Type: application/x-tarnel\r\n\r\none\r\n"
    "--b\r\nContent-Type: application/x-tarnel\r\n\r\ntwo\r\n--b--\r\n";

class AdviceListTest : public ListTest<RecordingHooks> {
 protected:
  // Delivers the whole text in one piece. Tests that need to stop in the middle of a file drive
  // the chain themselves, in the same order of Start, Receive and Finish.
  static void Read(AdviceListReceiver& receiver, const std::string& text) {
    DigestReaderChain chain(receiver);
    chain.Start();
    chain.Receive(UText(text));
    chain.Finish();
  }
};

}  // namespace

TEST_F(AdviceListTest, MessagesMapToIndicesAndARemovedFileShiftsTheRest) {
  AdviceList& list = AdviceList::Instance();
  MessageFile& first = AddFile("first.fxf", kTwoLeaves);
  MessageFile& second = AddFile("second.fxf", kTwoLeaves);
  LoadingReceiver readFirst(list, first);
  Read(readFirst, kTwoLeaves);
  // As the readers of whole files leave them: the file listed, the reader's indices dropped.
  first.SetUnlisted(false);
  readFirst.InvalidateOffsets();
  ASSERT_EQ(list.Count(), 3u);
  // The distance is counted back from the item's own index to its container: item 2 with distance
  // 2 lies in item 0. The file has no container and so has distance 0.
  EXPECT_EQ(list.At(0).parentDistance, 0u);
  EXPECT_EQ(list.At(1).parentDistance, 1u);
  EXPECT_EQ(list.At(2).parentDistance, 2u);
  EXPECT_EQ(list.At(2).flags, NotationFlags::Leaf);
  EXPECT_EQ(list.At(0).flags, 0u) << "the file itself is a container";

  // The second file is walked up to the end of its first part.
  LoadingReceiver readSecond(list, second);
  DigestReaderChain chain(readSecond);
  chain.Start();
  const std::string text = kTwoLeaves;
  // The first boundary is at offset 46 and the second at 94, so searching from 60 skips the first.
  // The chain gets the bytes before offset 94, which hold the file's header and its first part.
  chain.Receive(UText(text.substr(0, text.find("--b\r\nContent-Type", 60))));
  // Items 0 to 2 belong to the first file, so the second file is item 3 and its first part item 4.
  EXPECT_EQ(readSecond.BaseIndex(), 3u);
  EXPECT_EQ(readSecond.CurrentIndex(), 4u);
  EXPECT_EQ(readSecond.ParentIndex(), 3u);
  AdviceItem* moved = &list.At(4);
  const std::uint32_t generation = list.Generation();
  {
    // The first file's reader is invalid after its walk; one in the middle of it would not be.
    LoadingReceiver walking(list, first);
    walking.Reset();
    list.RemoveFileItems(first, false);
    EXPECT_TRUE(walking.IsInvalid());
  }
  EXPECT_EQ(hooks.removed, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 3}}));
  EXPECT_EQ(hooks.restarts, 1);
  EXPECT_GT(list.Generation(), generation);
  EXPECT_TRUE(first.Unlisted());
  ASSERT_EQ(list.Count(), 2u);
  // Three items went away in front of it, so index 4 became 1. The address is unchanged, which
  // lets pointers to an item outlive the removal of another file's items.
  EXPECT_EQ(&list.At(1), moved) << "later items move with their addresses";
  // The reader was halfway through its file, so the removal had to lower its indices by three as
  // well: 3, 4 and 3 become 0, 1 and 0. Otherwise the next part would be appended at the wrong
  // place.
  EXPECT_EQ(readSecond.BaseIndex(), 0u);
  EXPECT_EQ(readSecond.CurrentIndex(), 1u);
  EXPECT_EQ(readSecond.ParentIndex(), 0u);
  EXPECT_FALSE(readSecond.IsInvalid());
  // The rest of the text continues the interrupted walk. The second leaf lands at index 2, and its
  // distance of 2 leads to the file at index 0.
  chain.Receive(UText(text.substr(text.find("--b\r\nContent-Type", 60))));
  chain.Finish();
  EXPECT_EQ(list.Count(), 3u);
  EXPECT_EQ(list.At(2).parentDistance, 2u);
  list.RemoveFileItems(first, false);
  EXPECT_EQ(hooks.removed.size(), 1u) << "an unlisted file has nothing to remove";
}

TEST_F(AdviceListTest, GroupsLeadersAndMembers) {
  AdviceList& list = AdviceList::Instance();
  MessageFile& file = AddFile("Group1.fxf");
  list.FindFileFirstIndex(file);
  // `parent` is an absolute index, unlike the distance kept in the items. An item that names
  // itself as parent has no container, as items 0 and 5 do.
  auto add = [&](std::uint32_t index, std::uint32_t parent, bool group, bool leaf) {
    AdviceList::NewItem item;
    item.start = index;
    item.end = index + 1;
    item.parentIndex = parent;
    item.group = group;
    item.leaf = leaf;
    list.AppendItem(file, index, item);
  };
  add(0, 0, false, false);  // the file
  add(1, 0, true, false);   // a group header
  add(2, 1, true, true);    // its part
  add(3, 2, true, true);    // a part nested in a part
  add(4, 0, false, true);   // a plain item
  add(5, 5, true, false);   // a group item without container
  // Item 3 shows the climb through nested parts: its parent 2 is a member, whose parent 1 is the
  // header, so 1 is the leader. Item 5 has the group mark but no container, so it is neither
  // leader nor member and is not enabled. Item 4 is an enabled leaf outside any group.
  struct Case {
    std::uint32_t index;
    bool leader, member, enabled;
    std::int64_t groupLeader;  // -1: NoGroupLeader
  } cases[] = {{0, false, false, false, -1}, {1, true, false, true, 1}, {2, false, true, true, 1},
               {3, false, true, true, 1},    {4, false, false, true, -1}, {5, false, false, false, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(list.IsGroupLeader(c.index), c.leader) << c.index;
    EXPECT_EQ(list.IsGroupMember(c.index), c.member) << c.index;
    EXPECT_EQ(list.IsItemEnabled(list.At(c.index), c.index), c.enabled) << c.index;
    if (c.groupLeader < 0)
      EXPECT_THROW(list.GroupLeader(c.index), NoGroupLeader) << c.index;
    else
      EXPECT_EQ(list.GroupLeader(c.index), c.groupLeader) << c.index;
  }
}

TEST_F(AdviceListTest, EvaluationPositionsAreSavedAndPutBack) {
  AdviceList& list = AdviceList::Instance();
  EvaluationPosition outer;
  list.SaveEvaluationPosition(outer, site->Record(), 7, 0);
  EXPECT_EQ(list.Position().index, 7u);
  EvaluationPosition inner;
  // An unknown site name clears the position's site but keeps the index at 7, so only the site
  // part of the position changes.
  list.SaveEvaluationPositionForSiteContext(inner, UText("no such site"));
  EXPECT_EQ(list.Position().siteData, nullptr);
  EXPECT_EQ(list.Position().index, 7u);
  // Positions are put back in the reverse order of saving: the inner one brings back the site, the
  // outer one the state before the test.
  list.RestoreEvaluationPosition(inner);
  EXPECT_EQ(list.Position().siteData, site->Record());
  // The position's site is the one the site inspectors read.
  EXPECT_EQ(SiteDataList::Current(), site->Record());
  list.RestoreEvaluationPosition(outer);
  EXPECT_EQ(SiteDataList::Current(), nullptr);
  // All ones is the index when no item is being evaluated. The flag, saved over with 0 above, is
  // back at 1 too.
  EXPECT_EQ(list.Position().index, 0xFFFFFFFFu);
  EXPECT_EQ(list.Position().flag, 1);
}

TEST_F(AdviceListTest, AnEmptyContainerLeavesTheIndicesAsTheyWere) {
  AdviceList& list = AdviceList::Instance();
  // The inner digest, with boundary "e", closes without a single part, and the leaf follows it in
  // the outer digest.
  const std::string text =
      "Content-Type: multipart/digest; boundary=b\r\n\r\n--b\r\nContent-Type: multipart/digest; boundary=e\r\n\r\n"
      "--e--\r\n\r\n--b\r\nContent-Type: application/x-tarnel\r\n\r\nleaf\r\n--b--\r\n";
  MessageFile& file = AddFile("content.fxf", text);
  LoadingReceiver receiver(list, file);
  Read(receiver, text);
  ASSERT_EQ(list.Count(), 3u);
  EXPECT_EQ(list.At(1).parentDistance, 1u);
  EXPECT_EQ(list.At(2).parentDistance, 2u) << "the leaf's container is the file, not the empty digest";
  // The empty digest still takes a place of its own, so the leaf is the third item and has ordinal
  // 2.
  EXPECT_EQ(list.At(2).ordinal, 2u);
}

TEST_F(AdviceListTest, ALoadedSiteRebuildsItsItemsFromTheRows) {
  AdviceList& list = AdviceList::Instance();
  MessageFile& file = AddFile("content.fxf");
  auto items = ItemsOf(file, 2);
  WriteRecords(file, items);
  // The test lets go of its own items before the reload, so the two found afterwards come from the
  // written records.
  items.clear();
  ReloadSite();
  ASSERT_NE(site, nullptr);
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.At(1).itemId, 1001u);
  EXPECT_EQ(list.At(1).rangeStart, 11u);
  EXPECT_EQ(list.At(1).flags, NotationFlags::Leaf | NotationFlags::StateLoaded);
  // Compared with the reloaded site's first file, since `file` belonged to the site as it was
  // before the reload.
  EXPECT_EQ(list.At(1).file, site->FirstItem());
  // The items go with their site.
  Sites::DeleteAll();
  EXPECT_EQ(list.Count(), 0u);
}

TEST_F(AdviceListTest, ACurrentEvaluationItemNestsAndPutsTheOuterOneBack) {
  AdviceList& list = AdviceList::Instance();
  EXPECT_EQ(list.Position().index, 0xFFFFFFFFu);
  {
    // The guard needs a name: an unnamed temporary would be destroyed at the end of the statement
    // and put the index back at once.
    const CurrentEvaluationItem outer(4);
    EXPECT_EQ(list.Position().index, 4u);
    {
      const CurrentEvaluationItem inner(9);
      EXPECT_EQ(list.Position().index, 9u);
    }
    EXPECT_EQ(list.Position().index, 4u);
    // An exception on the way out puts it back too.
    try {
      // Unwinding destroys this guard before the handler runs, so index 4 is in place again when
      // it is checked.
      const CurrentEvaluationItem failing(2);
      throw std::runtime_error("evaluation failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(list.Position().index, 4u);
    EXPECT_EQ(list.Position().flag, 1);
  }
  EXPECT_EQ(list.Position().index, 0xFFFFFFFFu);
  // Without a list there is nothing to set, and nothing fails.
  AdviceList::DestroyInstance();
  { const CurrentEvaluationItem none(3); }
  // Existing does not create a list, so null here shows that the guard did not bring one into
  // being either.
  EXPECT_EQ(AdviceList::Existing(), nullptr);
}

TEST_F(AdviceListTest, ASiteContextIsLookedUpByItsEncodedName) {
  AdviceList& list = AdviceList::Instance();
  Site* spaced = NewSite(SiteDescriptor(), UText("http://sites.example/lab%20two"), UText("lab%20two"), UText());
  ASSERT_NE(spaced, nullptr);
  EvaluationPosition outer;
  // Makes the fixture's site current, so the empty text can be told from an unknown name: the
  // first keeps this site, the second gives null.
  list.SaveEvaluationPosition(outer, site->Record(), 3, 1);
  struct Case {
    const char* text;
    SiteData* expected;
  } cases[] = {
      {"", site->Record()},  // empty: the current site stays
      {"lab", site->Record()},
      {"lab two", spaced->Record()},
      {"lab%20two", nullptr},  // its "%" is encoded too
      {"no such site", nullptr},
  };
  // The text is encoded before the lookup: "lab two" becomes "lab%20two" and matches, while
  // "lab%20two" becomes "lab%2520two" and does not. Each round restores the position, so the next
  // case starts from the same site.
  for (const Case& c : cases) {
    EvaluationPosition saved;
    list.SaveEvaluationPositionForSiteContext(saved, UText(c.text));
    EXPECT_EQ(list.Position().siteData, c.expected) << c.text;
    EXPECT_EQ(list.Position().index, 3u) << c.text;
    list.RestoreEvaluationPosition(saved);
    EXPECT_EQ(list.Position().siteData, site->Record()) << c.text;
  }
  list.RestoreEvaluationPosition(outer);
}

TEST_F(AdviceListTest, PendingItemsAreFilesNotYetListedNorSideLined) {
  EXPECT_FALSE(AnySiteHasPendingItems());
  MessageFile& file = AddFile("content.fxf", kTwoLeaves);
  EXPECT_TRUE(AnySiteHasPendingItems()) << "a new file's items are not in the list";
  // Being side-lined alone takes the file out of the pending ones, though its items are still not
  // in the list.
  file.sideLined = true;
  EXPECT_FALSE(AnySiteHasPendingItems());
  file.sideLined = false;
  LoadingReceiver receiver(AdviceList::Instance(), file);
  Read(receiver, kTwoLeaves);
  // Read drives the chain without ReadAdviceFile, so the test marks the file as listed itself.
  file.SetUnlisted(false);
  EXPECT_FALSE(AnySiteHasPendingItems());
  AdviceList::Instance().RemoveFileItems(file, false);
  EXPECT_TRUE(AnySiteHasPendingItems()) << "removed items make the file pending again";
}

TEST_F(AdviceListTest, AWholeFileIsReadIntoTheList) {
  AdviceList& list = AdviceList::Instance();
  // Longer than one read window, so the file arrives in several pieces.
  std::string text = "Content-Type: multipart/digest; boundary=b\r\n\r\n";
  // Each part takes 145 bytes, so the whole text is 58053 bytes long and yields 401 items, the
  // file included.
  for (int i = 0; i < 400; ++i) text += "--b\r\nContent-Type: application/x-tarnel\r\n\r\n" + std::string(100, 'x') + "\r\n";
  text += "--b--\r\n";
  MessageFile& file = AddFile("content.fxf", text);
  // Cleared so that the size check further down can pass only if the read itself records the size.
  file.size = 0;
  LoadingReceiver receiver(list, file);
  EXPECT_TRUE(ReadAdviceFile(receiver));
  ASSERT_EQ(list.Count(), 401u);
  EXPECT_EQ(list.At(400).parentDistance, 400u);
  // The line break before a boundary belongs to the boundary, not to the part. The last leaf
  // therefore ends nine bytes before the end of the text.
  EXPECT_EQ(list.At(400).rangeEnd + std::string("\r\n--b--\r\n").size(), text.size());
  EXPECT_EQ(file.size, text.size()) << "the file's size is recorded";
  EXPECT_FALSE(file.FileChanged());
}

TEST_F(AdviceListTest, AFileThatCannotBeReadIsAMessageFileError) {
  MessageFile& file = AddFile("content.fxf", kTwoLeaves);
  // The file disappears after it was added, so the failure comes from the read and not from
  // AddFile.
  std::filesystem::remove(SiteFolder() + "/content.fxf");
  LoadingReceiver receiver(AdviceList::Instance(), file);
  try {
    ReadAdviceFile(receiver);
    ADD_FAILURE() << "a missing file was read";
  } catch (const ContentFileError& e) {
    // Addresses are compared, as the error must refer to the very file object that failed.
    EXPECT_EQ(&e.File(), &file);
  }
  // The log line is checked in two pieces because the text between them describes the original
  // error and can vary.
  EXPECT_NE(CoreTests::ReadFile(CoreTests::TodaysLogPath()).find("MFE: Turning "), std::string::npos);
  EXPECT_NE(CoreTests::ReadFile(CoreTests::TodaysLogPath()).find(" into MessageFileError in ReadAdviceFile"),
            std::string::npos);
  EXPECT_FALSE(file.IsOpen());
}

// A file begun is read whole even once the agent is stopping: cut short, its few items would be
// saved at the stop as all it holds.
TEST_F(AdviceListTest, AStoppingAgentStillReadsAFileWhole) {
  // The child's exit code tells the failures apart: 1 when the read reports that it did not
  // finish, 2 when the list does not hold three items, 3 for both.
  MessageFile& file = AddFile("content.fxf", kTwoLeaves);
  // A stop cannot be taken back, so it is asked for in a child.
  EXPECT_EXIT(
      {
        LoadingReceiver receiver(AdviceList::Instance(), file);
        ControlManager::Instance().RequestStop(1);
        const bool finished = ReadAdviceFile(receiver);
        std::exit((finished ? 0 : 1) + (AdviceList::Instance().Count() == 3 ? 0 : 2));
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(AdviceListTest, ChangedNotationsOfOneSiteAreWritten) {
  AdviceList& list = AdviceList::Instance();
  MessageFile& file = AddFile("content.fxf", kTwoLeaves);
  LoadingReceiver receiver(list, file);
  Read(receiver, kTwoLeaves);
  file.SetUnlisted(false);
  std::vector<std::unique_ptr<NotationRecord>> records;
  for (std::uint32_t i = 0; i < list.Count(); ++i) {
    AdviceItem& item = list.At(i);
    auto record = std::make_unique<NotationRecord>();
    record->Init(item.itemId, item.flags | (i == 1 ? 0x40u : 0u), item.rangeStart, item.rangeEnd,
                 item.parentDistance);
    // Puts a first version of the record on disk, so the timestamp read back later can come only
    // from the second write.
    file.GetNotationFile().Write(*record, item.ordinal);
    records.push_back(std::move(record));
  }
  // Items 1 and 2 hold records, only item 1's changed since it was written.
  records[1]->timestamp = 1234000000;  // whole seconds are stored
  records[1]->dirty = true;
  // The list borrows these pointers while `records` owns the objects. They must be cleared before
  // the vector goes, because the list outlives this test's locals.
  list.At(1).notation = records[1].get();
  list.At(2).notation = records[2].get();
  Site* other = NewSite(SiteDescriptor(), UText("http://sites.example/other"), UText("other"), UText());
  ASSERT_NE(other, nullptr);
  // The walk is limited to one site's items: run for a site without any, it must neither write the
  // record nor clear its dirty mark.
  SiteNotations::OpenMarkedForSite(*other);
  EXPECT_TRUE(records[1]->dirty) << "another site's walk leaves the record";
  SiteNotations::OpenMarkedForSite(*site);
  EXPECT_FALSE(records[1]->dirty);
  NotationRecord read;
  file.GetNotationFile().Read(read, 1);
  EXPECT_EQ(read.timestamp, 1234000000);
  list.At(1).notation = nullptr;
  list.At(2).notation = nullptr;
}

// Write system calls this thread has made so far.
static std::uint64_t ThreadWriteCalls() {
  std::ifstream io("/proc/thread-self/io");
  std::string key;
  std::uint64_t value = 0;
  // The file holds pairs such as "syscw: 12". Extraction stops at white space, so the colon stays
  // part of the key.
  while (io >> key >> value)
    if (key == "syscw:") return value;
  ADD_FAILURE() << "no write count in /proc/thread-self/io";
  return 0;
}

TEST_F(AdviceListTest, ChangedNotationsOfAFileAreWrittenARunAtATime) {
  AdviceList& list = AdviceList::Instance();
  std::string text = "Content-Type: multipart/digest; boundary=b\r\n\r\n";
  // Thirty parts and the file itself make 31 records with neighbouring ordinals, which is what
  // lets them go out together.
  for (int i = 0; i < 30; ++i) text += "--b\r\nContent-Type: application/x-tarnel\r\n\r\nitem\r\n";
  text += "--b--\r\n";
  MessageFile& file = AddFile("content.fxf", text);
  LoadingReceiver receiver(list, file);
  Read(receiver, text);
  file.SetUnlisted(false);
  ASSERT_EQ(list.Count(), 31u);
  std::vector<std::unique_ptr<NotationRecord>> records;
  for (std::uint32_t i = 0; i < list.Count(); ++i) {
    AdviceItem& item = list.At(i);
    auto record = std::make_unique<NotationRecord>();
    record->Init(item.itemId, item.flags, item.rangeStart, item.rangeEnd, item.parentDistance);
    file.GetNotationFile().Write(*record, item.ordinal);
    // Each record gets a time of its own, 1005000000 for record 5, so a record written to a
    // neighbour's place would be noticed.
    record->timestamp = (1000 + i) * 1000000ll;  // whole seconds are stored
    record->dirty = true;
    item.notation = record.get();
    records.push_back(std::move(record));
  }
  // Taken after the first versions were written one by one, so that those writes are not counted.
  const std::uint64_t before = ThreadWriteCalls();
  SiteNotations::OpenMarkedForSite(*site);
  const std::uint64_t writes = ThreadWriteCalls() - before;
  // A run goes out in a write or two; a sanitizer's run-time may add a write of its own.
  EXPECT_LT(writes * 4, list.Count()) << writes << " writes for 31 neighbouring records: about one each";
  // The walk must not leave buffering switched on once it is over.
  EXPECT_FALSE(NotationFileBuffer::IsEnabled());
  for (std::uint32_t i = 0; i < list.Count(); ++i) {
    EXPECT_FALSE(records[i]->dirty);
    // A fresh record for each read, so no value can be left over from the one before.
    NotationRecord read;
    file.GetNotationFile().Read(read, i);
    EXPECT_EQ(read.timestamp, (1000 + i) * 1000000ll) << "record " << i;
    list.At(i).notation = nullptr;
  }
}

TEST_F(AdviceListTest, DestroyingTheListTellsTheActionManagerOnce) {
  MessageFile& file = AddFile("content.fxf", kTwoLeaves);
  {
    // The receiver is built on the list, so it goes out of scope before the list is destroyed.
    LoadingReceiver receiver(AdviceList::Instance(), file);
    Read(receiver, kTwoLeaves);
  }
  AdviceList::DestroyInstance();
  EXPECT_EQ(hooks.destroyed, 1);
  // Asking through Existing creates no new list, so the second DestroyInstance really finds none
  // and the count stays at 1.
  EXPECT_EQ(AdviceList::Existing(), nullptr);
  AdviceList::DestroyInstance();
  EXPECT_EQ(hooks.destroyed, 1) << "no list, nothing to tell";
}
