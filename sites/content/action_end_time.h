// Whether an action's end time ("action-end-time", local time unless "action-use-utc") has
// passed on the agent's apparent server time. A text that cannot be read counts as passed.
#pragma once

#include "platform/text_range.h"

class ClockShiftTracker;

bool ActionEndTimePassed(const ClockShiftTracker& tracker, UText endTime, bool useUTC);
