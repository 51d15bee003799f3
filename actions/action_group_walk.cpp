#include "actions/action_group_walk.h"

void ThrowNonSpecificSyntaxError() { throw NonSpecificSyntaxError(0); }

SubActionWalk WalkSubActions(SubActionSequence& subActions, std::uint16_t runningCount, std::uint16_t currentLine) {
  SubActionWalk walk;
  walk.freshStart = runningCount == 0;
  const std::uint16_t start = walk.freshStart || currentLine == 0 ? 0 : static_cast<std::uint16_t>(currentLine - 1);
  bool heldBack = false;
  std::uint16_t position = start;
  std::uint16_t found = 0;
  while (subActions.NextValid(position, found)) {
    switch (subActions.Evaluate(found)) {
      case SubActionVerdict::MayRun:
        walk.outcome = SubActionWalk::Outcome::Take;
        walk.position = found;
        walk.positionMoved = found != start;
        return walk;
      case SubActionVerdict::RelevantNotNow:
        walk.outcome = SubActionWalk::Outcome::Wait;
        walk.position = found;
        walk.positionMoved = found != start;
        return walk;
      case SubActionVerdict::ConstraintsUnmet:
        subActions.MarkConstrained(found);
        heldBack = true;
        break;
      case SubActionVerdict::NotRelevant:
        break;
    }
    position = found;
  }
  // A fresh group with a member held back waits for it; otherwise the group has run through.
  walk.outcome = heldBack && walk.freshStart ? SubActionWalk::Outcome::HeldBack : SubActionWalk::Outcome::Finished;
  walk.position = position;
  walk.positionMoved = position != start;
  return walk;
}

std::vector<std::string> ActionStartLines(bool subAction, bool groupStarting) {
  if (!subAction) return {"starting action"};
  if (groupStarting) return {"starting group action", "starting sub action"};
  return {"starting sub action"};
}

bool VerifyActionSignatureOnce(std::uint8_t& verifiedByte, SignatureCheckPurpose purpose,
                               const std::function<bool()>& verify, const std::function<void(const std::string&)>& log) {
  if (verifiedByte) return true;
  const char* what = purpose == SignatureCheckPurpose::Display ? "UI" : "Execution";
  if (!verify()) {
    log(std::string("action failed signature verification for ") + what);
    return false;
  }
  log(std::string("Action signature verified for ") + what);
  verifiedByte = 1;
  return true;
}
