// What the action history holds of an action's runs, against what its notation says: a site
// made anew after stored damage, or a site database that took no write, leaves notations that
// know nothing of runs the history kept. The history's row of an action is written as it
// starts; the state row of its latest activation holds the action's state text as its analysis
// recorded it (counts, lines, times, exit code, and whether it ended still relevant). Main
// thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "sites/content/notation_record.h"

class ActionHistoryDB;

struct HistoryHeldState {
  std::uint16_t runs = 0;
  std::uint16_t starts = 0;
  // What the state text says beyond the counts; none of it when no state row followed the start.
  bool stated = false;
  std::uint16_t line = 0;
  std::uint16_t lastLine = 0;
  std::int64_t startTime = 0;  // microseconds, as the notation keeps them
  std::int64_t endTime = 0;
  std::optional<std::int32_t> exitCode;
  // A final constraint code the action ended with; 0 for none.
  std::uint8_t finalCode = 0;
  // The action was still relevant after its run: it is not run again while it stays so.
  bool ranStillRelevant = false;
};

// The state the history holds of action `id` with the masked form of `script`, when it has
// started further than the notation's counts (`runs` from inactive, `starts` within the run)
// say; none when the history holds no row of it, the row is of another action under that id (a
// deployment's before a reset), or it got no further.
std::optional<HistoryHeldState> HistoryStateAhead(ActionHistoryDB& history, std::uint64_t id, const std::string& script,
                                                  std::uint16_t runs, std::uint16_t starts);

// The held state taken into the action's notation.
void TakeHistoryState(const HistoryHeldState& held, NotationRecord& notation);

// Whether the history was already asked for the action at these counts in this life: it is
// asked again only once the notation's counts change (a site made anew meanwhile). Forget
// drops the action, once it has left its site's content.
bool HistoryAskedAt(std::uint64_t id, std::uint16_t runs, std::uint16_t starts);
void NoteHistoryAskedAt(std::uint64_t id, std::uint16_t runs, std::uint16_t starts);
void ForgetHistoryAsked(std::uint64_t id);
