/*
 * Reads an end time in UTC or the local zone and compares it with the tracker's apparent server
 * time, in microseconds.
 */
#include "sites/content/action_end_time.h"

#include "agent/core/clock_shift_tracker.h"
#include "platform/exceptions/debuggable_exception.h"
#include "relevance/datetime/time_parser.h"

bool ActionEndTimePassed(const ClockShiftTracker& tracker, UText endTime, bool useUTC) {
  DateTime end;
  try {
    end = ParseTime(endTime, useUTC ? ZoneOffset::FromSeconds(0) : LocalTimeZoneOffset());
  } catch (const DebuggableException&) {
    return true;
  }
  // Time values are local date-times.
  end.SetZone(LocalTimeZoneOffset());
  // The end instant itself already counts as passed.
  return end.ToMicroseconds() <= tracker.ApparentServerTime();
}
