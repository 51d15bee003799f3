// The service loop: after start-up the main thread runs one pass after another until a stop
// is requested. Each pass runs the agent's activities in a fixed order, checks for a stop
// between them and switches the time accounting to the activity that follows; the loop only
// sleeps in quiet mode and in the evaluation step's idle wait.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/text_range.h"

class ClientMeasureLogger;
struct ServiceRunState;

// The quiet window of the settings, or none when quiet mode is off or misconfigured: the
// start "H:M" (digits, a colon, digits; H at most 23, M at most 59) today at H:M:00 local
// time, lasting 1 to 72000 seconds, moved one day back when it would end more than a day
// after `now`. Times in seconds since 1970.
struct QuietWindow {
  std::time_t start = 0;
  std::time_t end = 0;
};
std::optional<QuietWindow> QuietModeWindow(bool enabled, UText startTime, std::uint32_t seconds, std::time_t now);
// "H:M" as above; false for anything else.
bool ParseQuietStartTime(UText text, unsigned& hours, unsigned& minutes);

// Tracks the pass's time mark: true (after the debug message "TimeMark regression") when
// `now` (microseconds) is earlier than the previous mark.
bool NoteTimeMark(std::int64_t now);

// Functions the loop calls once per pass after gathering, in order; an extension point that
// no part of the agent fills.
using PerPassCallback = void (*)();
std::vector<PerPassCallback>& PerPassCallbacks();

// True (and `stored` updated) when the host name is no longer `stored`.
bool ComputerNameChanged(std::string& stored);

// Start-up of a registered agent: the relay is asked once for the commands that waited there
// while the agent was down, whether or not periodic polling is on; a periodic poll follows its
// interval from then.
void PollForCommandsAtStartUp();

// Runs passes until a stop is requested. `startupNormalSpeed` is written back 0 after the
// first completed evaluation cycle.
void RunServiceLoop(ServiceRunState& state, ClientMeasureLogger* measureLogger, bool startupNormalSpeed);
// The loop's own hooks, which start-up installs before the loop runs.
void InstallServiceLoopHooks();
