// The part of ActionEvaluationPort that rests on one action's notation, its key, its entry's
// signature byte and the pending-download list; the manager's own port derives from it and adds
// the content-list, UI and group reads.
#pragma once

#include <cstdint>
#include <string>

#include "platform/text_range.h"

#include "actions/action_list.h"
#include "actions/action_state_evaluation.h"
#include "actions/action_taking.h"

struct NotationRecord;
class Site;

// The check of an action's signature against its site's keys; installed by the site layer.
// Until one is installed every action fails the check: an unchecked action never runs.
// `signerName` receives who signed it.
using ActionSignatureCheck = bool (*)(const Site* site, UText actionText, std::string& signerName);
void InstallActionSignatureCheck(ActionSignatureCheck check);
bool CheckActionSignature(const Site* site, UText actionText, std::string& signerName);

class NotationActionEvaluationPort : public ActionEvaluationPort {
 public:
  NotationActionEvaluationPort(NotationRecord& notation, ActionKey key, Site* site, std::uint8_t& signatureVerified)
      : notation_(notation), key_(key), site_(site), signatureVerified_(signatureVerified) {}

  std::uint32_t NotationFlags() override;
  std::uint8_t NotationCode() override;
  bool NotationConstrained() override;
  void WriteNotation(std::uint8_t code, bool constrained) override;
  bool VerifySignature() override;
  std::uint8_t& SignatureVerifiedByte() override { return signatureVerified_; }
  void RemovePendingDownloads() override;
  void Log(const std::string& line) override;
  // Takes the action through the taking steps, a group starting when none of its members runs.
  void TakeAction(bool subActionChosen, std::uint16_t line) override;

 protected:
  virtual ActionTakingPort& Taking() = 0;
  // The action taken: this one, or the member of the group that was chosen.
  virtual ActionKey TakenKey() { return key_; }
  // The action's signed text (the body of its action part).
  virtual std::string SignedActionText() = 0;

  NotationRecord& notation_;
  ActionKey key_;
  Site* site_;

 private:
  std::uint8_t& signatureVerified_;
};

// The part of ActionTakingPort that rests on the action's key, its working record and the
// process-wide records: the restart command, the action log, the FIPS flag and the ended action.
class RecordActionTakingPort : public ActionTakingPort {
 public:
  RecordActionTakingPort(ActionKey key, std::uint32_t itemIndex, const std::string& script)
      : key_(key), itemIndex_(itemIndex), script_(script) {}

  bool ScriptHasRestartCommand() override;
  void Log(const std::string& line) override;
  void SetFipsModeAtActionStart(bool on) override { fipsModeAtActionStart_ = on; }
  std::unique_ptr<ActiveAction> CreateEndedAction(std::uint8_t finalCode, std::uint16_t errorNumber) override;

  bool FipsModeAtActionStart() const { return fipsModeAtActionStart_; }
  bool RestartCommandFound() const { return restartCommandFound_; }

 protected:
  ActionKey key_;
  std::uint32_t itemIndex_;

 private:
  const std::string& script_;
  bool fipsModeAtActionStart_ = false;
  bool restartCommandFound_ = false;
};
