// The agent's HTTPS server for its peers, as the start-up, the service loop and the shutdown
// see it: the logger installed and the manager made paused; while paused it takes the masthead
// and the settings and resumes when serving is enabled (peer sharing on and not passive, key
// files present, no relay on this computer); whatever may change what it serves pauses it, so
// that the next pass configures it again; it is stopped with the other workers.
#pragma once

class FileLocation;

void StartHttpsServerWorker();
// A paused manager is configured and, when serving is enabled, resumed (30 waits); nothing when
// peer sharing is off and no scanner tools are installed.
void ReconfigureHttpServer(const FileLocation& actionMasthead);
// A manager that serves is asked to pause (1 wait).
void PauseHttpsServer();
void DeleteHttpsServerWorker();
