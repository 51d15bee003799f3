#include "actions/content_action_port.h"

#include "actions/action_entry_list.h"
#include "actions/action_lifecycle.h"
#include "actions/action_notation.h"
#include "actions/active_action.h"
#include "sites/content/notation_record.h"

namespace {
ActionSignatureCheck installedCheck = nullptr;
}  // namespace

void InstallActionSignatureCheck(ActionSignatureCheck check) { installedCheck = check; }

bool CheckActionSignature(const Site* site, UText actionText, std::string& signerName) {
  return installedCheck != nullptr && installedCheck(site, actionText, signerName);
}

std::uint32_t NotationActionEvaluationPort::NotationFlags() { return ActionNotation::Flags(notation_); }

std::uint8_t NotationActionEvaluationPort::NotationCode() { return notation_.actionByte1; }

bool NotationActionEvaluationPort::NotationConstrained() { return (ActionNotation::Flags(notation_) & ActionNotation::StateBits::Constrained) != 0; }

void NotationActionEvaluationPort::WriteNotation(std::uint8_t code, bool constrained) {
  notation_.actionByte1 = code;
  if (constrained) {
    ActionNotation::Flags(notation_) |= ActionNotation::StateBits::Constrained;
  } else {
    ActionNotation::Flags(notation_) &= static_cast<std::uint16_t>(~ActionNotation::StateBits::Constrained);
  }
  notation_.dirty = true;
}

bool NotationActionEvaluationPort::VerifySignature() {
  std::string signerName;
  return CheckActionSignature(site_, UText(SignedActionText()), signerName);
}

void NotationActionEvaluationPort::RemovePendingDownloads() { ActionEntryList::Instance().RemoveById(key_.actionId); }

void NotationActionEvaluationPort::Log(const std::string& line) { ActionLogMessage(key_, UText(line)); }

void NotationActionEvaluationPort::TakeAction(bool subActionChosen, std::uint16_t /*line*/) {
  const ActionKey taken = TakenKey();
  ActionTakingInput input;
  input.actionId = taken.actionId;
  input.topActionId = taken.groupLeaderId != 0 ? taken.groupLeaderId : taken.actionId;
  input.subActionChosen = subActionChosen;
  input.groupStarting = subActionChosen && RunningSubActions() == 0;
  TakeActionHandled(Taking(), input);
}

bool RecordActionTakingPort::ScriptHasRestartCommand() {
  restartCommandFound_ = FindRestartCommand(UText(script_)).found;
  return restartCommandFound_;
}

void RecordActionTakingPort::Log(const std::string& line) { ActionLogMessage(key_, UText(line)); }

std::unique_ptr<ActiveAction> RecordActionTakingPort::CreateEndedAction(std::uint8_t finalCode,
                                                                        std::uint16_t errorNumber) {
  EndedActionSpec spec;
  spec.actionId = key_.actionId;
  spec.itemIndex = itemIndex_;
  spec.line = errorNumber;
  spec.statusCode = finalCode;
  return std::make_unique<ActiveAction>(spec);
}
