// Deadline sentences: each builder keeps a table of its sentences, looked up once, and a
// selector from the request's flags (save, deadline, restart, shutdown, deadline near,
// automatic, and for sets the wording) to the sentence.
#include "clientui/deadline_texts.h"

#include <array>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "clientui/canned_strings.h"
#include "relevance/datetime/date_time.h"
#include "text/format/format_message.h"

namespace {

constexpr std::int64_t OneSecond = 1000000;
constexpr std::int64_t OneMinute = 60 * OneSecond;
constexpr std::int64_t FiveMinutes = 5 * OneMinute;
constexpr std::int64_t OneHour = 60 * OneMinute;
constexpr std::int64_t HalfHour = 30 * OneMinute;
constexpr std::int64_t OneDay = 24 * OneHour;
constexpr std::int64_t HalfDay = 12 * OneHour;

// Selector bits.
constexpr unsigned SaveBit = 1, DeadlineBit = 2, RestartBit = 4, ShutdownBit = 8, SoonBit = 16, AutomaticBit = 32,
                   TheseActionsBit = 64;

enum class Requirement { None, Restart, Shutdown };
enum class Clause { None, Within, Now, Automatic };
enum class Wording { ThisAction, SelectedActions, TheseActions };

// The pieces a sentence is joined from, per wording.
struct WordingTexts {
  const char* save;                   // save requested, nothing required
  std::array<const char*, 2> require;        // restart, shutdown; no save
  std::array<const char*, 2> saveAndRequire;  // restart, shutdown; save requested
  std::array<const char*, 3> clause;         // within, now, automatic
};

constexpr WordingTexts ThisActionTexts{
    "You should save your work before taking this action.",
    {"This action will require a system restart.", "This action will require a system shutdown."},
    {"You should save your work before taking this action, as it will require a system restart.",
     "You should save your work before taking this action, as it will require a system shutdown."},
    {"You must take this action within {DeadlineText}.", "You must take this action now.",
     "This action will run automatically in {DeadlineText}."}};

constexpr WordingTexts SelectedActionsTexts{
    "You should save your work before taking the selected actions.",
    {"The selected actions will require a system restart when they are complete.",
     "The selected actions will require a system shutdown when they are complete."},
    {"You should save your work before taking the selected actions, as they will require a system restart when "
     "they are complete.",
     "You should save your work before taking the selected actions, as they will require a system shutdown when "
     "they are complete."},
    {"There is at least one selected action you must take within {DeadlineText}.",
     "There is at least one selected action you must take now.",
     "At least one of the selected actions will run automatically in {DeadlineText}."}};

constexpr WordingTexts TheseActionsTexts{
    "You should save your work before taking these actions.",
    {"The pending actions will require a system restart when they are complete.",
     "The pending actions will require a system shutdown when they are complete."},
    {"You should save your work before taking these actions, as they will require a system restart when they "
     "are complete.",
     "You should save your work before taking these actions, as they will require a system shutdown when they "
     "are complete."},
    {"There is at least one action you must take within {DeadlineText}.",
     "There is at least one action you must take now.",
     "At least one of these actions will run automatically in {DeadlineText}."}};

const WordingTexts& TextsOf(Wording wording) {
  switch (wording) {
    case Wording::ThisAction: return ThisActionTexts;
    case Wording::SelectedActions: return SelectedActionsTexts;
    case Wording::TheseActions: break;
  }
  return TheseActionsTexts;
}

std::string BuiltInSentence(Wording wording, Requirement requirement, Clause clause, bool save) {
  const WordingTexts& texts = TextsOf(wording);
  std::string lead;
  if (requirement != Requirement::None) {
    const auto r = static_cast<std::size_t>(requirement) - 1;
    lead = save ? texts.saveAndRequire[r] : texts.require[r];
  } else if (save) {
    lead = texts.save;
  }
  if (clause == Clause::None) return lead;
  const std::string tail = texts.clause[static_cast<std::size_t>(clause) - 1];
  return lead.empty() ? tail : lead + "  " + tail;
}

struct SentenceEntry {
  LookedUpText text;
  bool takesDeadline = false;
};

// Cells are (requirement, clause, save); the cell without any of them is the empty entry 0,
// shared by every wording.
constexpr std::size_t CellsPerWording = 3 * 4 * 2;

std::size_t CellOf(Requirement requirement, Clause clause, bool save) {
  return (static_cast<std::size_t>(requirement) * 4 + static_cast<std::size_t>(clause)) * 2 + (save ? 1 : 0);
}

class SentenceTable {
 public:
  // `wordings` in the order of their selector value (bit 64 clear, then set).
  SentenceTable(std::vector<Wording> wordings, bool restartFirst) : restartFirst_(restartFirst) {
    builtIns_.reserve(1 + wordings.size() * (CellsPerWording - 1));
    builtIns_.emplace_back();
    std::vector<std::array<std::size_t, CellsPerWording>> entryOfCell(wordings.size());
    for (std::size_t w = 0; w < wordings.size(); ++w) {
      for (auto requirement : {Requirement::None, Requirement::Restart, Requirement::Shutdown})
        for (auto clause : {Clause::None, Clause::Within, Clause::Now, Clause::Automatic})
          for (bool save : {false, true}) {
            const std::size_t cell = CellOf(requirement, clause, save);
            if (cell == 0) {
              entryOfCell[w][cell] = 0;
              continue;
            }
            entryOfCell[w][cell] = builtIns_.size();
            builtIns_.push_back(BuiltInSentence(wordings[w], requirement, clause, save));
          }
    }
    // The strings are in place now; the entries refer to them.
    for (const std::string& builtIn : builtIns_)
      entries_.push_back({LookupCannedText(builtIn.c_str()), builtIn.find("{DeadlineText}") != std::string::npos});
    selector_.resize(wordings.size() * 64);
    for (unsigned index = 0; index < selector_.size(); ++index)
      selector_[index] = entryOfCell[index / 64][CellOfIndex(index)];
  }

  const SentenceEntry& Select(unsigned index) const { return entries_[selector_[index]]; }

 private:
  std::size_t CellOfIndex(unsigned index) const {
    const bool restart = index & RestartBit, shutdown = index & ShutdownBit;
    Requirement requirement = Requirement::None;
    if (restart && shutdown) requirement = restartFirst_ ? Requirement::Restart : Requirement::Shutdown;
    else if (restart) requirement = Requirement::Restart;
    else if (shutdown) requirement = Requirement::Shutdown;
    Clause clause = Clause::None;
    if (index & DeadlineBit) clause = (index & AutomaticBit) ? Clause::Automatic : (index & SoonBit) ? Clause::Now : Clause::Within;
    return CellOf(requirement, clause, index & SaveBit);
  }

  bool restartFirst_;
  std::vector<std::string> builtIns_;
  std::vector<SentenceEntry> entries_;
  std::vector<std::size_t> selector_;
};

// Built on first use; a failure while building leaves the guard open for the next call.
const SentenceTable& SingleRequestTable() {
  static std::once_flag once;
  static std::optional<SentenceTable> table;
  std::call_once(once, [] { table.emplace(std::vector<Wording>{Wording::ThisAction}, true); });
  return *table;
}

const SentenceTable& RequestSetTable() {
  static std::once_flag once;
  static std::optional<SentenceTable> table;
  std::call_once(once,
                 [] { table.emplace(std::vector<Wording>{Wording::SelectedActions, Wording::TheseActions}, false); });
  return *table;
}

AutoUString<UTF8> FormatSentence(const SentenceEntry& entry, std::int64_t deadline, LocalClock now, bool forceRun) {
  if (!entry.takesDeadline) return FormatText(entry.text);
  return FormatText(entry.text, FormatDeadlineText(deadline, now(), forceRun));
}

AutoUString<UTF8> Looked(const char* builtIn) { return FormatText(LookupCannedText(builtIn)); }
AutoUString<UTF8> Looked(const char* builtIn, std::int64_t number) {
  return FormatText(LookupCannedText(builtIn), Int64ToAutoUString(number));
}

}  // namespace

std::int64_t CurrentLocalDateTime() { return CurrentTimeValue(); }

AutoUString<UTF8> DeadlineSentence(const ActionRequestRecord& request, LocalClock now) {
  const SentenceTable& table = SingleRequestTable();
  unsigned index = (request.requestSave ? SaveBit : 0) | (request.restart ? RestartBit : 0) |
                   (request.shutdown ? ShutdownBit : 0) | (request.forceRun ? AutomaticBit : 0);
  std::int64_t deadline = 0;
  if (request.deadline) {
    deadline = request.deadline->ToMicroseconds();
    index |= DeadlineBit;
    if (deadline < now() + FiveMinutes) index |= SoonBit;
  }
  return FormatSentence(table.Select(index), deadline, now, request.forceRun);
}

AutoUString<UTF8> ActionsDeadlineSentence(const std::set<std::uint64_t>& ids, const ActionRequestMap& requests,
                                          bool theseActions, LocalClock now) {
  const SentenceTable& table = RequestSetTable();
  if (ids.empty()) return AutoUString<UTF8>();
  bool save = false, restart = false, shutdown = false, anyDeadline = false, earliestForceRun = false;
  std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
  for (const std::uint64_t id : ids) {
    const ActionRequestRecord& request = FindActionRequest(requests, id);
    save |= request.requestSave;
    restart |= request.restart;
    shutdown |= request.shutdown;
    if (!request.deadline) continue;
    anyDeadline = true;
    // Strictly earlier only: among equal deadlines the first visited one counts.
    const std::int64_t deadline = request.deadline->ToMicroseconds();
    if (deadline < earliest) {
      earliest = deadline;
      earliestForceRun = request.forceRun;
    }
  }
  unsigned index = (save ? SaveBit : 0) | (restart ? RestartBit : 0) | (shutdown ? ShutdownBit : 0) |
                   (earliestForceRun ? AutomaticBit : 0) | (theseActions ? TheseActionsBit : 0);
  if (anyDeadline) {
    index |= DeadlineBit;
    if (earliest < now() + FiveMinutes) index |= SoonBit;
  }
  return FormatSentence(table.Select(index), earliest, now, earliestForceRun);
}

AutoUString<UTF8> FormatDeadlineText(std::int64_t deadline, std::int64_t now, bool runsAutomatically) {
  return FormatRelativeTime(deadline - now, runsAutomatically);
}

AutoUString<UTF8> FormatRelativeTime(std::int64_t interval, bool runsAutomatically) {
  if (interval < 0) return Looked(runsAutomatically ? "0 seconds" : "Overdue");
  if (interval > OneDay) {
    const std::int64_t days = interval / OneDay + (interval % OneDay > HalfDay ? 1 : 0);
    return days == 1 ? Looked("1 day") : Looked("{days} days", days);
  }
  if (interval > OneHour) {
    const std::int64_t hours = interval / OneHour + (interval % OneHour > HalfHour ? 1 : 0);
    return hours == 1 ? Looked("1 hour") : Looked("{hours} hours", hours);
  }
  if (interval > FiveMinutes) return Looked("{minutes} minutes", interval / OneMinute);
  if (!runsAutomatically) return Looked("Now");
  const std::int64_t minutes = interval / OneMinute, seconds = interval % OneMinute / OneSecond;
  if (minutes == 0) return seconds == 1 ? Looked("1 second") : Looked("{seconds} seconds", seconds);
  if (minutes == 1) return seconds == 1 ? Looked("1 minute, 1 second") : Looked("1 minute, {seconds} seconds", seconds);
  if (seconds == 1) return Looked("{minutes} minutes, 1 second", minutes);
  return FormatText(LookupCannedText("{minutes} minutes, {seconds} seconds"), Int64ToAutoUString(minutes),
                    Int64ToAutoUString(seconds));
}
