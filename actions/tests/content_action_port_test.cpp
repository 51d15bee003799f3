#include "actions/content_action_port.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "actions/action_notation.h"
#include "sites/content/notation_record.h"

namespace {

// The notation-backed port with the content-list reads left neutral.
class NotationOnlyPort : public NotationActionEvaluationPort {
 public:
  using NotationActionEvaluationPort::NotationActionEvaluationPort;
  bool TextFound() override { return true; }
  bool TargetSiteMissing() override { return false; }
  ActionRelevance EvaluateRelevance() override { return ActionRelevance::Relevant; }
  void SetEntryReason(std::uint8_t) override {}
  bool ReadAction(ActionGroupHeaders&) override { return true; }
  bool AwaitsUserAnswer() override { return false; }
  void PostActionRequest() override {}
  void MarkPendingRestart(bool) override {}
  bool IsGroupLeader() override { return false; }
  SubActionSequence& SubActions() override { throw std::logic_error("no group"); }
  std::uint16_t RunningSubActions() override { return 0; }
  std::uint16_t CurrentLine() override { return 0; }
  bool ClientActionsLocked() override { return false; }
  GuardReceiverBase& Guard() override { throw std::logic_error("no guard"); }
  ConstraintChainFacts ChainFacts() override { return {}; }
  bool PresentOfferAfterAllConstraints() override { return false; }
  void PostOffer() override {}
  void TakeAction(bool, std::uint16_t) override {}
  void MarkStateChanged() override {}
};

std::uint64_t checkedId = 0;
int checks = 0;
bool AcceptingCheck(Site*, std::uint64_t id) {
  checkedId = id;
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
  EXPECT_EQ(checkedId, 31u);
  InstallActionSignatureCheck(nullptr);
}

}  // namespace
