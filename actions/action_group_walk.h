// The walks of a multi-action group: which sub-action runs next, which wait, and when the group
// is finished; the action-log lines that announce a start; and the one-time signature check
// that serves both the display of an action and its execution. The sub-actions themselves are
// reached through a small interface, so that the walk reads the same over the content list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "actions/script/action_syntax_error.h"

TVK_ACTION_SYNTAX_ERROR(NonSpecificSyntaxError, "Non-specific syntax error.");
[[noreturn]] void ThrowNonSpecificSyntaxError();

// What the evaluation of one sub-action found.
enum class SubActionVerdict {
  MayRun,            // relevant, constraints met, downloads in place
  RelevantNotNow,    // relevant, but held (its downloads or its notation)
  NotRelevant,       // passed over
  ConstraintsUnmet,  // passed over, and marked constrained with code 1
};

// The group's sub-actions as the walk sees them, by line: 1 is the first, 0 lies before it.
class SubActionSequence {
 public:
  virtual ~SubActionSequence() = default;
  // The first valid sub-action after line `position`; false when there is none.
  virtual bool NextValid(std::uint16_t position, std::uint16_t& found) = 0;
  virtual SubActionVerdict Evaluate(std::uint16_t position) = 0;
  // A sub-action whose constraints are not met is set constrained with code 1 unless it is.
  virtual void MarkConstrained(std::uint16_t position) = 0;
};

struct SubActionWalk {
  enum class Outcome { Take, Wait, HeldBack, Finished };
  Outcome outcome = Outcome::Finished;
  // The sub-action to take or that waits; the group's new position otherwise.
  std::uint16_t position = 0;
  // No sub-action was running when the walk began.
  bool freshStart = false;
  // Whether the position to store in the group's notation moved.
  bool positionMoved = false;
};

// `runningCount` and `currentLine` are the group notation's running-sub-action count and
// current line (one past the line last started). A fresh start walks from the first line, a
// running group from the line after the one last started.
SubActionWalk WalkSubActions(SubActionSequence& subActions, std::uint16_t runningCount, std::uint16_t currentLine);

// The action-log lines of a start: "starting action" for a plain action; for a sub-action
// "starting group action" first when the group is starting, then "starting sub action".
std::vector<std::string> ActionStartLines(bool subAction, bool groupStarting);

// The entry's signature-verified byte makes one verification serve both the display and the
// execution of an action. False when the verification failed: the action is then constrained
// with the final code 222.
enum class SignatureCheckPurpose { Display, Execution };
bool VerifyActionSignatureOnce(std::uint8_t& verifiedByte, SignatureCheckPurpose purpose,
                               const std::function<bool()>& verify, const std::function<void(const std::string&)>& log);
inline constexpr std::uint8_t kSignatureFailureCode = 222;
