// The service loop's wake: a thread that hands the main thread something it would otherwise
// find only at its next pass (a command, a UI or query message, a compliance request, a power
// event) sets it, and the loop's idle sleep ends on it. The loop resets it at the start of
// each pass, before it looks, so a wake that comes during a pass ends the sleep that follows.
#pragma once

#include "platform/threads/event.h"

Event& ServiceLoopWakeEvent();
inline void WakeServiceLoop() { ServiceLoopWakeEvent().Set(); }
