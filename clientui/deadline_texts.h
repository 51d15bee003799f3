// The sentence under an action request that says whether to save work first, whether a
// restart or shutdown follows and how the deadline stands, for one request or for a set, and
// the relative-time texts ("2 hours", "Now") that fill its {DeadlineText}. UTF-8 results; the
// window converts them for display.
#pragma once

#include <cstdint>
#include <set>

#include "clientui/action_request_map.h"
#include "text/strings/auto_ustring.h"

// The current local date-time in microseconds, to the whole second; tests pass their own.
using LocalClock = std::int64_t (*)();
std::int64_t CurrentLocalDateTime();

// The sentence tables are looked up in the overrides on the first call of each builder and
// kept for the rest of the process.
AutoUString<UTF8> DeadlineSentence(const ActionRequestRecord& request, LocalClock now = CurrentLocalDateTime);
// The IDs are visited in ascending order; one that `requests` does not hold raises
// NoSuchActionRequestID. `theseActions` picks the wording for all pending requests over the
// one for selected requests. An empty set gives the empty text.
AutoUString<UTF8> ActionsDeadlineSentence(const std::set<std::uint64_t>& ids, const ActionRequestMap& requests,
                                          bool theseActions, LocalClock now = CurrentLocalDateTime);

// The relative time of `deadline - now` (microseconds).
AutoUString<UTF8> FormatDeadlineText(std::int64_t deadline, std::int64_t now, bool runsAutomatically);
// Looked up on every call. Days and hours are rounded (a remainder above one half rounds up),
// minutes are not; within five minutes a request that runs automatically counts the minutes
// and seconds, any other says "Now".
AutoUString<UTF8> FormatRelativeTime(std::int64_t interval, bool runsAutomatically);
