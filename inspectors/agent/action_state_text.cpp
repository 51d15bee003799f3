// The action state text: ":key=value" fields in a fixed order, closed by ":".
#include "inspectors/agent/action_snapshot.h"

#include <algorithm>

#include "relevance/datetime/integer_text.h"

namespace {

void Put(DataReceiver& receiver, UText key, UText value) {
  receiver.Receive(key);
  receiver.Receive(value);
}

void PutFlag(DataReceiver& receiver, UText key, std::uint8_t flag) { Put(receiver, key, flag != 0 ? "1" : "0"); }

void PutUnsigned(DataReceiver& receiver, UText key, std::uint32_t value) {
  Put(receiver, key, IntegerText::FromUnsigned32(value, 10).Text());
}

// Whole seconds, truncated toward zero, shown as their low 32 bits.
void PutSeconds(DataReceiver& receiver, UText key, std::int64_t microseconds) {
  PutUnsigned(receiver, key, static_cast<std::uint32_t>(microseconds / 1000000));
}

}  // namespace

UText ActionStatusText(const ActionSnapshot& action) {
  const auto leaderOutcome = [&] { return action.groupFailed == 1 ? "Failed" : "Executed"; };
  if (action.active != 0) return "Running";
  if (action.contentItem.relevant != 0) {
    if (action.constrained != 0) return "Waiting";
    if (action.firstActiveCount == 0) return "Not Executed";
    return action.groupLeader != 0 ? leaderOutcome() : "Failed";
  }
  if (action.firstActiveCount == 0) return "Not Relevant";
  return action.groupLeader != 0 ? leaderOutcome() : "Executed";
}

void WriteActionStateText(DataReceiver& receiver, const ActionSnapshot& action) {
  receiver.Begin();
  PutFlag(receiver, ":pending=", action.contentItem.relevant);
  Put(receiver, ":id=", IntegerText::FromUnsigned64(action.contentItem.id, 10).Text());
  if (action.pendingTime != 0) PutSeconds(receiver, ":pt=", action.pendingTime);
  if (action.completeTime != 0) PutSeconds(receiver, ":ct=", action.completeTime);
  PutFlag(receiver, ":constrained=", action.constrained);
  if (action.constrained != 0) {
    const unsigned code = action.constraintCode;
    PutUnsigned(receiver, ":constraint=", code <= 200 ? code : 0);
    if (code > 200) PutUnsigned(receiver, ":sysconstraint=", code - 200);
    if (code >= 213 && code <= 215) PutUnsigned(receiver, ":df=", code - 213);
  }
  PutUnsigned(receiver, ":fac=", action.firstActiveCount);
  PutUnsigned(receiver, ":ac=", action.activeCount);
  PutUnsigned(receiver, ":al=", action.activeLineNumber);
  if (action.activeStartTime != 0) PutSeconds(receiver, ":ast=", action.activeStartTime);
  PutUnsigned(receiver, ":lal=", action.lastActiveLineNumber);
  if (action.lastActiveTime != 0) PutSeconds(receiver, ":lat=", action.lastActiveTime);
  if (action.lastChangeTime != 0) PutSeconds(receiver, ":lct=", action.lastChangeTime);
  PutFlag(receiver, ":wfd=", action.waitingForDownload);
  PutFlag(receiver, ":act=", action.active);
  Put(receiver, ":s=", ActionStatusText(action));
  PutFlag(receiver, ":pr=", action.pendingRestart);
  PutFlag(receiver, ":pl=", action.pendingLogin);
  if (action.groupLeader != 0) {
    PutUnsigned(receiver, ":aid=", static_cast<std::uint32_t>(action.activeSubActionId));
    if (action.activeSubActionOrdinal != -1)
      PutUnsigned(receiver, ":sao=", static_cast<std::uint32_t>(action.activeSubActionOrdinal));
  }
  if (action.hasExitCode != 0)
    Put(receiver, ":ec=", IntegerText::FromSigned32(action.exitCode, 10).Text());
  receiver.Receive(":");
  receiver.End();
}

std::optional<std::string_view> ActionStateTextField(std::string_view text, std::string_view key) {
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(':', start), text.size());
    const std::string_view field = text.substr(start, end - start);
    if (field.size() > key.size() && field.compare(0, key.size(), key) == 0 && field[key.size()] == '=')
      return field.substr(key.size() + 1);
    start = end + 1;
  }
  return std::nullopt;
}
