// GuardReceiver: builds one boolean relevance guard from clauses that arrive as byte streams
// (Begin, Receive..., End each) and evaluates it: "(" c1 ")" then "and(" c ")" for every
// further clause. A guard without clauses holds; one that cannot be parsed, converted or
// evaluated does not. GuardReceiverBase is the do-nothing form for callers that do not
// evaluate: it ignores everything and always holds.
#pragma once

#include <cstdint>
#include <string>

#include "platform/streams/data_receiver.h"
#include "relevance/engine/compiled_guard.h"
#include "relevance/engine/evaluation_path.h"

class EngineContext;
class InspectorContext;
class InspectorInterrupterPort;

class GuardReceiverBase : public DataReceiver {
 public:
  void Begin() override {}
  void Receive(UText) override {}
  void End() override {}
  virtual void Reset() {}
  // UTF-8 text, appended as it is.
  virtual void ReceiveText(UText) {}
  virtual void Finish() {}
  virtual bool IsRelevant() { return true; }
};

// A result with the evaluation position that can later confirm it.
struct GuardOutcome {
  bool result = false;
  EvaluationPath position = EvaluationPath::Unusable();
};

class GuardReceiver : public GuardReceiverBase {
 public:
  // The context may be null.
  explicit GuardReceiver(InspectorContext* context);
  ~GuardReceiver() override;
  GuardReceiver(const GuardReceiver&) = delete;
  GuardReceiver& operator=(const GuardReceiver&) = delete;

  void Begin() override;
  // Bytes in the local text encoding (converted to UTF-8 unless all are ASCII).
  void Receive(UText bytes) override;
  // A clause joins the guard only when it parses alone as one whole expression, so no
  // clause can close the parentheses around it and change how the others combine.
  void End() override;
  void ReceiveText(UText text) override;
  // Only a failing restart of the compiled expression raises.
  void Reset() override;
  // Evaluates every value of the guard; true when all are true. An interruption passes.
  void Finish() override;
  // The same, recording the evaluation position.
  virtual void EvaluateWithPosition();
  // Takes a saved outcome over when its position still holds; evaluates otherwise.
  virtual void ReceiveIfRelevant(const GuardOutcome& saved);
  bool IsRelevant() override { return result_; }

  bool SavedOutcomeHolds(const EvaluationPath& position);
  bool UsedSavedOutcome() const { return savedOutcome_; }
  const EvaluationPath& Position() const { return position_; }
  bool IsUsable() const { return usable_; }
  // The engine context the guard is compiled and evaluated under.
  EngineContext* Engine() const { return engine_; }
  GuardOutcome Outcome() const { return {result_, position_}; }

 private:
  void Compile();
  // Compiles; false when there is nothing to evaluate (the result is then settled).
  bool ReadyToEvaluate();
  bool CheckClauseAlone();
  void ClearResult();
  template <typename Evaluate>
  void EvaluateAll(Evaluate&& evaluate);

  CompiledGuardPtr guard_;
  CompiledGuardPtr clauseChecker_;
  InspectorContext* context_;
  EngineContext* engine_;
  InspectorInterrupterPort* interrupter_;
  std::string clause_;
  bool result_ = false;
  bool savedOutcome_ = false;
  EvaluationPath position_ = EvaluationPath::Unusable();
  bool usable_ = true;
  bool opened_ = false;
  bool inClause_ = false;
  bool joined_ = false;
  bool compiled_ = false;
};
