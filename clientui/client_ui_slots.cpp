#include "clientui/client_ui_slots.h"

#include "clientui/client_state.h"
#include "clientui/client_ui_main.h"
#include "clientui/client_windows.h"
#include "clientui/incoming_dispatch.h"
#include "clientui/x_application.h"
#include "platform/slot_census.h"

void InstallClientUISlots() {
  ClientUIStages& stages = TheClientUIStages();
  stages.processIncomingMessages = ProcessIncomingMessages;
  stages.runXApplication = RunXApplication;
  stages.endXApplication = EndXApplication;
  SetClientWindows(&TheDialogWindows());
}

void TakeClientUISlotCensus(SlotCensus& census) {
  static_assert(HoldsOnly<ClientUIStages, void*>(3), "a new member of ClientUIStages belongs in its census");
  const ClientUIStages& stages = TheClientUIStages();
  census.Member("ClientUIStages", "processIncomingMessages", stages.processIncomingMessages);
  census.Member("ClientUIStages", "runXApplication", stages.runXApplication);
  census.Member("ClientUIStages", "endXApplication", stages.endXApplication);
  census.Add("ClientWindows.installed", ClientWindowsInstalled());
  // The client's clock (SetClientClock): tests move it; null is the system clock.
  census.Seam("ClientState", "clock");
}
