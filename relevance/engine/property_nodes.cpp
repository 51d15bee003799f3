// Evaluation of properties as a state machine over begin, value and finish steps, of computed
// properties as a nested loop, and of whose as a filter whose test keeps no arena memory.
#include "relevance/engine/property_nodes.h"

#include <limits>
#include <typeinfo>
#include <new>

#include "relevance/engine/collection_nodes.h"
#include "relevance/engine/compiled_guard.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_interruption.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/engine/type_registry.h"

// PropertyExpression ---------------------------------------------------------------------

PropertyExpression::~PropertyExpression() {
  cell.Release();
  state_.Release();
}

// Binding the operand comes before the registry lookup because its result type takes part in
// choosing the record. A missing operand counts as the world type on its side, so with no index
// the lookup uses the direct object's type and the world type.
void PropertyExpression::Bind(Expression* itContext, CompiledGuard& guard) {
  arena_ = &guard.NodeArena();
  Expression* bound = index_ ? index_ : directObject_;
  if (bound) bound->Bind(itContext, guard);
  TypeRegistry& registry = ExpressionRules::Registry();
  const TypeInfo* indexType = index_ ? index_->resultType : registry.WorldType();
  const TypeInfo* directObjectType = directObject_ ? directObject_->resultType : registry.WorldType();
  const PropertyMatch match = registry.FindProperty(directObjectType, name_, indexType);
  record_ = match.record;
  SetResultType(record_->resultType, match.pluralName, guard);
  // The record sets the size of the per-node state, which lives in the guard's arena. The state's
  // value is set even without a constructor, because the callbacks are handed this pointer.
  state_.storage = arena_->Allocate(record_->stateSize);
  state_.destroy = DestroysNothing(record_->stateDestructor) ? nullptr : record_->stateDestructor;
  if (record_->stateConstructor) record_->stateConstructor(state_.storage);
  state_.value = state_.storage;
  keyed = record_->key && bound && bound->IsKeyable();
  // From here on a single given operand stands under both names, so callbacks can be passed both
  // values without a null test. This has to follow the type lookup, which tells a missing index
  // from a given one by its null pointer.
  if (!index_) index_ = directObject_;
  if (!directObject_) directObject_ = index_;
}

void PropertyExpression::AddStaticKey(CacheKey& key) {
  if (record_->key) record_->key(key);
  index_->AddStaticKey(key);
}

int PropertyExpression::RecomputeKey(CacheKey& key, PathReader& path) {
  if (!keyed) return Expression::RecomputeKey(key, path);
  record_->key(key);
  return index_->RecomputeKey(key, path);
}

void PropertyExpression::VisitChildren(ExpressionVisitor& visitor) {
  if (index_) visitor.Visit(index_);
  // With one operand both pointers name the same node, and the comparison keeps it from being
  // visited twice.
  if (directObject_ && directObject_ != index_) visitor.Visit(directObject_);
}

void PropertyExpression::SaveMark() { mark_ = arena_->Top(); }

// Runs one callback and reports whether the cell now holds a value. A null callback, a zero answer
// and NoSuchObject all mean no value, so optional steps need no test at the call. The begin and
// finish steps pass withValues as false, since they run while the index holds no current value.
inline bool PropertyExpression::Call(PropertyCallback callback, bool withValues) {
  if (!callback) return false;
  try {
    void* index = withValues ? index_->Value() : nullptr;
    void* directObject = withValues ? directObject_->Value() : nullptr;
    if (callback(cell.storage, index, directObject, state_.value, record_->userData) == 0) return false;
  } catch (const NoSuchObject&) {
    return false;
  }
  // Set only after the callback succeeded, so HasValue stays false when it failed or threw
  // halfway.
  cell.value = cell.storage;
  return true;
}

int PropertyExpression::Start() {
  step_ = record_->begin ? Step::Begin : Step::ValueLoop;
  mark_ = nullptr;
  return RunSteps();
}

int PropertyExpression::Next() {
  cell.Release();
  // The value is released before the arena memory it may point into. For values of an index the
  // mark was taken after the index was computed, so rewinding drops what the callbacks allocated
  // and leaves the index's own value intact.
  if (mark_ && arena_->Top() != mark_) arena_->ReleaseTo(mark_);
  // The usual step of a plural property: the next value for the same index.
  if (step_ == Step::ValueNext && record_->multivalued) {
    bool more;
    try {
      more = Call(record_->next, true);
      // The check sits inside the try, so an interruption also goes through GiveUp before it
      // leaves.
      if (more) InspectorInterrupter::Check();
    } catch (...) {
      GiveUp();
      throw;
    }
    if (more) return StatusOk;
    // Entering RunSteps with the step still at ValueNext would call next again after it had
    // answered that nothing is left.
    step_ = Step::NextIndex;
  }
  return RunSteps();
}

void PropertyExpression::GiveUp() {
  step_ = Step::None;
  cell.Release();
  mark_ = nullptr;
  Abandon(index_);
}


// Ends the walk early but in order: unlike GiveUp, it finishes the index through the current drive
// and hands back the status of doing so.
int PropertyExpression::Stop() {
  step_ = Step::None;
  cell.Release();
  mark_ = nullptr;
  return drive.Finish(index_);
}

// Starts at the index's current value and moves on until first yields something. StatusOk covers
// both a value found and an index used up, so callers test HasValue afterwards. If first gives
// nothing for two indexes and succeeds for the third, the index is advanced twice and the step
// becomes ValueNext.
int PropertyExpression::LoopValues() {
  std::uint32_t unproduced = 0;
  while (index_->HasValue()) {
    // The mark is renewed for each index value, so that a later rewind does not reach back into
    // memory the index took while advancing.
    SaveMark();
    if (Call(record_->first, true)) {
      step_ = Step::ValueNext;
      return StatusOk;
    }
    CheckInterruptionEvery256(unproduced);
    const int status = drive.Next(index_);
    if (status) return status;
  }
  step_ = record_->finish ? Step::Finish : Step::None;
  return StatusOk;
}

// Each state either returns holding a value or sets the following state and goes round again. A
// record with all callbacks passes through Begin, BeginNext until it runs dry, ValueLoop, then
// ValueNext and NextIndex for the indexes, then Finish, FinishNext and None. Reaching None returns
// StatusOk with an empty cell, which is how the end is told.
int PropertyExpression::RunSteps() {
  try {
    for (;;) {
      switch (step_) {
        case Step::None:
          mark_ = nullptr;
          return StatusOk;
        case Step::Begin:
          SaveMark();
          if (Call(record_->begin, false)) {
            step_ = Step::BeginNext;
            return StatusOk;
          }
          step_ = Step::ValueLoop;
          break;
        case Step::BeginNext:
          if (Call(record_->beginNext, false)) {
            InspectorInterrupter::Check();
            return StatusOk;
          }
          step_ = Step::ValueLoop;
          break;
        case Step::ValueLoop: {
          // LoopValues sets the real next step whenever it answers StatusOk; until then None
          // stands.
          step_ = Step::None;
          int status = drive.First(index_);
          if (!status) status = LoopValues();
          if (status) {
            step_ = Step::None;
            Abandon(index_);
            return status;
          }
          // Without a value the step is now Finish or None, and the loop carries on there.
          if (HasValue()) return StatusOk;
          break;
        }
        case Step::ValueNext:
          // A record that is not multivalued gives at most one value per index, so it falls
          // straight through to the next index.
          if (record_->multivalued && Call(record_->next, true)) {
            InspectorInterrupter::Check();
            return StatusOk;
          }
          [[fallthrough]];
        case Step::NextIndex: {
          int status = drive.Next(index_);
          if (!status) status = LoopValues();
          if (status) {
            step_ = Step::None;
            Abandon(index_);
            return status;
          }
          if (HasValue()) return StatusOk;
          break;
        }
        case Step::Finish:
          SaveMark();
          if (Call(record_->finish, false)) {
            step_ = Step::FinishNext;
            return StatusOk;
          }
          step_ = Step::None;
          break;
        case Step::FinishNext:
          if (Call(record_->finishNext, false)) {
            InspectorInterrupter::Check();
            return StatusOk;
          }
          step_ = Step::None;
          break;
      }
    }
  } catch (...) {
    GiveUp();
    throw;
  }
}

namespace {

// True when the scan stops at the value; counts a rejected one, and starts the count again
// after one its caller took.
template <typename Verdict>
[[gnu::always_inline]] inline bool StopsAt(Verdict verdict, std::uint32_t& rejected) {
  if (verdict == Verdict::Stop) return true;
  if (verdict == Verdict::Rejected) {
    CheckInterruptionEvery256(rejected);
  } else {
    // A taken value is already counted by the caller's own interruption check, so the run of
    // rejected ones starts afresh.
    rejected = 0;
  }
  return false;
}

}  // namespace

template <typename Judge>
int PropertyExpression::NextAccepted(Judge judge, std::uint32_t& rejected) {
  for (;;) {
    // The tight loop clears the cell by a plain assignment, so it is entered only when the cell
    // has no destructor to run. Other values, and the begin and finish steps, go through Next
    // below.
    if (step_ == Step::ValueNext && record_->multivalued && record_->next && !cell.destroy) {
      // While the index stays, so do the callback's operands.
      const PropertyCallback next = record_->next;
      void* const storage = cell.storage;
      void* const index = index_->Value();
      void* const directObject = directObject_->Value();
      void* const state = state_.value;
      void* const userData = record_->userData;
      void* const mark = mark_;
      // A callback that opens scopes of its own closes them before it returns: the thread's
      // interrupter after it is the one before it.
      InspectorInterrupter& interrupter = InspectorInterrupter::Current();
      for (;;) {
        cell.value = nullptr;
        if (mark && arena_->Top() != mark) arena_->ReleaseTo(mark);
        int more;
        try {
          try {
            more = next(storage, index, directObject, state, userData);
          } catch (const NoSuchObject&) {
            // As in Call, NoSuchObject ends the values of this index and not the whole walk.
            more = 0;
          }
          if (more && !interrupter.MayContinue()) interrupter.RestartTiming();
        } catch (...) {
          GiveUp();
          throw;
        }
        if (!more) break;
        cell.value = storage;
        // The step is still ValueNext here, so a later call resumes right after the value being
        // held.
        if (StopsAt(judge(), rejected)) return StatusOk;
      }
      step_ = Step::NextIndex;
      const int status = RunSteps();
      // An error, the end of the values and a stop all leave here; the last two share StatusOk and
      // differ in HasValue.
      if (status || !HasValue() || StopsAt(judge(), rejected)) return status;
      continue;
    }
    // Once this yields the first value of an index, the step is ValueNext and the next round can
    // use the tight loop.
    const int status = Next();
    if (status || !HasValue() || StopsAt(judge(), rejected)) return status;
  }
}

int PropertyExpression::CountValues(ChildDrive outer, std::int64_t& count) {
  constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
  // The index is driven directly and this node's Start is bypassed, so its own part of the key has
  // to be added by hand.
  if (outer.key) AddOwnKey(*outer.key);
  int status = outer.First(index_);
  try {
    while (status == StatusOk && index_->HasValue()) {
      // The step adds as it goes, so the values before a NoSuchObject still count.
      std::int64_t found = 0;
      try {
        record_->count(&found, index_->Value(), directObject_->Value(), state_.value, record_->userData);
      } catch (const NoSuchObject&) {
      }
      // Saturates without overflowing: if count is two below the maximum and found is 5, then 5 >
      // 2 and count becomes the maximum. Testing the sum itself would overflow first.
      count = found > most - count ? most : count + found;
      InspectorInterrupter::Check();
      status = outer.Next(index_);
    }
  } catch (...) {
    Abandon(index_);
    throw;
  }
  if (status) Abandon(index_);
  return status;
}

// ComputedPropertyExpression -------------------------------------------------------------

void ComputedPropertyExpression::Bind(Expression* itContext, CompiledGuard& guard) {
  directObject_->Bind(itContext, guard);
  // The direct object must be bound first, because its ItContext is what "it" means inside the
  // inner expression.
  inner_->Bind(directObject_->ItContext(), guard);
  resultType = inner_->resultType;
  plural = inner_->plural || directObject_->plural;
  // A static inner key is the same for all direct-object values, so it can be added once and the
  // walk of the direct object supplies the rest. Otherwise the inner node is keyed anew for each
  // value, and the direct object must be keyable only if directObjectKeyed_ asks for it.
  staticInner_ = inner_->HasStaticKey() && directObject_->IsKeyable();
  keyed_ = staticInner_ || (inner_->IsKeyable() && (!directObjectKeyed_ || directObject_->IsKeyable()));
}

bool ComputedPropertyExpression::IsKeyable() {
  // A node without structural keys can still be keyed by folding its values, provided the types
  // involved have a fold function.
  return keyed_ || (resultType->fold && (!directObjectKeyed_ || directObject_->resultType->fold));
}

void ComputedPropertyExpression::SetDrives(CacheKey& key, PathWriter& path) {
  const ChildDrive keyedDrive{&key, &path};
  // With a static inner key, the direct object is driven with the key and the inner node plainly.
  // Otherwise the inner node gets the key, and the direct object shares it only when
  // directObjectKeyed_ is set.
  directObjectDrive_ = staticInner_ || directObjectKeyed_ ? keyedDrive : ChildDrive{};
  innerDrive_ = staticInner_ ? ChildDrive{} : keyedDrive;
}

void ComputedPropertyExpression::FoldValues(CacheKey& key) const {
  if (!HasValue()) return;
  if (directObjectKeyed_ && directObject_->resultType->fold) directObject_->resultType->fold(key, directObject_->Value());
  FoldValue(key);
}

int ComputedPropertyExpression::FirstWithKey(CacheKey& key, PathWriter& path) {
  if (!keyed_) {
    // The flag marks the key as built from values and is set before evaluation, so it stands even
    // when First fails.
    key.flags |= CacheKey::ValueBit;
    const int status = First();
    if (!status) FoldValues(key);
    return status;
  }
  // RecomputeKey adds the static inner key before the direct object's as well; the two orders must
  // stay alike for the keys to match.
  if (staticInner_) inner_->AddStaticKey(key);
  SetDrives(key, path);
  // The drives point at the caller's key and path, so they are cleared on return and on a throw
  // alike.
  const DrivesReset reset{this};
  return Start();
}

int ComputedPropertyExpression::NextWithKey(CacheKey& key, PathWriter& path) {
  if (!keyed_) {
    const int status = Next();
    if (!status) FoldValues(key);
    return status;
  }
  SetDrives(key, path);
  const DrivesReset reset{this};
  return Next();
}

int ComputedPropertyExpression::StopWithKey(CacheKey& key, PathWriter& path) {
  if (!keyed_) return Stop();
  SetDrives(key, path);
  const DrivesReset reset{this};
  return Stop();
}

int ComputedPropertyExpression::RecomputeKey(CacheKey& key, PathReader& path) {
  if (!keyed_) return Expression::RecomputeKey(key, path);
  if (staticInner_) {
    inner_->AddStaticKey(key);
    return directObject_->RecomputeKey(key, path);
  }
  // The inner key depends on "it", so the direct object is really evaluated and the inner key
  // recomputed while each of its values is current.
  ExpressionCursor directObject = directObject_->Cursor();
  int status = directObjectKeyed_ ? directObject.FirstCheckingPath(key, path) : directObject.First();
  while (status == StatusOk && directObject_->HasValue()) {
    status = inner_->RecomputeKey(key, path);
    if (status) break;
    status = directObjectKeyed_ ? directObject.NextCheckingPath(key, path) : directObject.Next();
  }
  if (status) directObject.Stop();
  return status;
}

void ComputedPropertyExpression::VisitChildren(ExpressionVisitor& visitor) {
  visitor.Visit(inner_);
  visitor.Visit(directObject_);
}

// Walks the direct object from its current state until the inner node yields a value.
int ComputedPropertyExpression::FromDirectObject(int status) {
  std::uint32_t steps = 0;
  while (status == StatusOk && directObject_->HasValue()) {
    status = innerDrive_.First(inner_);
    if (status) break;
    if (inner_->HasValue()) {
      // The cell borrows the inner node's value and owns nothing, which is why Next and Stop clear
      // it before they move the inner node.
      cell.value = inner_->Value();
      return StatusOk;
    }
    CheckInterruptionEvery256(steps);
    status = directObjectDrive_.Next(directObject_);
  }
  if (status) Abandon(directObject_);
  return status;
}

int ComputedPropertyExpression::First() {
  directObjectDrive_ = innerDrive_ = {};
  return Start();
}

int ComputedPropertyExpression::Start() {
  try {
    return FromDirectObject(directObjectDrive_.First(directObject_));
  } catch (...) {
    Abandon(inner_);
    Abandon(directObject_);
    throw;
  }
}

int ComputedPropertyExpression::Next() {
  cell.value = nullptr;
  try {
    // The inner node is used up before the direct object moves. If two direct-object values give 3
    // and 2 inner values, this node yields 5, and the direct object advances after the third.
    int status = innerDrive_.Next(inner_);
    if (status) {
      Abandon(directObject_);
      return status;
    }
    if (inner_->HasValue()) {
      cell.value = inner_->Value();
      return StatusOk;
    }
    return FromDirectObject(directObjectDrive_.Next(directObject_));
  } catch (...) {
    Abandon(inner_);
    Abandon(directObject_);
    throw;
  }
}

int ComputedPropertyExpression::Stop() {
  cell.value = nullptr;
  // The inner node is finished before the direct object it reads through "it". If that fails, the
  // direct object is not finished, but both are still abandoned below.
  int status = innerDrive_.Finish(inner_);
  if (!status) status = directObjectDrive_.Finish(directObject_);
  Abandon(inner_);
  Abandon(directObject_);
  return status;
}

// WhoseExpression ------------------------------------------------------------------------

void WhoseExpression::Bind(Expression* itContext, CompiledGuard& guard) {
  source_->Bind(itContext, guard);
  arena_ = &guard.NodeArena();
  condition_->Bind(source_->ItContext(), guard);
  ExpressionRules::RequireBoolean(condition_);
  // The source is marked plural so that it can be walked past rejected values, while the whose
  // keeps the plurality the source had before.
  const bool wasPlural = source_->plural;
  source_->plural = true;
  resultType = source_->resultType;
  plural = wasPlural;
  keyed = condition_->HasStaticKey() && source_->IsKeyable();
  program_ = PureProgram();
  // If the condition cannot be flattened the program stays empty, and TestPure computes the node
  // itself.
  if (condition_->pure && !condition_->plural) program_.Build(condition_, *arena_);
  // The exact class, found cheaper than by a dynamic cast: nothing derives from it.
  property_ = typeid(*source_) == typeid(PropertyExpression) ? static_cast<PropertyExpression*>(source_) : nullptr;
}

int WhoseExpression::RecomputeKey(CacheKey& key, PathReader& path) {
  if (!keyed) return Expression::RecomputeKey(key, path);
  condition_->AddStaticKey(key);
  return source_->RecomputeKey(key, path);
}

void WhoseExpression::VisitChildren(ExpressionVisitor& visitor) {
  visitor.Visit(source_);
  visitor.Visit(condition_);
}

namespace {

// Gives back what a test took from the arena.
inline void Rewind(Arena& arena, void* mark) {
  if (arena.Top() != mark) arena.ReleaseTo(mark);
}

// A condition's error makes it false, except an interruption or an allocation failure.
template <typename Test>
bool FalseOnError(Test test) {
  try {
    return test();
  } catch (const InspectorInterruption&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return false;
  }
}

}  // namespace

// A pure condition keeps nothing to finish: one computation decides. Written out, not through
// FalseOnError and a scoped rewind, so that it is inlined into the scan loops and keeps the
// arena and its mark in registers.
[[gnu::always_inline]] inline bool WhoseExpression::TestPure() {
  Arena& arena = *arena_;
  void* const mark = arena.Top();
  bool passed;
  try {
    void* value;
    const int status = program_.Empty() ? ComputeSingular(condition_, value) : program_.Run(value);
    // The status is tested first because value is unset when there was none. A condition without a
    // value fails, and a boolean is read from its lowest bit.
    passed = status == StatusOk && (*static_cast<const unsigned char*>(value) & 1) != 0;
  } catch (const InspectorInterruption&) {
    Rewind(arena, mark);
    throw;
  } catch (const std::bad_alloc&) {
    Rewind(arena, mark);
    throw;
  } catch (...) {
    passed = false;
  }
  Rewind(arena, mark);
  return passed;
}

// All values of the condition must be true: true, true, end passes, while true, false fails at the
// second value. Reaching the end without a false one passes, even when a plural condition gave no
// values at all.
bool WhoseExpression::Test() {
  return FalseOnError([&] {
    ScopedChildEvaluation<Expression> evaluation(condition_, !condition_->plural, *arena_);
    std::uint32_t trues = 0;
    for (int status = evaluation.Status();; status = evaluation.Next()) {
      if (status) return false;
      if (!condition_->HasValue()) return true;
      if (!ExpressionRules::BooleanValue(condition_)) return false;
      CheckInterruptionEvery256(trues);
    }
  });
}

template <typename Step>
inline int WhoseExpression::WithTest(Step step) {
  // The choice between the two tests is made once, outside the loop, so each scan is compiled
  // around its own test.
  if (condition_->pure && !condition_->plural) return step([this]() __attribute__((always_inline)) { return TestPure(); });
  return step([this] { return Test(); });
}

template <typename Accept>
int WhoseExpression::Scan(int status, Accept accept) {
  std::uint32_t rejected = 0;
  try {
    while (status == StatusOk && source_->HasValue()) {
      if (accept()) {
        cell.value = source_->Value();
        return StatusOk;
      }
      CheckInterruptionEvery256(rejected);
      // Advancing through drive lets a keyed walk go on recording the source's values that the
      // condition rejects.
      status = drive.Next(source_);
    }
  } catch (...) {
    Abandon(source_);
    throw;
  }
  if (status) Abandon(source_);
  return status;
}

template <typename Judge>
int WhoseExpression::ScanProperty(bool fromNext, Judge judge) {
  std::uint32_t rejected = 0;
  int status = StatusOk;
  try {
    // Start arrives with the source already holding its first value, which must be judged before
    // moving; Next arrives with a value already handed out and moves at once.
    if (!fromNext) {
      if (!source_->HasValue()) return StatusOk;
      if (StopsAt(judge(), rejected)) {
        cell.value = source_->Value();
        return StatusOk;
      }
    }
    status = property_->NextAccepted(judge, rejected);
  } catch (...) {
    Abandon(source_);
    throw;
  }
  if (status) {
    Abandon(source_);
    return status;
  }
  // At the end the source holds nothing, and the cell stays null as the callers left it.
  if (source_->HasValue()) cell.value = source_->Value();
  return StatusOk;
}

namespace {

// The verdict of a plain whose: it stops at every value that passes.
template <typename Accept>
auto StopAtPassing(Accept accept) {
  return [accept]() __attribute__((always_inline)) {
    return accept() ? PropertyExpression::Verdict::Stop : PropertyExpression::Verdict::Rejected;
  };
}

}  // namespace

int WhoseExpression::Start() {
  cell.value = nullptr;
  const int status = drive.First(source_);
  // The in-place scan steps the property without a key, so a keyed drive must use Scan. A failed
  // first step goes there too, where the source is abandoned and the status returned.
  if (property_ && !drive.key && !status) {
    return WithTest([&](auto accept) { return ScanProperty(false, StopAtPassing(accept)); });
  }
  return WithTest([&](auto accept) { return Scan(status, accept); });
}

int WhoseExpression::Next() {
  cell.value = nullptr;
  if (property_ && !drive.key) {
    return WithTest([&](auto accept) { return ScanProperty(true, StopAtPassing(accept)); });
  }
  const int status = drive.Next(source_);
  return WithTest([&](auto accept) { return Scan(status, accept); });
}

// The aggregate's loop over First and Next, with the aggregate's step inside the scan: a value
// that passes is held while the aggregate takes it, and the scan goes on from it as Next would.
int WhoseExpression::Aggregate(AggregateExpression& aggregate, std::uint32_t& counter) {
  // The caller must have checked AggregatesInPlace, since the scan uses property_ without a null
  // test. The drive is cleared because this walk is a plain one.
  drive = {};
  cell.value = nullptr;
  int status = drive.First(source_);
  if (status) {
    Abandon(source_);
    return status;
  }
  status = WithTest([&](auto accept) {
    return ScanProperty(false, [&]() __attribute__((always_inline)) {
      if (!accept()) return Verdict::Rejected;
      cell.value = source_->Value();
      // On Stop the cell keeps its value, and that is how the code after the scan tells an early
      // stop, which still has to finish the source, from a source that ran out.
      if (!aggregate.Accumulate()) return Verdict::Stop;
      CheckInterruptionEvery256(counter);
      cell.value = nullptr;
      return Verdict::Taken;
    });
  });
  // Held: the aggregate stopped at it.
  if (!status && HasValue()) status = Stop();
  return status;
}

int WhoseExpression::Stop() {
  cell.value = nullptr;
  return drive.Finish(source_);
}
