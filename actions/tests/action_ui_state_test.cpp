#include "actions/action_ui_state.h"

#include <gtest/gtest.h>

namespace {

TEST(ActionUIState, BusyStateAndUIModeTexts) {
  const struct {
    int code;
    const char* state;
  } busy[] = {{0, "Ready"}, {1, "Busy"}, {2, "RunningThisAction"}, {3, "Busy"}, {-1, "Busy"}};
  for (const auto& c : busy) {
    const ClientBusyState state(77, c.code);
    EXPECT_EQ(state.state, c.state) << c.code;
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
