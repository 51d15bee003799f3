// RunClient: the agent's life after main has made it a daemon. Start-up brings the agent up
// step by step in a fixed order (each step needs what the ones before it made), the service
// loop runs until a stop is requested, and the shutdown sequence takes it down again. Every
// run ends with one stop reason, the first one requested.
#pragma once

#include <cstdint>

#include "agent/stop_routines.h"

class PowerHistory;

// The recorded stop reason (15 and 16 read as 0); `stopText` receives its text.
std::int32_t RunClient(StopText& stopText, PowerHistory& store);
// RunClient inside a guard that turns any escaping exception into stop reason 27.
std::int32_t RunClientTopLevel(StopText& stopText, PowerHistory& store);

// Set once the sites are initialised.
bool SitesInitialized();
// "TrustedDownloadCerts" in the storage folder, made 0755 when missing.
void EnsureTrustedDownloadCertsFolder();
