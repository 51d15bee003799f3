// TVKClientUI's composition root: the stages of its start-up (message dispatch, X application)
// and its dialog windows, filled once before ClientUIMain runs, and their census.
#pragma once

class SlotCensus;

void InstallClientUISlots();

// Each slot the start-up fills, by name with whether it is filled.
void TakeClientUISlotCensus(SlotCensus& census);
