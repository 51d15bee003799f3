#include "actions/history_held_state.h"

#include <charconv>
#include <string_view>
#include <tuple>

#include "actions/action_constraint_codes.h"
#include "actions/action_history_db.h"
#include "actions/action_notation.h"
#include "actions/masked_action_script.h"
#include "inspectors/agent/action_snapshot.h"

namespace {

constexpr std::int64_t kMicrosecondsPerSecond = 1000000;
constexpr std::uint8_t kSystemConstraintBase = 200;

// Where a run stands: its activation (the history's count of the row), the runs from inactive
// and the starts within the run. The starts go back to 0 when the action is relevant anew,
// which opens the next activation, so the three in turn only grow.
std::tuple<std::uint32_t, std::uint32_t, std::uint32_t> Position(std::uint16_t runs, std::uint16_t starts) {
  return {starts != 0 ? runs : runs + 1u, runs, starts};
}

template <typename Number>
std::optional<Number> Field(std::string_view text, std::string_view key) {
  const std::optional<std::string_view> value = ActionStateTextField(text, key);
  if (!value) return std::nullopt;
  Number number{};
  const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), number);
  if (error != std::errc() || end != value->data() + value->size()) return std::nullopt;
  return number;
}

std::map<std::uint64_t, std::pair<std::uint16_t, std::uint16_t>>& Asked() {
  static std::map<std::uint64_t, std::pair<std::uint16_t, std::uint16_t>> asked;
  return asked;
}

std::int64_t Microseconds(std::string_view text, std::string_view key) {
  return static_cast<std::int64_t>(Field<std::uint32_t>(text, key).value_or(0)) * kMicrosecondsPerSecond;
}

}  // namespace

std::optional<HistoryHeldState> HistoryStateAhead(ActionHistoryDB& history, std::uint64_t id, const std::string& script,
                                                  std::uint16_t runs, std::uint16_t starts) {
  LatestActionState latest;
  if (!history.ReadLatestActionState(static_cast<std::int64_t>(id), latest)) return std::nullopt;
  if (latest.Script != MaskedActionScript(UText(script))) return std::nullopt;
  const std::string_view text = latest.State;
  HistoryHeldState held;
  held.runs = Field<std::uint16_t>(text, "fac").value_or(0);
  held.starts = Field<std::uint16_t>(text, "ac").value_or(0);
  held.stated = held.runs != 0;
  if (!held.stated) {
    // The row says it started, though no report has said so since.
    held.runs = 1;
    held.starts = 1;
    held.ranStillRelevant = true;
  }
  if (!(Position(runs, starts) < Position(held.runs, held.starts))) return std::nullopt;
  if (!held.stated) return held;
  held.line = Field<std::uint16_t>(text, "al").value_or(0);
  held.lastLine = Field<std::uint16_t>(text, "lal").value_or(0);
  held.startTime = Microseconds(text, "ast");
  held.endTime = Microseconds(text, "lat");
  held.exitCode = Field<std::int32_t>(text, "ec");
  if (Field<std::uint8_t>(text, "constrained").value_or(0) != 0) {
    const std::uint32_t system = Field<std::uint32_t>(text, "sysconstraint").value_or(0);
    const std::uint32_t code = system != 0 ? system + kSystemConstraintBase : Field<std::uint32_t>(text, "constraint").value_or(0);
    if (code <= 0xFF && IsFinalConstraintCode(static_cast<std::uint8_t>(code))) held.finalCode = static_cast<std::uint8_t>(code);
  }
  held.ranStillRelevant = ActionStateTextField(text, "relevant").value_or("") == "True";
  return held;
}

void TakeHistoryState(const HistoryHeldState& held, NotationRecord& notation) {
  using namespace ActionNotation;
  RunCount(notation) = held.runs;
  ActiveCount(notation) = held.starts;
  notation.changeTime = NotationNow();
  if (!held.stated) return;
  CurrentLine(notation) = held.line;
  FinalLine(notation) = held.lastLine;
  StartTime(notation) = held.startTime;
  EndTime(notation) = held.endTime;
  if (held.exitCode) {
    ExitCode(notation) = static_cast<std::uint32_t>(*held.exitCode);
    Flags(notation) |= StateBits::ExitCodeValid;
  }
  if (held.finalCode != 0) {
    Flags(notation) |= StateBits::Constrained;
    ConstraintCode(notation) = held.finalCode;
  }
}

bool HistoryAskedAt(std::uint64_t id, std::uint16_t runs, std::uint16_t starts) {
  const auto found = Asked().find(id);
  return found != Asked().end() && found->second == std::pair(runs, starts);
}

void NoteHistoryAskedAt(std::uint64_t id, std::uint16_t runs, std::uint16_t starts) { Asked()[id] = {runs, starts}; }

void ForgetHistoryAsked(std::uint64_t id) { Asked().erase(id); }
