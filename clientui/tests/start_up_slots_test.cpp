// TVKClientUI's start-up fills every slot of its stages and its windows: the function the
// program's main calls leaves none empty.
#include <gtest/gtest.h>

#include <string>

#include "clientui/client_state.h"
#include "clientui/client_ui_main.h"
#include "clientui/client_ui_slots.h"
#include "platform/slot_census.h"

namespace {

TEST(ClientUIStartUp, FillsEveryStageAndTheDialogWindows) {
  InstallClientUISlots();
  SlotCensus census;
  TakeClientUISlotCensus(census);
  EXPECT_EQ(census.Slots().size(), 4u);
  std::string empty;
  for (const SlotCensus::Slot& slot : census.Slots())
    if (!slot.filled) empty += " " + slot.name;
  EXPECT_TRUE(empty.empty()) << "empty after start-up:" << empty;
  // The other tests of this process run without the X application.
  TheClientUIStages() = ClientUIStages();
  SetClientWindows(nullptr);
}

}  // namespace
