// The guard's life: clauses are collected one at a time, checked alone, then joined into the
// compiled expression; the first evaluating call ends the parse and requires a boolean.
// Every call into a compiled expression runs with the receiver's engine context current.
#include "settings/guard_receiver.h"

#include "relevance/engine/engine_context.h"
#include "relevance/engine/inspector_interrupter_port.h"
#include "relevance/engine/inspector_interruption.h"
#include "text/charset/client_transcode.h"
#include "text/charset/text_encoding.h"

namespace {

bool IsAscii(UText bytes) {
  for (const char* p = bytes.begin; p < bytes.end; ++p)
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  return true;
}

// ASCII bytes read the same in UTF-8 and are appended unconverted. Other bytes go through a
// converter that stops at an invalid character; the failed result is then thrown, and Receive
// turns it into an unusable guard.
void AppendLocalAsUTF8(std::string& target, UText bytes) {
  if (IsAscii(bytes)) {
    target.append(bytes.begin, bytes.Length());
    return;
  }
  TextEncoding encoding(LocalTextEncoding().CName(), InvalidCharacterAction::Stop);
  UTF8String text;
  CharacterSetResult result = encoding.ToUTF8(bytes, text);
  if (!result.IsSuccess()) throw result;
  const UText converted = text.AsUText();
  target.append(converted.begin, converted.Length());
}

// Looks at the lowest bit of the value's first byte, so it fits boolean results, which Compile has
// asked for before an evaluation starts.
bool IsTrue(const void* value) { return (*static_cast<const unsigned char*>(value) & 1) != 0; }

}  // namespace

// The engine context current at construction is kept for the receiver's whole life. A null context
// leaves interrupter_ null, since dynamic_cast of null yields null.
GuardReceiver::GuardReceiver(InspectorContext* context)
    : context_(context),
      engine_(&EngineContext::Current()),
      interrupter_(dynamic_cast<InspectorInterrupterPort*>(context)) {
  EngineContextScope engine(engine_);
  guard_.reset(CompiledGuard::Create(context_));
}

// The compiled expressions are released here, not by the member destructors, because those run
// after the scope has ended.
GuardReceiver::~GuardReceiver() {
  EngineContextScope engine(engine_);
  clauseChecker_.reset();
  guard_.reset();
}

void GuardReceiver::Begin() {
  if (compiled_) return;
  // The timer restarts with the first clause after a reset, so the later clauses share its time.
  if (!opened_ && interrupter_) interrupter_->ResetTimer();
  opened_ = true;
  inClause_ = true;
  clause_.clear();
}

void GuardReceiver::Receive(UText bytes) {
  if (!usable_ || compiled_) return;
  // Bytes outside a Begin and End pair spoil the whole guard until a Reset succeeds.
  if (!inClause_) {
    usable_ = false;
    return;
  }
  try {
    AppendLocalAsUTF8(clause_, bytes);
  } catch (...) {
    usable_ = false;
  }
}

void GuardReceiver::ReceiveText(UText text) {
  if (!usable_ || compiled_) return;
  if (!inClause_) {
    usable_ = false;
    return;
  }
  clause_.append(text.begin, text.Length());
}

// The clause "a) and (b" would join cleanly as "(a) and (b)", but alone it fails to parse. The
// checker is created once and reused; the restart before parsing clears what a failed clause may
// have left in it.
bool GuardReceiver::CheckClauseAlone() {
  EngineContextScope engine(engine_);
  try {
    if (!clauseChecker_) clauseChecker_.reset(CompiledGuard::Create(context_));
    clauseChecker_->Restart();
    clauseChecker_->Parse(UText(clause_));
    clauseChecker_->EndParse();
    clauseChecker_->Restart();
    return true;
  } catch (...) {
    return false;
  }
}

void GuardReceiver::End() {
  if (!usable_ || compiled_) return;
  // Clauses a and b become "(a)and(b)". joined_ turns true only after a whole clause has gone in,
  // so it also tells Compile that there is something to end.
  const bool first = !joined_;
  if (!inClause_ || !CheckClauseAlone()) {
    usable_ = false;
    return;
  }
  inClause_ = false;
  EngineContextScope engine(engine_);
  try {
    guard_->Parse(first ? UText("(") : UText("and("));
    guard_->Parse(UText(clause_));
    guard_->Parse(UText(")"));
    joined_ = true;
  } catch (...) {
    usable_ = false;
  }
  // Swapping with an empty string gives the clause's memory back, which clear() need not do.
  std::string().swap(clause_);
}

void GuardReceiver::Reset() {
  result_ = false;
  savedOutcome_ = false;
  position_ = EvaluationPath::Unusable();
  inClause_ = false;
  joined_ = false;
  // A guard that took no clause since its last reset has nothing parsed to restart: the
  // background walk resets each guard after an item and again before the next one.
  if (!opened_ && usable_ && !compiled_) return;
  std::string().swap(clause_);
  try {
    EngineContextScope engine(engine_);
    guard_->Restart();
  } catch (...) {
    // After a failed restart these flags shut the guard: new clauses are ignored and nothing is
    // evaluated, while the next Reset tries the restart again.
    usable_ = false;
    opened_ = true;
    compiled_ = true;
    throw;
  }
  usable_ = true;
  opened_ = false;
  compiled_ = false;
}

// A guard without clauses returns here uncompiled and still usable; ReadyToEvaluate settles that
// case as true.
void GuardReceiver::Compile() {
  if (!usable_ || !opened_ || compiled_) return;
  EngineContextScope engine(engine_);
  try {
    // A clause still open never joined: the guard is incomplete.
    if (inClause_ || !joined_) throw ParsingFailure();
    guard_->EndParse();
    guard_->ConvertResultTo("boolean", "boolean");
    compiled_ = true;
  } catch (...) {
    usable_ = false;
  }
}

void GuardReceiver::ClearResult() {
  result_ = false;
  savedOutcome_ = false;
  position_ = EvaluationPath::Unusable();
}

template <typename Evaluate>
void GuardReceiver::EvaluateAll(Evaluate&& evaluate) {
  // A failed evaluation never leaves an earlier result standing.
  try {
    EngineContextScope engine(engine_);
    result_ = evaluate();
  } catch (const InspectorInterruption&) {
    // An interruption reaches the caller with the result already false, while other exceptions end
    // here as a guard that does not hold.
    ClearResult();
    throw;
  } catch (...) {
    ClearResult();
  }
}

bool GuardReceiver::ReadyToEvaluate() {
  Compile();
  if (!usable_) return false;
  if (opened_) return true;
  // No clause: the guard holds.
  result_ = true;
  savedOutcome_ = false;
  position_ = EvaluationPath::Unusable();
  return false;
}

void GuardReceiver::Finish() {
  if (!ReadyToEvaluate()) return;
  EvaluateAll([this] {
    bool all = true;
    // The walk has no early exit: true, false, true visits three values and gives false, and a
    // failure at a late value still counts. No value at all leaves true.
    for (const void* value = guard_->First(); value; value = guard_->Next()) all = IsTrue(value) && all;
    savedOutcome_ = false;
    position_ = EvaluationPath{0, 1, 1, 1};
    return all;
  });
}

void GuardReceiver::EvaluateWithPosition() {
  if (!ReadyToEvaluate()) return;
  EvaluateAll([this] {
    // One path object passes through every step; its state after the last step is the position
    // stored.
    EvaluationPath path{};
    bool all = true;
    for (const void* value = guard_->FirstWithPath(path); value; value = guard_->NextWithPath(path))
      all = IsTrue(value) && all;
    savedOutcome_ = false;
    position_ = path;
    return all;
  });
}

// A guard without clauses gives false here, as does a failing check. ReceiveIfRelevant then
// evaluates afresh, which settles the clauseless guard as true.
bool GuardReceiver::SavedOutcomeHolds(const EvaluationPath& position) {
  Compile();
  if (!opened_ || !usable_) return false;
  EngineContextScope engine(engine_);
  try {
    return guard_->StillHolds(position);
  } catch (const InspectorInterruption&) {
    throw;
  } catch (...) {
    return false;
  }
}

void GuardReceiver::ReceiveIfRelevant(const GuardOutcome& saved) {
  if (SavedOutcomeHolds(saved.position)) {
    result_ = saved.result;
    position_ = saved.position;
    savedOutcome_ = true;
    return;
  }
  EvaluateWithPosition();
}
