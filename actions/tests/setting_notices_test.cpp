// The setting notices: a real power history tracker takes the events, and the messages for the
// user-interface client are read back from the agent-to-UI queue.
#include <gtest/gtest.h>

#include <vector>

#include "actions/action_manager_state.h"
#include "actions/setting_notices.h"
#include "agent/context/power_history.h"
#include "uichannel/messages/ui_data.h"
#include "uichannel/messages/ui_message_queue.h"

namespace {

constexpr std::int64_t kSecond = 1000000, kDay = 86400 * kSecond;

class SettingNoticesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PowerHistory::Sources sources;
    sources.wallClock = [] { return 1798000000LL * kSecond; };
    sources.apparentTime = [] { return 1798000000LL * kSecond; };
    sources.log = [](const std::string&) {};
    tracker_ = std::make_unique<PowerHistory>(logger_, sources);
    tracker_->Initialize(14 * kDay, 60 * kSecond, 3600 * kSecond, 120 * kSecond, 600 * kSecond, 20000, true,
                         FileLocation("/nonexistent/PowerHistory.db"));
    TheClientEvaluationContext().SetPowerHistoryLogger(tracker_.get());
    Drain();
  }
  void TearDown() override {
    TheClientEvaluationContext().SetPowerHistoryLogger(nullptr);
    Drain();
  }
  static UIDataList Drain() {
    UIDataList list;
    TheAgentToUIQueue().TakeAll(list);
    return list;
  }

  PowerHistoryLogger logger_;
  std::unique_ptr<PowerHistory> tracker_;
};

TEST_F(SettingNoticesTest, PowerHistorySettingsReachTheTrackerAndTheUI) {
  SettingNotices::IdleThreshold(300 * kSecond);
  SettingNotices::TrackingWindow(30 * kDay);
  SettingNotices::MaximumNumberOfEvents(500);
  SettingNotices::PowerHistoryEnabled(false);
  tracker_->ProcessEvents();
  EXPECT_EQ(tracker_->IdleThreshold(), 300 * kSecond);
  EXPECT_EQ(tracker_->TrackingWindow(), 30 * kDay);
  EXPECT_EQ(tracker_->MaximumEntries(), 500u);
  EXPECT_FALSE(tracker_->Enabled());

  UIDataList posted = Drain();
  ASSERT_EQ(posted.size(), 2u);
  auto* threshold = dynamic_cast<UIUpdatePowerHistoryIdleThreshold*>(posted.front().get());
  ASSERT_NE(threshold, nullptr);
  EXPECT_EQ(threshold->kind, 27);
  EXPECT_EQ(threshold->threshold, 300 * kSecond);
  auto* enable = dynamic_cast<UIPowerHistoryEnable*>(posted.back().get());
  ASSERT_NE(enable, nullptr);
  EXPECT_EQ(enable->kind, 28);
  EXPECT_FALSE(enable->enabled);
}

TEST_F(SettingNoticesTest, UISettingsArePostedWithTheirKinds) {
  SettingNotices::HasMainDialog(false, UText("/opt/selfservice"));
  EXPECT_TRUE(ActionManager::State().mainDialogEnabled);
  SettingNotices::HasMainDialog(false, UText(""));
  EXPECT_FALSE(ActionManager::State().mainDialogEnabled);
  SettingNotices::ActionRunningTray(true);
  SettingNotices::ActionRunningTopmost(false);
  SettingNotices::TrayMode(UText("Always"));
  SettingNotices::BalloonMode(UText("Never"));

  std::vector<std::int32_t> kinds;
  for (const UIDataHolder& message : Drain()) kinds.push_back(message->kind);
  EXPECT_EQ(kinds, (std::vector<std::int32_t>{29, 29, 36, 37, 30, 31}));
}

TEST_F(SettingNoticesTest, WithoutATrackerOnlyTheUIHears) {
  TheClientEvaluationContext().SetPowerHistoryLogger(nullptr);
  SettingNotices::IdleThreshold(5 * kSecond);
  SettingNotices::ForcedCleanupPeriod(kSecond);
  EXPECT_EQ(Drain().size(), 1u);
}

}  // namespace
