// The semantics of the time texts: a value stack of six signed 32-bit numbers and the
// date-time under construction, which the grammar rules fill as they complete. The entry
// points of the time parser read the collected fields and flags afterwards.
#pragma once

#include <cstdint>

#include "platform/memory/stack_allocators.h"
#include "relevance/datetime/date_time.h"

class TimeAutomaton {
 public:
  TimeAutomaton() { Reset(); }
  TimeAutomaton(const TimeAutomaton&) = delete;
  TimeAutomaton& operator=(const TimeAutomaton&) = delete;

  // Empties the stack and the date-time (day 0, month 0, year 0, 00:00:00, zone 0).
  void Reset();
  // StackFull for a seventh value.
  void Push(std::int32_t value);

  // The rule actions.
  void AddCentury();            // a two-digit year is in the 1900s
  void SetDate();               // pops year, month, day
  void CheckWeekday();          // pops the weekday named in the text
  void SetHourMinuteSecond();   // pops second, minute, hour
  void SetHourMinute();         // pops minute, hour; second 0
  void SetZoneSeconds();        // pops the seconds east of UTC of a zone word
  void SetPositiveZone();       // pops hhmm of "+hhmm"
  void SetNegativeZone();       // pops hhmm of "-hhmm"

  const DateTime& Value() const { return value_; }
  bool ZoneGiven() const { return zoneGiven_; }
  bool WeekdayMatches() const { return weekdayMatches_; }

 private:
  std::int32_t Pop();
  void SetZone(std::int32_t seconds);

  DateTime value_;
  bool zoneGiven_ = false;
  bool weekdayMatches_ = true;
  std::int32_t slots_[6];
  StackAllocator stack_{slots_, 6, sizeof(std::int32_t)};
};
