// evalqGuardReceiver: compiles relevance text arriving in UTF-8 pieces into one compiled
// expression. The first clause is wrapped in "(" ... ")", each further one joined with
// "and(" ... ")". Pure-ASCII text is parsed as it comes; from the first piece with a byte from
// 0x80 up the clause is collected and converted to the local encoding when it closes.
#pragma once

#include <string>

#include "platform/streams/data_receiver.h"
#include "query/question_guard.h"
#include "relevance/engine/compiled_guard.h"
#include "relevance/engine/engine_context.h"

class InspectorContext;

class evalqGuardReceiver : public DataReceiver, public QuestionGuard {
 public:
  // `refresh`: expire the inspector caches' entries dated before now, with the context current.
  evalqGuardReceiver(InspectorContext& context, bool refresh);

  // The clause protocol of DataReceiver.
  void Begin() override { Open(); }
  void Receive(UText piece) override;
  void End() override { Close(); }
  // A piece already in the parse encoding, parsed in place of the closing ")".
  void ReceiveEncoded(UText piece);

  void Reset() override;
  void Open() override;
  void Close() override;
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

 private:
  void Parse(UText text);
  void ParsePending();
  bool AnswerText(const void* value, std::string& answer);

  InspectorContext* context_;
  EngineContext* engine_;
  CompiledGuardPtr guard_;
  bool parseOk_ = true;
  bool opened_ = false;
  bool parseEnded_ = false;
  std::string pending_;
};
