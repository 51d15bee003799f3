// Action-lock texts turned into codes and states.
#include "data/system/action_lock_values.h"

#include "data/numerals/numerals.h"
#include "data/system/action_lock_texts.h"

ActionLockController ActionLockControllerFromText(UText text) {
  if (UTextEquals(text, ActionLockTexts::ClientController)) return ActionLockController::Client;
  if (UTextEquals(text, ActionLockTexts::ConsoleController)) return ActionLockController::Console;
  return ActionLockController::Nobody;
}

UText ActionLockControllerText(ActionLockController controller) {
  switch (controller) {
    case ActionLockController::Console: return ActionLockTexts::ConsoleController;
    case ActionLockController::Client: return ActionLockTexts::ClientController;
    default: return ActionLockTexts::NobodyController;
  }
}

std::int64_t InitialActionLockState(UText text, std::int64_t now) {
  // A deployment that writes "ON" means its agents to start locked.
  if (UTextEqualsIgnoringCase(text, ActionLockTexts::InitialOn)) return kLockedIndefinitely;
  if (UTextEqualsIgnoringCase(text, ActionLockTexts::InitialOff)) return kNotLocked;
  const std::int64_t seconds = ParseDecimal32OrDefault(text, 0);
  return now + seconds * 1000000;
}
