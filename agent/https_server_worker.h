// The agent's HTTPS server for its peers, as the start-up, the reconfiguration and the shutdown
// see it: the logger installed and the manager made paused, re-configured while paused and
// resumed when serving is enabled, and stopped with the other workers.
#pragma once

class FileLocation;

void StartHttpsServerWorker();
// Pauses the manager when it serves, applies the masthead and the settings, and resumes it when
// serving is enabled (Ombrel on, not passive, key files present, no relay on this computer).
void ConfigureHttpsServerWorker(const FileLocation& actionMasthead);
void DeleteHttpsServerWorker();
