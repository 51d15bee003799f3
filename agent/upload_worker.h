// The upload manager as the agent's start-up, service loop and shutdown see it: made paused at
// start-up with its chunk file in the upload folder and its log lines queued for the main
// thread, given the current relay, its connection and its four settings while paused, resumed,
// paused for quiet mode and for connection changes so that a later pass configures it afresh,
// and stopped with the other workers.
#pragma once

class UploadManager;

// Made paused, its settings applied; the archive manager's folders exist before it.
void StartUploadManager();
// Start-up, once registered: the relay's URL and the connection, then resumed.
void ConfigurePausedUploadManager();
// A pass while registered: a paused manager gets the relay's URL, the connection when the URL
// changed, and its settings again, then is resumed.
void ResumeUploadManagerWhenPaused();
// A running manager is paused (`waits` acknowledgement checks; 0 does not wait).
void PauseUploadManager(unsigned waits);
// The process-wide pointer is cleared first, then the manager stops and goes.
void StopUploadManager();
// The manager while the agent has one, else null.
UploadManager* AgentUploadManager();
