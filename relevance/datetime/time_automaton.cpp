// Rule actions of the time texts.
#include "relevance/datetime/time_automaton.h"

void TimeAutomaton::Reset() {
  stack_.Release(stack_.Count());
  value_.date = {0, 0, 0};
  value_.time = {};
  value_.zone = {};
  zoneGiven_ = false;
  // A text without a weekday never runs CheckWeekday, so the flag has to start as true.
  weekdayMatches_ = true;
}

void TimeAutomaton::Push(std::int32_t value) {
  *static_cast<std::int32_t*>(stack_.Allocate(sizeof(std::int32_t))) = value;
}

std::int32_t TimeAutomaton::Pop() {
  const std::int32_t value = *static_cast<const std::int32_t*>(stack_.Slot(0));
  stack_.Release(1);
  return value;
}

// 94 becomes 1994 and 00 becomes 1900; the sum replaces the year on top of the stack.
void TimeAutomaton::AddCentury() { Push(Pop() + 1900); }

// Values come off in the reverse of text order: day, month and year were pushed, so the year is on
// top.
void TimeAutomaton::SetDate() {
  value_.date.year = Pop();
  value_.date.month = static_cast<std::uint32_t>(Pop());
  value_.date.day = static_cast<std::uint8_t>(Pop());
}

void TimeAutomaton::CheckWeekday() {
  // Needs SetDate to have run first: it uses the stored date and the weekday that lay beneath the
  // three date values. A mismatch is recorded, not raised.
  weekdayMatches_ = static_cast<std::int32_t>(value_.date.DayOfWeek()) == Pop();
}

void TimeAutomaton::SetHourMinuteSecond() {
  value_.time.second = static_cast<std::uint8_t>(Pop());
  SetHourMinute();
}

void TimeAutomaton::SetHourMinute() {
  value_.time.minute = static_cast<std::uint8_t>(Pop());
  value_.time.hour = static_cast<std::uint8_t>(Pop());
}

void TimeAutomaton::SetZone(std::int32_t seconds) {
  value_.zone = ZoneOffset::FromSeconds(seconds);
  zoneGiven_ = true;
}

void TimeAutomaton::SetZoneSeconds() { SetZone(Pop()); }

// The minutes are not range-checked: "+0199" is 1 hour and 99 minutes.
void TimeAutomaton::SetPositiveZone() {
  // "+0130" arrives as 130: 130 / 100 * 3600 + 130 % 100 * 60 = 5400.
  const std::int32_t v = Pop();
  SetZone(v / 100 * 3600 + v % 100 * 60);
}

void TimeAutomaton::SetNegativeZone() {
  const std::int32_t v = Pop();
  SetZone(-(v / 100 * 3600 + v % 100 * 60));
}
