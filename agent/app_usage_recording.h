// Whether the agent records application usage in its measurement log: wanted while
// "_TVKClient_UsageManager_EnableAppUsage" is on and the server takes listener mode. While it
// is wanted the usage summary tells the measurement logger of every program start and stop.
#pragma once

class ClientMeasureLogger;

// Start-up, once the summary is initialised: restores the logger when recording is wanted
// (else resets it), binds it as the summary's observer when wanted and refreshes once.
void StartAppUsageRecording(ClientMeasureLogger& logger);
// After the summary was initialised again from changed settings: binds or unbinds the logger
// as the condition now says, then refreshes while refreshing is on.
void UpdateAppUsageRecording();
// Before the logger goes: the summary hears no more of it.
void StopAppUsageRecording();
