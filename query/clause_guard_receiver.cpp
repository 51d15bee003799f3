// The clause protocol over the compiled expression. Every call into the expression runs with the
// receiver's engine and inspector contexts current; a parse failure clears parse-ok and passes
// on, and later pieces of the same text are then ignored.
#include "query/clause_guard_receiver.h"

#include "relevance/engine/inspector_caches.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_interrupter_port.h"
#include "relevance/engine/inspector_interruption.h"
#include "relevance/types/value_text.h"

ClauseGuardReceiver::ClauseGuardReceiver(InspectorContext& context)
    : context_(&context),
      interrupter_(dynamic_cast<InspectorInterrupterPort*>(&context)),
      engine_(&EngineContext::Current()) {
  EngineContextScope engine(engine_);
  InspectorContextScope inspectors(context_);
  guard_.reset(CompiledGuard::Create(context_));
}

void ClauseGuardReceiver::ExpireCaches(int flag) {
  EngineContextScope engine(engine_);
  InspectorContextScope inspectors(context_);
  ExpireInspectorCaches(context_, flag);
}

void ClauseGuardReceiver::Parse(UText text) {
  EngineContextScope engine(engine_);
  InspectorContextScope inspectors(context_);
  try {
    guard_->Parse(text);
  } catch (...) {
    parseOk_ = false;
    throw;
  }
}

void ClauseGuardReceiver::Open() {
  if (!opened_) {
    if (interrupter_) interrupter_->ResetTimer();
    opened_ = true;
    Receive("(");
  } else {
    Receive("and(");
  }
}

void ClauseGuardReceiver::EndParse() {
  if (!parseOk_ || !opened_ || parseEnded_) return;
  EngineContextScope engine(engine_);
  InspectorContextScope inspectors(context_);
  try {
    guard_->EndParse();
  } catch (...) {
    parseOk_ = false;
    throw;
  }
  parseEnded_ = true;
}

void ClauseGuardReceiver::Reset() {
  {
    EngineContextScope engine(engine_);
    InspectorContextScope inspectors(context_);
    try {
      guard_->Restart();
    } catch (...) {
    }
  }
  opened_ = false;
  parseEnded_ = false;
  parseOk_ = true;
  DropPending();
}

// Without a registered "string" type the answers are written as their values' own texts.
void ClauseGuardReceiver::ConvertResultToString() {
  EngineContextScope engine(engine_);
  InspectorContextScope inspectors(context_);
  if (!engine_->Registry().StringType()) return;
  guard_->ConvertResultTo("string", "string");
}

bool ClauseGuardReceiver::AnswerText(const void* value, std::string& answer) {
  if (!value) return false;
  answer = ValueText(guard_->ResultType(), value);
  return true;
}

bool ClauseGuardReceiver::FirstAnswer(std::string& answer) {
  EngineContextScope engine(engine_);
  InspectorContextScope inspectors(context_);
  return AnswerText(guard_->First(), answer);
}

bool ClauseGuardReceiver::NextAnswer(std::string& answer) {
  EngineContextScope engine(engine_);
  InspectorContextScope inspectors(context_);
  return AnswerText(guard_->Next(), answer);
}

std::string ClauseGuardReceiver::ResultTypeName() {
  EngineContextScope engine(engine_);
  return guard_->ParsedTypeName().ToStdString();
}

Expression* ClauseGuardReceiver::Root() { return guard_->Root(); }

bool ClauseGuardReceiver::Evaluate() {
  if (!opened_ || !parseOk_) return false;
  EngineContextScope engine(engine_);
  InspectorContextScope inspectors(context_);
  try {
    const void* value = guard_->First();
    return value && (*static_cast<const unsigned char*>(value) & 1) != 0;
  } catch (const InspectorInterruption&) {
    throw;
  } catch (...) {
    return false;
  }
}
