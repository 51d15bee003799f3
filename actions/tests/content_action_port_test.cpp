#include "actions/content_action_port.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "actions/action_notation.h"
#include "actions/active_action.h"
#include "sites/content/notation_record.h"

namespace {

// The record-backed taking port with the manager's steps only counted.
class CountingTakingPort : public RecordActionTakingPort {
 public:
  using RecordActionTakingPort::RecordActionTakingPort;
  bool IsActionScriptWithDownloadsComplete() override { return false; }
  bool MoveDownloadedFiles() override { return true; }
  void ReadIssueDate() override {}
  std::string RawTitle() override { return {}; }
  std::string RawMessage() override { return {}; }
  bool RecordInHistory() override { return true; }
  void ForgetRecordedStart() override {}
  void PostStartProgress(std::uint64_t, const std::string&, const std::string&) override {}
  std::optional<std::string> SavedStateUserName() override { return std::nullopt; }
  void AddParameterLine(const std::string&) override {}
  void SetEvaluatedActionId(std::uint64_t id) override { evaluatedId = id; }
  bool FipsMode() override { return true; }
  std::unique_ptr<ActiveAction> CreateActiveAction() override {
    ++created;
    return nullptr;
  }
  void StoreActiveAction(std::unique_ptr<ActiveAction>) override {}
  ServiceRunState* PassRecord() override { return nullptr; }
  void UseFastWorkTiming() override {}
  void MarkActionStarted(bool groupStarting) override { startedGroup = groupStarting; }
  void SaveChangedSites() override {}
  bool UiClientReady() override { return false; }
  bool IsOffer() override { return false; }
  void SetActionMessageTexts(const std::string&, const std::string&) override {}
  void PostUiMessage(const std::string&, const std::string&) override {}
  void StoreOfferTexts() override {}
  void LogToSiteStatus(const std::string&) override {}
  void ReevaluateSiteItems() override {}
  std::uint64_t evaluatedId = 0;
  int created = 0;
  bool startedGroup = false;
};

// The notation-backed port with the content-list reads left neutral.
class NotationOnlyPort : public NotationActionEvaluationPort {
 public:
  using NotationActionEvaluationPort::NotationActionEvaluationPort;
  bool TextFound() override { return true; }
  bool TargetSiteMissing() override { return false; }
  ActionRelevance EvaluateRelevance() override { return ActionRelevance::Relevant; }
  void SetEntryReason(std::uint8_t) override {}
  void RecordConstraintFailure(ActionConstraintCode, const std::string&) override {}
  bool ReadAction(ActionGroupHeaders&) override { return true; }
  bool AwaitsUserAnswer() override { return false; }
  void PostActionRequest(std::int32_t, bool) override {}
  void MarkPendingRestart(bool) override {}
  bool IsGroupLeader() override { return false; }
  SubActionSequence& SubActions() override { throw std::logic_error("no group"); }
  std::uint16_t RunningSubActions() override { return running; }
  std::uint16_t CurrentLine() override { return 0; }
  bool ClientActionsLocked() override { return false; }
  GuardReceiverBase& Guard() override { throw std::logic_error("no guard"); }
  ConstraintChainFacts ChainFacts() override { return {}; }
  bool PresentOfferAfterAllConstraints() override { return false; }
  void PostOffer() override {}
  void MarkStateChanged() override {}
  ActionTakingPort& Taking() override { return *taking; }
  std::string SignedActionText() override { return "signed " + std::to_string(key_.actionId); }
  std::uint16_t running = 0;
  CountingTakingPort* taking = nullptr;
};

std::string checkedText;
int checks = 0;
bool AcceptingCheck(const Site*, UText text, std::string& signer) {
  checkedText = text.ToStdString();
  signer = "Lab Operators";
  ++checks;
  return true;
}

TEST(NotationEvaluationPort, WritesTheCodeAndConstrainedFlagIntoTheNotation) {
  NotationRecord notation;
  ActionNotation::Flags(notation) = ActionNotation::StateBits::Running;
  std::uint8_t verified = 0;
  NotationOnlyPort port(notation, {12, 0}, nullptr, verified);
  port.WriteNotation(7, true);
  EXPECT_EQ(notation.actionByte1, 7);
  EXPECT_EQ(ActionNotation::Flags(notation), ActionNotation::StateBits::Running | ActionNotation::StateBits::Constrained);
  EXPECT_TRUE(port.NotationConstrained());
  EXPECT_TRUE(notation.dirty);
  port.WriteNotation(0, false);
  EXPECT_EQ(ActionNotation::Flags(notation), ActionNotation::StateBits::Running);
  EXPECT_FALSE(port.NotationConstrained());
  EXPECT_EQ(port.NotationCode(), 0);
}

TEST(NotationEvaluationPort, SignatureFailsUntilACheckIsInstalledAndIsAskedOnce) {
  NotationRecord notation;
  std::uint8_t verified = 0;
  NotationOnlyPort port(notation, {31, 0}, nullptr, verified);
  InstallActionSignatureCheck(nullptr);
  EXPECT_FALSE(port.VerifySignature());
  InstallActionSignatureCheck(&AcceptingCheck);
  checks = 0;
  const auto verify = [&port] { return port.VerifySignature(); };
  const auto log = [](const std::string&) {};
  EXPECT_TRUE(VerifyActionSignatureOnce(port.SignatureVerifiedByte(), SignatureCheckPurpose::Display, verify, log));
  EXPECT_TRUE(VerifyActionSignatureOnce(port.SignatureVerifiedByte(), SignatureCheckPurpose::Execution, verify, log));
  EXPECT_EQ(checks, 1);
  EXPECT_EQ(checkedText, "signed 31");
  InstallActionSignatureCheck(nullptr);
}

TEST(NotationEvaluationPort, TakingASubActionStartsTheGroupOnlyWhenNoneRuns) {
  const std::string script = "restart 30";
  for (const std::uint16_t running : {std::uint16_t{0}, std::uint16_t{1}}) {
    NotationRecord notation;
    std::uint8_t verified = 1;
    CountingTakingPort taking({41, 40}, 3, script);
    NotationOnlyPort port(notation, {41, 40}, nullptr, verified);
    port.taking = &taking;
    port.running = running;
    port.TakeAction(true, 0);
    EXPECT_EQ(taking.created, 1);
    EXPECT_EQ(taking.evaluatedId, 41u);
    EXPECT_EQ(taking.startedGroup, running == 0);
    EXPECT_TRUE(taking.RestartCommandFound());
    EXPECT_TRUE(taking.FipsModeAtActionStart());
  }
}

}  // namespace
