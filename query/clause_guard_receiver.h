// ClauseGuardReceiver: what the guard receivers share. Relevance text arrives clause by clause
// (Open, Receive..., Close); the first clause is wrapped in "(" ... ")", each further one joined
// with "and(" ... ")", and the whole is compiled into one expression bound to an inspector
// context. The receivers differ only in how a piece of clause text reaches the parser.
#pragma once

#include <string>

#include "platform/streams/data_receiver.h"
#include "query/question_guard.h"
#include "relevance/engine/compiled_guard.h"
#include "relevance/engine/engine_context.h"

class InspectorContext;
class InspectorInterrupterPort;

class ClauseGuardReceiver : public DataReceiver, public QuestionGuard {
 public:
  // The clause protocol of DataReceiver.
  void Begin() override { Open(); }
  void End() override { Close(); }
  // A piece of clause text, and the clause's end: how they reach the parser is the receiver's.
  void Receive(UText piece) override = 0;
  void Close() override = 0;

  void Reset() override;
  void Open() override;
  void EndParse() override;
  bool ParseOk() const override { return parseOk_; }
  bool Opened() const override { return opened_; }
  void ConvertResultToString() override;
  bool FirstAnswer(std::string& answer) override;
  bool NextAnswer(std::string& answer) override;
  std::string ResultTypeName() override;
  Expression* Root() override;

  // True when opened, parsed and the expression's value is true; an interruption passes.
  bool Evaluate();
  CompiledGuard& Compiled() { return *guard_; }
  EngineContext& Engine() { return *engine_; }
  InspectorContext& Context() { return *context_; }

 protected:
  explicit ClauseGuardReceiver(InspectorContext& context);
  // The inspector caches' expiry pass (see ExpireInspectorCaches) with the context current.
  void ExpireCaches(int flag);
  // Parses text in the parse encoding; a failure clears parse-ok and passes on.
  void Parse(UText text);
  // What a reset drops besides the parse state.
  virtual void DropPending() {}

  bool parseOk_ = true;

 private:
  bool AnswerText(const void* value, std::string& answer);

  InspectorContext* context_;
  // The context's timer facet, when it has one: each new question starts a fresh work slice.
  InspectorInterrupterPort* interrupter_;
  EngineContext* engine_;
  CompiledGuardPtr guard_;
  bool opened_ = false;
  bool parseEnded_ = false;
};
