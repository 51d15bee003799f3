// The agent's census of the slots its start-up fills: every member of the hook tables through
// which the lower layers call up into the agent, the objects installed for the whole process
// and the entries of its evaluation context. With "_TVKClient_Debug_SlotCensus" set the agent
// writes the census into its log as it enters the service loop, one line a slot.
#pragma once

class SlotCensus;

void TakeAgentSlotCensus(SlotCensus& census);

// "Slot census: <name> filled" or "... empty" for each slot, "... is a test seam" for each
// member only tests fill, then a line with the counts.
void LogSlotCensusIfAsked();
