// The word table and the four grammars, each built once on first use. The optional zone is
// written out in the top rules, since the parser can only choose between a continuation and
// an ending by the next terminal.
#include "relevance/datetime/time_grammars.h"

#include <vector>

#include "relevance/datetime/time_automaton.h"

namespace {

using Rules = std::vector<Grammar<TimeAutomaton>::RuleText>;
using namespace TimeSymbol;

// The rules pass their numbers through the automaton's stack. MonthYear leaves month and year
// there, DayMonthYear takes them and the day off through SetDate, and the form with a weekday then
// pops the one value still below. A change in a rule's numerals or words has to be matched by the
// pops of its action.
Rules DateRules() {
  return {
      {MonthYear, {MonthWord, N4}},
      {MonthYear, {MonthWord, N3}},
      {MonthYear, {MonthWord, N2}, Action<&TimeAutomaton::AddCentury>},
      {DayMonthYear, {N1, MonthYear}, Action<&TimeAutomaton::SetDate>},
      {DayMonthYear, {N2, MonthYear}, Action<&TimeAutomaton::SetDate>},
      {DatePart, {WeekdayWord, Comma, DayMonthYear}, Action<&TimeAutomaton::CheckWeekday>},
      {DatePart, {DayMonthYear}},
  };
}

// HourMinute is the grammar's own: two-digit hours in a date-time, one or two elsewhere.
Rules ClockRules(bool oneDigitHour) {
  // HourMinute has no action, so hour and minute stay on the stack until ClockTime is complete.
  // The two ClockTime rules need different actions because one has a second on top and the other
  // does not.
  Rules rules{
      {HourMinute, {N2, Colon, N2}},
      {ClockTime, {HourMinute, Colon, N2}, Action<&TimeAutomaton::SetHourMinuteSecond>},
      {ClockTime, {HourMinute}, Action<&TimeAutomaton::SetHourMinute>},
  };
  // This adds forms such as "8:49"; the minutes keep their two digits.
  if (oneDigitHour) rules.push_back({HourMinute, {N1, Colon, N2}});
  return rules;
}

// `body` followed by nothing or by a zone.
Rules ZonedTopRules(int body) {
  // body is the symbol before the zone: Stamp for a date-time, ClockTime for a time of day. The
  // signed forms need exactly four digits, so "+05" fits no rule. The number pushed for a military
  // letter is not popped and stays on the stack.
  return {
      {Accept, {body, Plus, N4}, Action<&TimeAutomaton::SetPositiveZone>},
      {Accept, {body, Minus, N4}, Action<&TimeAutomaton::SetNegativeZone>},
      {Accept, {body, ZoneWord}, Action<&TimeAutomaton::SetZoneSeconds>},
      {Accept, {body, MilitaryLetter}},  // accepted; the zone stays unset
      {Accept, {body}},
  };
}

// Copies the parts into one flat list in the order given, so the grammars can share the date,
// clock and zone rules.
Rules Join(std::initializer_list<Rules> parts) {
  Rules all;
  for (const Rules& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace

// A new word goes in at its sorted place, before the null entry, and can have at most three
// letters to fit the lexer's buffer. Zone values count seconds, so "est" is -5 * 3600 = -18000. No
// rule action turns the value of a military letter into a zone.
const ReservedWord<TimeParsingAction>* TimeWordTable() {
  static const ReservedWord<TimeParsingAction> table[] = {
      {"a", {TimeSymbol::MilitaryLetter, 3600}},
      {"apr", {TimeSymbol::MonthWord, 4}},
      {"aug", {TimeSymbol::MonthWord, 8}},
      {"b", {TimeSymbol::MilitaryLetter, 7200}},
      {"c", {TimeSymbol::MilitaryLetter, 10800}},
      {"cdt", {TimeSymbol::ZoneWord, -18000}},
      {"cst", {TimeSymbol::ZoneWord, -21600}},
      {"d", {TimeSymbol::MilitaryLetter, 14400}},
      {"dec", {TimeSymbol::MonthWord, 12}},
      {"e", {TimeSymbol::MilitaryLetter, 18000}},
      {"edt", {TimeSymbol::ZoneWord, -14400}},
      {"est", {TimeSymbol::ZoneWord, -18000}},
      {"f", {TimeSymbol::MilitaryLetter, 21600}},
      {"feb", {TimeSymbol::MonthWord, 2}},
      {"fri", {TimeSymbol::WeekdayWord, 5}},
      {"g", {TimeSymbol::MilitaryLetter, 25200}},
      {"gmt", {TimeSymbol::ZoneWord, 0}},
      {"h", {TimeSymbol::MilitaryLetter, 28800}},
      {"i", {TimeSymbol::MilitaryLetter, 32400}},
      {"jan", {TimeSymbol::MonthWord, 1}},
      {"jul", {TimeSymbol::MonthWord, 7}},
      {"jun", {TimeSymbol::MonthWord, 6}},
      {"k", {TimeSymbol::MilitaryLetter, 36000}},
      {"l", {TimeSymbol::MilitaryLetter, 39600}},
      {"m", {TimeSymbol::MilitaryLetter, 43200}},
      {"mar", {TimeSymbol::MonthWord, 3}},
      {"may", {TimeSymbol::MonthWord, 5}},
      {"mdt", {TimeSymbol::ZoneWord, -21600}},
      {"mon", {TimeSymbol::WeekdayWord, 1}},
      {"mst", {TimeSymbol::ZoneWord, -25200}},
      {"n", {TimeSymbol::MilitaryLetter, -3600}},
      {"nov", {TimeSymbol::MonthWord, 11}},
      {"o", {TimeSymbol::MilitaryLetter, -7200}},
      {"oct", {TimeSymbol::MonthWord, 10}},
      {"p", {TimeSymbol::MilitaryLetter, -10800}},
      {"pdt", {TimeSymbol::ZoneWord, -25200}},
      {"pst", {TimeSymbol::ZoneWord, -28800}},
      {"q", {TimeSymbol::MilitaryLetter, -14400}},
      {"r", {TimeSymbol::MilitaryLetter, -18000}},
      {"s", {TimeSymbol::MilitaryLetter, -21600}},
      {"sat", {TimeSymbol::WeekdayWord, 6}},
      {"sep", {TimeSymbol::MonthWord, 9}},
      {"sun", {TimeSymbol::WeekdayWord, 0}},
      {"t", {TimeSymbol::MilitaryLetter, -25200}},
      {"thu", {TimeSymbol::WeekdayWord, 4}},
      {"tue", {TimeSymbol::WeekdayWord, 2}},
      {"u", {TimeSymbol::MilitaryLetter, -28800}},
      {"ut", {TimeSymbol::ZoneWord, 0}},
      {"v", {TimeSymbol::MilitaryLetter, -32400}},
      {"w", {TimeSymbol::MilitaryLetter, -36000}},
      {"wed", {TimeSymbol::WeekdayWord, 3}},
      {"x", {TimeSymbol::MilitaryLetter, -39600}},
      {"y", {TimeSymbol::MilitaryLetter, -43200}},
      {"z", {TimeSymbol::MilitaryLetter, 0}},
      {nullptr, {}},
  };
  return table;
}

// The static is built on the first call and shared by later ones; the language guards its
// initialization between threads. Stamp gathers date and clock into one symbol for the zone rules
// to follow.
const Grammar<TimeAutomaton>& DateTimeGrammar() {
  static const Grammar<TimeAutomaton> grammar(
      Accept, Join({DateRules(), ClockRules(false), {{Stamp, {DatePart, ClockTime}}}, ZonedTopRules(Stamp)}));
  return grammar;
}

// No clock or zone rules are joined in, so further words or numerals after the year are a syntax
// error.
const Grammar<TimeAutomaton>& DateGrammar() {
  static const Grammar<TimeAutomaton> grammar(Accept, Join({DateRules(), {{Accept, {DatePart}}}}));
  return grammar;
}

// A zone after the time fits no rule here and is refused as syntax.
const Grammar<TimeAutomaton>& TimeOfDayGrammar() {
  static const Grammar<TimeAutomaton> grammar(Accept, Join({ClockRules(true), {{Accept, {ClockTime}}}}));
  return grammar;
}

// The zone stays optional at this level: a bare ClockTime is accepted too, and the entry points
// decide what a missing zone means.
const Grammar<TimeAutomaton>& ZonedTimeOfDayGrammar() {
  static const Grammar<TimeAutomaton> grammar(Accept, Join({ClockRules(true), ZonedTopRules(ClockTime)}));
  return grammar;
}
