// The relay the agent registered with last, as relay selection records it and the start-up
// restores it from the stored selection, and the copy of it the host probe is given as the
// previous selection. Main thread only.
#pragma once

#include "platform/net/host_entry.h"
#include "platform/text_range.h"

HostEntry& SelectedRelayRecord();
const HostEntry& PreviousRelayRecord();
// Copies the record into both, then records the success of the selection for `rootUrl`.
void RecordSelectedRelay(UText rootUrl, const HostEntry& record);
// Copies the record into both, nothing else.
void RestoreSelectedRelay(const HostEntry& record);
