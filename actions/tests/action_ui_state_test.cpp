#include "actions/action_ui_state.h"

#include <gtest/gtest.h>

#include "agent/core/control_manager.h"

namespace {

TEST(ActionUIState, BusyStateAndUIModeTexts) {
  const struct {
    int code;
    const char* state;
  } busy[] = {{0, "Ready"}, {1, "Busy"}, {2, "RunningThisAction"}, {3, "Busy"}, {-1, "Busy"}};
  for (const auto& c : busy) {
    const ClientBusyState state(77, c.code);
    EXPECT_EQ(state.state.AsUText().ToStdString(), c.state) << c.code;
    EXPECT_EQ(state.identifier, 77);
  }
  const struct {
    const char* text;
    SSAv2UIMode mode;
  } modes[] = {{"SSAV2UINone", SSAv2UIMode::None},       {"SSAV2UIAll", SSAv2UIMode::All},
               {"ssav2uidashboard", SSAv2UIMode::Dashboard}, {"SSAV2UIAll ", SSAv2UIMode::None},
               {"", SSAv2UIMode::None},                   {"SSAV2UI", SSAv2UIMode::None}};
  for (const auto& c : modes) EXPECT_EQ(ParseSSAv2UIMode(c.text), c.mode) << '"' << c.text << '"';
}

TEST(ActionUIState, BusyStateCopiesShareTheTextUntilOneIsSet) {
  const ClientBusyState ready(5, 0);
  ClientBusyState copy = ready;
  EXPECT_EQ(ready.state.ShareCount(), 2);
  copy.SetState(2);
  EXPECT_EQ(ready.state.AsUText().ToStdString(), "Ready");
  EXPECT_EQ(copy.state.AsUText().ToStdString(), "RunningThisAction");
  EXPECT_EQ(ready.state.ShareCount(), 1);
  EXPECT_EQ(copy.state.ShareCount(), 1);
  EXPECT_EQ(copy.identifier, 5);
}

TEST(ActionUIState, ReaderRecordsStartAtZeroOrTakeTheirHalvesHighFirst) {
  UIActivationKey key;
  EXPECT_EQ(key.id, 0u);
  EXPECT_EQ(key.count, 0u);
  key.id = 9;
  key.count = 4;
  key.Clear();
  EXPECT_EQ(key.id, 0u);
  EXPECT_EQ(key.count, 0u);
  const UIActivationValues values(0xFFFFFFFFFFFFFFFFull, 7, 0x80000001u, 0xFFFFFFFEu, 3, 0xFFFFFFFFu);
  EXPECT_EQ(values.id, 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(values.count, 7u);
  EXPECT_EQ(values.value, 0x80000001FFFFFFFEull);
  EXPECT_EQ(values.first, 3u);
  EXPECT_EQ(values.second, 0xFFFFFFFFu);
}

TEST(ActionUIState, AccelerationEndResetsActiveEntriesOnly) {
  ChildUIAccelerationRecord active{1234, 3, 1, "report"};
  ChildUIAccelerationRecord idle{99, 0, 1, "gather"};
  std::vector<ChildUIAccelerationRecord*> entries = {&active, nullptr, &idle};
  std::vector<std::string> lines;
  const auto record = [&](UText message) { lines.push_back(message.ToStdString()); };
  LogChildUIAccelerationEnded({}, record);
  EXPECT_TRUE(lines.empty());
  LogChildUIAccelerationEnded(entries, record);
  EXPECT_EQ(lines, std::vector<std::string>{"Resuming normal report processing (child UI acceleration ended)."});
  EXPECT_EQ(active.time, ChildUIAccelerationRecord::kNotSet);
  EXPECT_EQ(active.activeCount, 0u);
  EXPECT_EQ(active.flag, 0);
  EXPECT_EQ(idle.time, 99);
  EXPECT_EQ(idle.flag, 1);
  EXPECT_EQ(entries.size(), 3u);
}

}  // namespace

namespace {

// Switching acceleration off ends what every limiter held back, each saying so once: the next
// time each activity asks, it starts counting anew.
TEST(ActionUIState, AccelerationSwitchedOffEndsEveryLimiter) {
  const ControlHooks saved = TheControlHooks();
  InstallAccelerationEndedHook();
  ChildUIAcceleration report("report", 5, 5), relay("relay selection", 5, 5), idle("archive", 5, 5);
  EXPECT_TRUE(report.ShouldSkip());
  EXPECT_TRUE(relay.ShouldSkip());
  EXPECT_TRUE(relay.ShouldSkip());
  EXPECT_GE(ChildUIAcceleration::Entries().size(), 3u);
  ControlManager& control = ControlManager::Instance();
  control.SetChildUIAcceleration(true);
  control.SetChildUIAcceleration(false);
  EXPECT_FALSE(control.IsChildUIAccelerated());
  for (const ChildUIAcceleration* limiter : {&report, &relay, &idle}) EXPECT_EQ(limiter->SkipCount(), 0u);
  // A limiter that ended counts its skips from one again.
  EXPECT_TRUE(relay.ShouldSkip());
  EXPECT_EQ(relay.SkipCount(), 1u);
  TheControlHooks() = saved;
}

}  // namespace
