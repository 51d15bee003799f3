// The language of the time texts: the grammar symbols, the word table (weekday, month and
// zone words and the military zone letters, matched lower-cased) and the four grammars of
// full date-times, dates, times of day and times of day with a zone.
#pragma once

#include <cstdint>

#include "relevance/datetime/lexemes.h"
#include "relevance/datetime/rule_table_parser.h"

class TimeAutomaton;

namespace TimeSymbol {
enum : int {
  // Terminals.
  WeekdayWord,
  MonthWord,
  ZoneWord,
  MilitaryLetter,
  N1,  // numerals by digit count
  N2,
  N3,
  N4,
  Comma,
  Colon,
  Plus,
  Minus,
  // Nonterminals; the accept symbol is the highest.
  MonthYear,
  DayMonthYear,
  DatePart,
  HourMinute,
  ClockTime,
  Stamp,  // a date and a clock time, before the optional zone
  Accept,
};
}  // namespace TimeSymbol

// A word of the table: its terminal and its value (weekday 0-6, month 1-12, zone seconds
// east of UTC).
struct TimeParsingAction {
  int symbol = 0;
  std::int32_t argument = 0;
};

// 54 words in strcmp order, ended by a null word.
const ReservedWord<TimeParsingAction>* TimeWordTable();

const Grammar<TimeAutomaton>& DateTimeGrammar();        // "Sun, 06 Nov 1994 08:49:37 GMT"
const Grammar<TimeAutomaton>& DateGrammar();            // "Sun, 06 Nov 1994"
const Grammar<TimeAutomaton>& TimeOfDayGrammar();       // "8:49", "08:49:37"
const Grammar<TimeAutomaton>& ZonedTimeOfDayGrammar();  // "08:49:37 +0130"
