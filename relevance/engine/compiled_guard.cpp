// The compiled expression's life: construction over inline storage, parsing into the arena,
// conversion of the result, evaluation under the object's context and allocator scopes, and
// destruction of the nodes in reverse order of creation.
#include "relevance/engine/compiled_guard.h"

#include <cstring>
#include <new>
#include <vector>

#include "relevance/engine/engine_context.h"
#include "relevance/engine/evaluation_errors.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/operator_nodes.h"
#include "relevance/engine/tuple_conversion.h"
#include "relevance/engine/type_registry.h"

// Takes an expression from text to values. Parse and EndParse drive the lexer, parser and
// automaton, which leave a bound tree in the arena; the conversions may then wrap the root, and
// First and Next walk its values. evaluationMark_ divides the arena: nodes lie below it, and what
// an evaluation allocates lies above and is released by StopEvaluation. The WithPath variants also
// record a path and key, which StillHolds later recomputes to tell whether the earlier result can
// still stand.
CompiledGuard::CompiledGuard(InspectorContext* context)
    : arena_(MutableUText(arenaBlock_, sizeof arenaBlock_)),
      owned_(MutableUText(reinterpret_cast<char*>(ownedBlock_), sizeof ownedBlock_),
             static_cast<std::uint32_t>(sizeof(Expression*))),
      automaton_(this),
      parser_(&automaton_),
      lexer_(&parser_),
      context_(context) {
  lexer_.Reset();
}

CompiledGuard::~CompiledGuard() { DestroyNodes(); }

CompiledGuard* CompiledGuard::Create(InspectorContext* context) { return new CompiledGuard(context); }

void CompiledGuard::Delete(CompiledGuard* guard) {
  if (!guard) return;
  // Stopping can raise through ThrowOnStatus. The failure is dropped so that the nodes and the
  // guard itself are still freed.
  try {
    guard->StopEvaluation();
  } catch (...) {
  }
  delete guard;
}

void CompiledGuard::DestroyNodes() {
  // Adopt sets root_ and pushes the same pointer, so an adopted root is on top of owned_ and is
  // left to the loops below. A root that is not there gets its destructor call here.
  if (root_ && (owned_.Count() == 0 || *static_cast<Expression**>(owned_.Top()) != root_)) root_->~Expression();
  root_ = nullptr;
  // A guard's nodes nearly always fit the inline block, where they lie newest first from the
  // top: destroyed there in one pass, then dropped at once.
  const std::int32_t count = owned_.Count();
  auto* const top = static_cast<Expression**>(owned_.Top());
  // The pointers fill the block from its end downwards: with 3 nodes, top must equal ownedBlock_ +
  // 197, and top[0] is the newest. Any other address means the entries are not all in the inline
  // block, and the popping loop takes over.
  if (count > 0 && count <= static_cast<std::int32_t>(InlineOwnedNodes) &&
      top == ownedBlock_ + (InlineOwnedNodes - static_cast<std::size_t>(count))) {
    for (std::int32_t i = 0; i < count; ++i) top[i]->~Expression();
    owned_.Clear();
  }
  while (owned_.Count() > 0) {
    Expression* node = *static_cast<Expression**>(owned_.Top());
    owned_.Pop();
    node->~Expression();
  }
  // Comes last because the nodes live in this memory, and releasing it runs no destructors.
  arena_.ReleaseAll();
}

Expression* CompiledGuard::ParsedRoot() const {
  // parsed_ becomes true only at the end of EndParse, so a parse that threw or was never finished
  // is refused here.
  if (!parsed_ || !root_) throw ParsingFailure();
  return root_;
}

void CompiledGuard::Parse(UText text) {
  parsed_ = false;
  InspectorContextScope scope(context_);
  lexer_.Receive(text);
}

void CompiledGuard::EndParse() {
  {
    InspectorContextScope scope(context_);
    lexer_.End();
  }
  parsed_ = true;
  parsedRoot_ = root_;
  // Whatever lies below this mark belongs to the tree and survives every StopEvaluation.
  evaluationMark_ = arena_.Top();
}

void CompiledGuard::Restart() {
  // The nodes' arena is released whole below.
  StopRoot();
  // StopRoot tests parsed_ and root_, so these are cleared only after it has run.
  parsed_ = false;
  parsedRoot_ = nullptr;
  evaluationMark_ = nullptr;
  DestroyNodes();
  lexer_.Reset();
}

bool CompiledGuard::ResultTypeIs(UText typeName) const {
  // An unknown type name answers false, as does a guard without a root.
  const TypeInfo* type = EngineContext::Current().Registry().FindType(typeName);
  return root_ && type && TypeInfo::IsSameOrDerived(root_->resultType, type);
}

void CompiledGuard::ConvertResultTo(UText requiredTypeName, UText castName) {
  ParsedRoot();
  const TypeInfo* required = EngineContext::Current().Registry().FindType(requiredTypeName, requiredType_);
  if (required && TypeInfo::IsSameOrDerived(root_->resultType, required)) return;
  Expression* saved = root_;
  void* top = arena_.Top();
  auto* storage = arena_.Allocate(sizeof(ImplicitConversion));
  auto* node = new (storage) ImplicitConversion(saved, CopyText(castName));
  try {
    InspectorAllocatorScope allocator(&arena_);
    node->Resolve(*this);
    // An unknown required type name gets this far as null and fails here, after Resolve, so an
    // error from binding the cast is reported in preference to this one.
    if (!required || !TypeInfo::IsSameOrDerived(node->resultType, required)) {
      throw ConversionHasWrongType(required, castName);
    }
    Adopt(node);
  } catch (...) {
    // Adopt sets root_ before it pushes, hence the restore. The node is not on owned_, so its
    // destructor must be called by hand, and before its memory is released.
    root_ = saved;
    node->~ImplicitConversion();
    arena_.ReleaseTo(top);
    throw;
  }
  // Without raising the mark, the next StopEvaluation would release the conversion node while
  // root_ still points to it.
  evaluationMark_ = arena_.Top();
}

// The cast name must outlive the call that names it: it is kept in the arena with the node.
UText CompiledGuard::CopyText(UText text) {
  char* copy = static_cast<char*>(arena_.Allocate(text.Length() ? text.Length() : 1));
  if (text.Length()) std::memcpy(copy, text.begin, text.Length());
  return UText(copy, text.Length());
}

namespace {

bool AllAcceptable(const TypeInfo* type, const std::vector<const TypeInfo*>& acceptable) {
  // A tuple type is a chain of first and rest, checked down to its leaves. For a tuple of A and B
  // with only A acceptable, first passes, rest fails, and the whole is not acceptable.
  if (type->first) return AllAcceptable(type->first, acceptable) && AllAcceptable(type->rest, acceptable);
  for (const TypeInfo* a : acceptable) {
    if (TypeInfo::IsSameOrDerived(type, a)) return true;
  }
  return false;
}

}  // namespace

void CompiledGuard::ConvertResultToTuple(std::span<const UText> acceptableTypeNames, UText targetTypeName,
                                         UText castName) {
  ParsedRoot();
  TypeRegistry& registry = EngineContext::Current().Registry();
  std::vector<const TypeInfo*> acceptable;
  for (UText name : acceptableTypeNames) {
    // Unknown names are skipped rather than refused; they only make fewer components acceptable.
    if (const TypeInfo* type = registry.FindType(name)) acceptable.push_back(type);
  }
  acceptable.push_back(registry.WorldType());
  if (AllAcceptable(root_->resultType, acceptable)) return;
  Expression* saved = root_;
  void* top = arena_.Top();
  auto* storage = arena_.Allocate(sizeof(ImplicitTupleConversion));
  auto* node = new (storage)
      ImplicitTupleConversion(saved, std::move(acceptable), registry.FindType(targetTypeName), CopyText(castName));
  try {
    InspectorAllocatorScope allocator(&arena_);
    node->Resolve(*this);
    Adopt(node);
  } catch (...) {
    root_ = saved;
    node->~ImplicitTupleConversion();
    arena_.ReleaseTo(top);
    throw;
  }
  evaluationMark_ = arena_.Top();
}

// Reads the root noted by EndParse, so a later conversion changes ResultTypeName but not this.
UText CompiledGuard::ParsedTypeName() const {
  return parsedRoot_ && parsedRoot_->resultType ? parsedRoot_->resultType->Name() : UText();
}

UText CompiledGuard::ParsedBaseTypeName() const {
  if (!parsedRoot_ || !parsedRoot_->resultType) return UText();
  // The climb starts from the current registry's type of that name, and from the tree's own type
  // if the registry has none.
  const TypeInfo* type = EngineContext::Current().Registry().FindType(parsedRoot_->resultType->Name());
  if (!type) type = parsedRoot_->resultType;
  while (type->parent) type = type->parent;
  return type->Name();
}

UText CompiledGuard::ResultTypeName() const { return root_ && root_->resultType ? root_->resultType->Name() : UText(); }

// Does not test root_: StopRoot calls it only when a parsed root holds a value.
void CompiledGuard::StopHeldRoot() {
  InspectorContextScope scope(context_);
  InspectorAllocatorScope allocator(&arena_);
  ThrowOnStatus(root_->Stop());
}

void CompiledGuard::StopEvaluation() {
  // The root is stopped first, while the memory its evaluation used is still in place.
  StopRoot();
  // Nothing was allocated since the mark when an evaluation ended by itself or never began.
  if (evaluationMark_ && arena_.Top() != evaluationMark_) arena_.ReleaseTo(evaluationMark_);
}

const void* CompiledGuard::AfterFirst() {
  // An empty plural result is an ordinary end and gives null; an empty singular one is an error.
  if (root_->plural || root_->HasValue()) return root_->Value();
  throw ArgumentDoesNotExist();
}

const void* CompiledGuard::AfterNext() {
  if (root_->plural || !root_->HasValue()) return root_->Value();
  // The second value is stopped before the error leaves. A singular result with values 5 and 7
  // gives 5 from First and raises only here, so uniqueness is known only after calling Next.
  ThrowOnStatus(root_->Stop());
  throw ArgumentNotUnique();
}

const void* CompiledGuard::First() {
  StopEvaluation();
  ParsedRoot();
  InspectorContextScope scope(context_);
  InspectorAllocatorScope allocator(&arena_);
  ThrowOnStatus(root_->First());
  return AfterFirst();
}

const void* CompiledGuard::Next() {
  ParsedRoot();
  InspectorContextScope scope(context_);
  InspectorAllocatorScope allocator(&arena_);
  // The arena is not released between values, so memory used by a long plural result grows until
  // the evaluation is stopped.
  ThrowOnStatus(root_->Next());
  return AfterNext();
}

void CompiledGuard::UpdatePath(EvaluationPath& path, std::uint32_t bits, std::uint32_t count, const CacheKey& key) {
  // The path is a single 32-bit word, leading 1 included, so a longer one cannot be replayed and
  // is given up.
  if (count > 32) {
    path = EvaluationPath::Unusable();
    return;
  }
  // Keys add up over First and each Next: sums 5 and 7 with flags 1 and 2 leave sum 12 and flags
  // 3, which StillHolds must reproduce in one recomputation.
  const std::uint32_t flags = path.keyFlags | key.flags;
  const std::uint32_t sum = path.keySum + key.sum;
  path = {bits, sum, flags, CacheKey::Stamp(flags, sum)};
}

const void* CompiledGuard::FirstWithPath(EvaluationPath& path) {
  StopEvaluation();
  ParsedRoot();
  InspectorContextScope scope(context_);
  InspectorAllocatorScope allocator(&arena_);
  // No bits in a path that is not empty marks it unusable; values still come out, but nothing more
  // is recorded.
  const bool unusable = !path.pathBits && !path.IsEmpty();
  if (unusable || !root_->IsKeyable()) {
    path = EvaluationPath::Unusable();
    ThrowOnStatus(root_->First());
    return AfterFirst();
  }
  CacheKey key;
  // The writer works on a copy, so an evaluation that raises leaves `path` as it was.
  std::uint32_t bits = path.pathBits;
  PathWriter writer(&bits);
  // On an empty path this is the leading 1 that shows where the recorded choices begin.
  writer.Append(true);
  ThrowOnStatus(root_->FirstWithKey(key, writer));
  UpdatePath(path, bits, writer.Count(), key);
  return AfterFirst();
}

const void* CompiledGuard::NextWithPath(EvaluationPath& path) {
  ParsedRoot();
  InspectorContextScope scope(context_);
  InspectorAllocatorScope allocator(&arena_);
  if (path.pathBits || path.IsEmpty()) {
    CacheKey key;
    std::uint32_t bits = path.pathBits;
    PathWriter writer(&bits);
    ThrowOnStatus(root_->NextWithKey(key, writer));
    UpdatePath(path, bits, writer.Count(), key);
  } else {
    ThrowOnStatus(root_->Next());
  }
  return AfterNext();
}

bool CompiledGuard::StillHolds(const EvaluationPath& path) {
  StopEvaluation();
  // An empty path depends on nothing and holds; an unusable one never does.
  if (!path.pathBits) return path.IsEmpty();
  InspectorContextScope scope(context_);
  // The stamp is compared first, which spares recomputing the key when it already differs.
  if (CacheKey::Stamp(path.keyFlags, path.keySum) != path.stamp) return false;
  if (!parsed_ || !root_) return false;
  InspectorAllocatorScope allocator(&arena_);
  std::uint32_t bits = path.pathBits;
  PathReader reader(&bits);
  // Skips the leading 1, so that the nodes read only their own choices.
  reader.Take();
  CacheKey key;
  ThrowOnStatus(root_->RecomputeKey(key, reader));
  return key.sum == path.keySum && key.flags == path.keyFlags;
}

void CompiledGuard::VisitRoot(ExpressionVisitor& visitor) {
  if (root_) visitor.Visit(root_);
}
