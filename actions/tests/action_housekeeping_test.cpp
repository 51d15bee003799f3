// The action manager's small services: the UI launch texts, the ordered entries of the
// relevant-action list, the UI notices of an action's message and a site's tags (read back from
// the agent-to-UI queue), and the clean-up of real download folder trees.
#include <gtest/gtest.h>

#include <clocale>

#include <filesystem>
#include <string>
#include <vector>

#include "actions/action_housekeeping.h"
#include "actions/action_list.h"
#include "actions/action_list_hooks.h"
#include "actions/ssa_offer_manager.h"
#include "actions/action_entry_list.h"
#include "actions/action_manager_state.h"
#include "actions/setting_notices.h"
#include "actions/action_notation.h"
#include "sites/content/tests/content_test_support.h"
#include "text/charset/encoding_detection.h"
#include "uichannel/messages/ui_data.h"
#include "uichannel/messages/ui_message_queue.h"

namespace fs = std::filesystem;

namespace {

namespace AN = ActionNotation;
constexpr std::uint16_t kActionKind = 0x10;

std::vector<std::int32_t> PostedKinds() {
  UIDataList list;
  TheAgentToUIQueue().TakeAll(list);
  std::vector<std::int32_t> kinds;
  for (const UIDataHolder& message : list) kinds.push_back(message->kind);
  return kinds;
}

TEST(FormatUILaunchStatus, NamesTheUserAndTheRetry) {
  struct Case {
    UILaunchStatus launch;
    bool launched;
    const char* text;
  } cases[] = {
      {{0, 0, 0, false, false}, true, "User interface process started for user 'ann'"},
      {{0, 0, 0, false, false}, false, "User interface session ended for user 'ann'"},
      {{21, 0, 0, false, false}, true, "User interface process disabled for user 'ann'"},
      {{37, 0, 0, false, false}, true, "User interface version does not match the agent version"},
      {{38, 0, 0, false, false}, true,
       "User interface process for user 'ann' was not launched because this OS has no UI."},
      {{5, 2, 13, false, false}, false, "User interface process ended (2.13) for user 'ann'.  Retry in 5 minutes."},
      {{5, 2, 13, false, true}, true,
       "User interface process unable to launch (2.13) for user 'ann'.  Retrying every 30 seconds."},
      {{5, 2, 13, true, true}, true,
       "User interface process unable to launch (2.13) for user 'ann'.  Final attempt failed.  Retry in 24 hours."},
      {{5, 4, 1, false, false}, true, "User interface process failed after launch (4.1) for user 'ann'.  Retry in 5 minutes."},
  };
  for (const Case& c : cases) EXPECT_EQ(ActionManager::FormatUILaunchStatus(c.launch, UText("ann"), c.launched), c.text);
}

// A content list over the site and an empty download area.
class DownloadAreaTest : public ContentTests::ContentTest {
 protected:
  void SetUp() override {
    ContentTest::SetUp();
    ActionList::Instance().Clear();
    // The storage folder's download area, as the agent has it.
    area = fs::path(CoreTests::StorageFolder()) / "__Download";
    fs::remove_all(area);
  }
  void TearDown() override {
    fs::remove_all(area);
    ActionList::Instance().Clear();
    AdviceList::DestroyInstance();
    ContentTest::TearDown();
  }
  void Touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    CoreTests::WriteFile(path.string(), "x");
  }
  fs::path area;
};

class HousekeepingTest : public DownloadAreaTest {
 protected:
  void SetUp() override {
    DownloadAreaTest::SetUp();
    site->Descriptor().Init(true, 0, UText(), UText(), false);
    AdviceList& list = AdviceList::Instance();
    MessageFile& file = AddFile("actions.fxf");
    list.FindFileFirstIndex(file);
    // 0 the file, 1 a group (id 20) with members 21 and 22, 3 a plain action 30, 4 another item of id 30.
    const struct {
      std::uint32_t start, end, parent;
      bool group, leaf;
      std::uint64_t id;
    } items[] = {{0, 100, 0, false, false, 1}, {1, 40, 0, true, false, 20}, {2, 10, 1, true, true, 21},
                 {10, 20, 1, true, true, 22},  {41, 50, 0, false, true, 30}, {51, 60, 0, false, true, 30}};
    std::uint32_t index = 0;
    for (const auto& i : items) {
      AdviceList::NewItem item;
      item.start = i.start;
      item.end = i.end;
      item.parentIndex = i.parent;
      item.group = i.group;
      item.leaf = i.leaf;
      item.id = i.id;
      list.AppendItem(file, index, item);
      if (index != 0) list.At(index).flags |= AN::ItemBits::Action;
      // Stored records; the group's members are actions by their content.
      NotationRecord record;
      record.Init(item.id, list.At(index).flags, item.start, item.end, list.At(index).parentDistance);
      if (index == 2 || index == 3) record.actionState = kActionKind;
      file.GetNotationFile().Write(record, list.At(index).ordinal);
      ++index;
    }
    ActionList::Instance().Clear();
    PostedKinds();
  }
};

TEST_F(HousekeepingTest, EntriesStayInOrderOfIdThenIndexAndAreNotDoubled) {
  AdviceList& list = AdviceList::Instance();
  std::vector<std::uint32_t> flagWords;
  for (std::uint32_t index = 0; index < list.Count(); ++index) flagWords.push_back(list.At(index).flags);
  ActionManager::QueueActionDownloads(list.At(5), 5, false);
  ActionManager::QueueActionDownloads(list.At(1), 1, false);
  ActionManager::QueueActionDownloads(list.At(4), 4, false);
  ActionManager::QueueActionDownloads(list.At(4), 4, false);
  std::vector<std::pair<std::uint64_t, std::uint32_t>> order;
  for (const ActionEntry& entry : ActionList::Instance().All()) order.emplace_back(entry.actionId, entry.itemIndex);
  EXPECT_EQ(order, (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{20, 1}, {30, 4}, {30, 5}}));
  for (std::uint32_t index : {1u, 4u, 5u}) {
    EXPECT_TRUE(list.At(index).flagsByte & AdviceItem::kListedMark) << "item " << index << " is marked as listed";
    EXPECT_EQ(list.At(index).flags, flagWords[index]) << "item " << index << " keeps its flag word (leaf bit and all)";
  }
  EXPECT_FALSE(list.At(2).flagsByte & AdviceItem::kListedMark) << "an item not queued carries no mark";
  ActionList::Instance().All().front().stepRecord.statusCode = 9;
  ActionManager::QueueActionDownloads(list.At(1), 1, true);
  EXPECT_EQ(ActionList::Instance().All().front().stepRecord.statusCode, 0);
}

TEST_F(HousekeepingTest, AMessageWithoutItsTextIsRemovedFromTheUI) {
  AdviceList& list = AdviceList::Instance();
  ActionManager::QueueActionDownloads(list.At(4), 4, false);
  ActionManager::SetActionMessageTexts(30, UText("Patch%20day"), UText(""), EncodingName::UTF8());
  EXPECT_EQ(ActionList::Instance().FindActionEntry(30).title, "Patch day");
  ActionManager::NotifyUIMessage(30);
  EXPECT_EQ(PostedKinds(), (std::vector<std::int32_t>{static_cast<std::int32_t>(UIKind::RemoveMessage)}));
  ActionManager::SetActionMessageTexts(30, UText("Patch%20day"), UText("Restart%3F"), EncodingName::UTF8());
  ActionManager::NotifyUIMessage(30);
  UIDataList posted;
  TheAgentToUIQueue().TakeAll(posted);
  ASSERT_EQ(posted.size(), 1u);
  const UIMessageData& message = UIDataCast<UIMessageData>(*posted.front());
  EXPECT_EQ(message.title.AsUText().View(), "Patch day");
  EXPECT_EQ(message.message.AsUText().View(), "Restart?");
  EXPECT_EQ(message.timeoutSeconds, TheClientEvaluationContext().CompletionDialogTimeout());
  ActionManager::NotifyUIMessage(999);
  EXPECT_EQ(PostedKinds(), (std::vector<std::int32_t>{static_cast<std::int32_t>(UIKind::RemoveMessage)}));
}

// The completion notice carries the stored time-out, and a suppressed dialog is withdrawn.
TEST_F(HousekeepingTest, TheCompletionNoticeFollowsTheDialogSettings) {
  ClientEvaluationContextHolder& settings = TheClientEvaluationContext();
  AdviceList& list = AdviceList::Instance();
  ActionManager::QueueActionDownloads(list.At(4), 4, false);
  ActionManager::SetActionMessageTexts(30, UText("Done"), UText("Patched"), EncodingName::UTF8());
  const struct {
    std::uint32_t timeout;
    bool suppressed;
  } cases[] = {{45, false}, {0, false}, {45, true}};
  for (const auto& c : cases) {
    settings.SetCompletionDialogTimeout(c.timeout);
    settings.SetSuppressCompletionDialog(c.suppressed);
    ActionManager::NotifyUIMessage(30);
    UIDataList posted;
    TheAgentToUIQueue().TakeAll(posted);
    ASSERT_EQ(posted.size(), 1u);
    if (c.suppressed) {
      EXPECT_EQ(posted.front()->kind, static_cast<std::int32_t>(UIKind::RemoveMessage));
    } else {
      ASSERT_EQ(posted.front()->kind, static_cast<std::int32_t>(UIKind::Message));
      EXPECT_EQ(UIDataCast<UIMessageData>(*posted.front()).timeoutSeconds, c.timeout);
    }
  }
  settings.SetCompletionDialogTimeout(0);
  settings.SetSuppressCompletionDialog(false);
}

TEST_F(HousekeepingTest, SiteTagsArePostedOnlyWhenTheyChange) {
  const fs::path folder = fs::path(SiteFolder());
  CoreTests::WriteFile((folder / "__metadata").string(), "tag=one\n");
  EXPECT_TRUE(NotifyUISiteTarnelTags(FileLocation(folder.string())));
  EXPECT_FALSE(NotifyUISiteTarnelTags(FileLocation(folder.string())));
  CoreTests::WriteFile((folder / "__metadata").string(), "tag=two\n");
  EXPECT_TRUE(NotifyUISiteTarnelTags(FileLocation(folder.string())));
  UIDataList posted;
  TheAgentToUIQueue().TakeAll(posted);
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(UIDataCast<UISiteTarnelTagsData>(*posted.back()).tags.AsUText().View(), "tag=two\n");
}

TEST_F(HousekeepingTest, TheDownloadAreaKeepsOnlyListedActionsWithThePreCacheStage) {
  AdviceList& list = AdviceList::Instance();
  ActionManager::QueueActionDownloads(list.At(1), 1, false);  // the group 20, so its member 22 stays
  ActionManager::QueueActionDownloads(list.At(4), 4, false);  // 30
  for (const char* name : {"lab/30/f", "lab/22/f", "lab/77/f", "lab/notes/f", "lab/stray", "other/30/f"})
    Touch(area / name);
  Touch(area / "loose-file");
  ActionManager::CleanDownloadFolder(FileLocation(area.string()), true);
  for (const char* kept : {"lab/30/f", "lab/22/f", "other/30/f", "loose-file"}) EXPECT_TRUE(fs::exists(area / kept)) << kept;
  for (const char* gone : {"lab/77", "lab/notes", "lab/stray"}) EXPECT_FALSE(fs::exists(area / gone)) << gone;

  ActionManager::CleanDownloadFolder(FileLocation(area.string()), false);
  EXPECT_TRUE(fs::is_empty(area / "lab"));
  EXPECT_TRUE(fs::is_empty(area / "other"));
  EXPECT_TRUE(fs::exists(area / "loose-file"));
}

// An entry is taken by its bytes: one whose name the locale cannot read as text goes as well,
// in a site folder of such a name too, in the C locale and in a UTF-8 one.
TEST_F(HousekeepingTest, TheDownloadAreaCleanUpTakesNamesThatAreNotText) {
  const std::string saved = std::setlocale(LC_CTYPE, nullptr);
  for (const char* locale : {"C", "C.UTF-8"}) {
    SCOPED_TRACE(locale);
    ASSERT_NE(std::setlocale(LC_CTYPE, locale), nullptr);
    for (const char* name : {"lab/caf\xe9/f", "lab/\xff", "na\xefve/77/f", "na\xefve/x\xff"}) Touch(area / name);
    EXPECT_NO_THROW(ActionManager::CleanDownloadFolder(FileLocation(area.string()), true));
    EXPECT_TRUE(fs::is_empty(area / "lab"));
    EXPECT_TRUE(fs::is_empty(area / "na\xefve"));
  }
  std::setlocale(LC_CTYPE, saved.c_str());
}

TEST_F(HousekeepingTest, PreCachedFilesOfAGroupGoOnlyWhereTheyWereRemoved) {
  Touch(area / "lab" / "22" / "removed" / "payload");
  Touch(area / "lab" / "21" / "keep");
  CoreTests::NewLogEntries log;
  log.Take();
  ActionManager::RemovePreCachedFiles(1, UText("lab"), FileLocation(area.string()));
  EXPECT_FALSE(fs::exists(area / "lab" / "22" / "removed"));
  EXPECT_TRUE(fs::exists(area / "lab" / "21" / "keep"));
  const std::vector<std::string> lines = log.Take();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "ActionLogMessage: (group:20,action22) Removed pre-cached files due to setting."),
            1);
  EXPECT_EQ(lines.size(), 1u) << "nothing for the member without a removed folder";
}

TEST_F(HousekeepingTest, TheContentListReachesTheActionManagerThroughItsHooks) {
  ActionManagerListHooks hooks;
  AdviceListHooks::Install(&hooks);
  AdviceList& list = AdviceList::Instance();
  AdviceListHooks::Instance().QueueActionDownloads(list.At(4), 4, false);
  AdviceListHooks::Instance().QueueActionDownloads(list.At(5), 5, false);
  EXPECT_EQ(ActionList::Instance().All().size(), 2u);
  EXPECT_EQ(AdviceListHooks::Instance().ActiveActionIndex(), 0xFFFFFFFFu);
  AdviceListHooks::Instance().RemoveAction(4, 5);
  ASSERT_EQ(ActionList::Instance().All().size(), 1u);
  EXPECT_EQ(ActionList::Instance().All().front().itemIndex, 4u) << "the later entry moved down";
  ActionEntryList::Instance().AddAction(30, 1, DownloadList(), 5, 0);
  AdviceListHooks::Instance().ListDestroyed();
  EXPECT_TRUE(ActionList::Instance().All().empty());
  EXPECT_TRUE(ActionEntryList::Instance().Entries().empty());
  AdviceListHooks::Install(nullptr);
}

// With no self-service offer manager at work, an offer past its limits is failed as any action.
TEST_F(HousekeepingTest, OffersCountAsDisabledWhileTheOfferManagerIsOff) {
  ActionManagerListHooks hooks;
  ASSERT_FALSE(TheSSAOfferManager().IsEnabled());
  EXPECT_TRUE(hooks.OffersDisabled());
  EXPECT_FALSE(AdviceListHooks().OffersDisabled());
}

}  // namespace

// At start-up the sites load before the download area is cleaned: the actions their stored
// notations hold relevant are listed by then, so their pre-cached downloads stay.
class StartupCleanUpTest : public DownloadAreaTest {
 protected:
  void SetUp() override {
    DownloadAreaTest::SetUp();
    InstallActionListHooks();
  }
  void TearDown() override {
    DownloadAreaTest::TearDown();
    AdviceListHooks::Install(nullptr);
  }
};

TEST_F(StartupCleanUpTest, ActionsRestoredRelevantKeepTheirPreCachedDownloads) {
  // Items 1000 (relevant), 1001 (not relevant), 1002 (relevant).
  AdviceList::Instance();
  MessageFile& file = AddFile("content.fxf");
  auto items = ContentTests::ItemsOf(file, 3);
  items[0]->flags |= NotationFlags::Relevant;
  items[2]->flags |= NotationFlags::Relevant;
  ContentTests::WriteRecords(file, items);
  items.clear();
  ReloadSite();
  ASSERT_NE(site, nullptr);
  ASSERT_EQ(AdviceList::Instance().Count(), 3u);

  for (const char* name : {"lab/1000/f", "lab/1001/f", "lab/1002/f", "lab/77/f"}) Touch(area / name);
  ActionManager::CleanDownloadFolder(FileLocation(area.string()), true);
  for (const char* kept : {"lab/1000/f", "lab/1002/f"}) EXPECT_TRUE(fs::exists(area / kept)) << kept;
  for (const char* gone : {"lab/1001", "lab/77"}) EXPECT_FALSE(fs::exists(area / gone)) << gone;
}
