// Reading the date and time texts of the system: full date-times in the style of message
// headers ("Sun, 06 Nov 1994 08:49:37 GMT"), dates, times of day and times of day with a
// zone. Each call lexes and parses its text with its own objects; the fields are checked after
// the parse, so the failure classes say what was wrong.
#pragma once

#include "platform/exceptions/debuggable_exception.h"
#include "platform/text_range.h"
#include "relevance/datetime/date_time.h"
#include "relevance/datetime/rule_table_parser.h"
#include "relevance/datetime/time_automaton.h"

// A text was read but does not name a usable time.
struct InvalidTime : DebuggableException {};
struct NoSuchDate : InvalidTime {};       // "31 Feb 2000"
struct NoSuchTimeOfDay : InvalidTime {};  // "25:61"
struct WrongDayOfWeek : InvalidTime {};   // the weekday does not match the date
struct NoTimeZone : InvalidTime {};       // a zone was required and the text names none

// A time of day with the zone it is expressed in.
struct ZonedTimeOfDay {
  TimeOfDay time;
  ZoneOffset zone;

  // Re-expresses the time in zone z, wrapping past midnight (there is no date).
  void SetZone(const ZoneOffset& z);
};

// Each raises ParsingFailure for a text outside its language and StackFull for one that
// pushes a seventh value before failing.

// A date-time text into `automaton`; then NoSuchDate, NoSuchTimeOfDay or WrongDayOfWeek.
void ParseDateTimeText(UText text, TimeAutomaton& automaton);
// The date-time in the zone its text names; NoTimeZone when it names none.
DateTime ParseTimeWithZone(UText text);
// The date-time brought into `defaultZone`; a text without a zone is taken in that zone.
DateTime ParseTime(UText text, const ZoneOffset& defaultZone);
// A date alone; NoSuchDate, then WrongDayOfWeek.
Date ParseDate(UText text);
// A time of day alone; NoSuchTimeOfDay.
TimeOfDay ParseTimeOfDay(UText text);
// A time of day with an optional zone into `automaton`; NoSuchTimeOfDay.
void ParseZonedTimeOfDayText(UText text, TimeAutomaton& automaton);
// The time of day in the zone its text names; NoTimeZone when it names none.
ZonedTimeOfDay ParseTimeOfDayWithZone(UText text);
// The time of day brought into `defaultZone`; a text without a zone is taken in that zone.
ZonedTimeOfDay ParseTimeOfDayInZone(UText text, const ZoneOffset& defaultZone);
