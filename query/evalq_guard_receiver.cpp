// The guard's clause protocol over the compiled expression. Every call into the expression runs
// with the guard's engine context current; a parse failure clears parse-ok and passes on, and
// later pieces of the same question are then ignored.
#include "query/evalq_guard_receiver.h"

#include "platform/local_text.h"
#include "relevance/engine/inspector_caches.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_interruption.h"
#include "relevance/types/value_text.h"

evalqGuardReceiver::evalqGuardReceiver(InspectorContext& context, bool refresh)
    : context_(&context), engine_(&EngineContext::Current()) {
  EngineContextScope engine(engine_);
  InspectorContextScope inspectors(context_);
  guard_.reset(CompiledGuard::Create(context_));
  if (refresh) ExpireInspectorCaches(context_, 0);
}

void evalqGuardReceiver::Parse(UText text) {
  EngineContextScope engine(engine_);
  InspectorContextScope inspectors(context_);
  try {
    guard_->Parse(text);
  } catch (...) {
    parseOk_ = false;
    throw;
  }
}

void evalqGuardReceiver::Receive(UText piece) {
  if (!parseOk_) return;
  if (!pending_.empty()) {
    pending_.append(piece.begin, piece.Length());
    return;
  }
  for (const char* p = piece.begin; p < piece.end; ++p) {
    if (static_cast<unsigned char>(*p) >= 0x80) {
      pending_.assign(piece.begin, piece.Length());
      return;
    }
  }
  Parse(piece);
}

void evalqGuardReceiver::ParsePending() {
  if (pending_.empty()) return;
  std::string local;
  try {
    local = LocalText::UTF8ToLocal8Bit(UText(pending_));
  } catch (...) {
    parseOk_ = false;
    pending_.clear();
    throw;
  }
  pending_.clear();
  Parse(UText(local));
}

void evalqGuardReceiver::Open() {
  if (!opened_) {
    opened_ = true;
    Receive("(");
  } else {
    Receive("and(");
  }
}

void evalqGuardReceiver::Close() {
  if (!parseOk_) return;
  ParsePending();
  Parse(")");
}

void evalqGuardReceiver::ReceiveEncoded(UText piece) {
  if (!parseOk_) return;
  ParsePending();
  Parse(piece);
}

void evalqGuardReceiver::EndParse() {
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

void evalqGuardReceiver::Reset() {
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
  std::string().swap(pending_);
}

// Without a registered "string" type the answers are written as their values' own texts.
void evalqGuardReceiver::ConvertResultToString() {
  EngineContextScope engine(engine_);
  InspectorContextScope inspectors(context_);
  if (!engine_->Registry().StringType()) return;
  guard_->ConvertResultTo("string", "string");
}

bool evalqGuardReceiver::AnswerText(const void* value, std::string& answer) {
  if (!value) return false;
  answer = ValueText(guard_->ResultType(), value);
  return true;
}

bool evalqGuardReceiver::FirstAnswer(std::string& answer) {
  EngineContextScope engine(engine_);
  InspectorContextScope inspectors(context_);
  return AnswerText(guard_->First(), answer);
}

bool evalqGuardReceiver::NextAnswer(std::string& answer) {
  EngineContextScope engine(engine_);
  InspectorContextScope inspectors(context_);
  return AnswerText(guard_->Next(), answer);
}

std::string evalqGuardReceiver::ResultTypeName() {
  EngineContextScope engine(engine_);
  return guard_->ParsedTypeName().ToStdString();
}

Expression* evalqGuardReceiver::Root() { return guard_->Root(); }

bool evalqGuardReceiver::Evaluate() {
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
