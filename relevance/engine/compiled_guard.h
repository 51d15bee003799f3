// The compiled relevance expression through which every component asks its questions: text
// goes in (in one or more pieces), the lexer, parser and automaton build and bind a tree in
// the object's own arena, and the values of the root come out one at a time, typed.
//
//   CompiledGuard* g = CompiledGuard::Create(context);
//   g->Parse(text); g->EndParse();             // ParsingFailure, binding errors
//   for (const void* v = g->First(); v; v = g->Next()) ... g->ResultType() ...
//   CompiledGuard::Delete(g);
#pragma once

#include <array>
#include <memory>
#include <span>

#include "platform/memory/stack_allocators.h"
#include "relevance/engine/evaluation_path.h"
#include "relevance/engine/expression.h"
#include "relevance/engine/guard_automaton.h"
#include "relevance/engine/guard_lexer.h"
#include "relevance/engine/guard_parser.h"
#include "relevance/engine/type_registry.h"

class InspectorContext;

class CompiledGuard {
 public:
  static constexpr std::size_t InlineArenaSize = 15360;
  static constexpr std::size_t InlineOwnedNodes = 200;

  // On a failing construction the memory is freed and the failure propagates.
  static CompiledGuard* Create(InspectorContext* context);
  // Null is ignored; never raises.
  static void Delete(CompiledGuard* guard);

  void Parse(UText text);
  void EndParse();
  void Restart();

  bool IsSingular() const { return root_ && !root_->plural; }
  bool IsPlural() const { return root_ && root_->plural; }
  bool ResultTypeIs(UText typeName) const;
  // Wraps the root in a conversion by `castName` unless it already has the required type;
  // leaves the object unchanged when that fails.
  void ConvertResultTo(UText requiredTypeName, UText castName);
  // Converts, by `castName` towards `targetTypeName`, every leaf component of the result's
  // (tuple) type that is none of the acceptable types nor derived from one; adds no node when
  // every component is acceptable. Leaves the object unchanged when that fails.
  void ConvertResultToTuple(std::span<const UText> acceptableTypeNames, UText targetTypeName, UText castName);
  UText ParsedTypeName() const;
  UText ParsedBaseTypeName() const;
  UText ResultTypeName() const;
  const TypeInfo* ResultType() const { return root_ ? root_->resultType : nullptr; }

  // The first and following values (null at the end of a plural result). A singular result
  // raises ArgumentDoesNotExist without a value and ArgumentNotUnique for a second one.
  // A value stays valid until the next First, Next, Restart, StillHolds or Delete.
  const void* First();
  const void* Next();
  const void* FirstWithPath(EvaluationPath& path);
  const void* NextWithPath(EvaluationPath& path);
  bool StillHolds(const EvaluationPath& path);
  void VisitRoot(ExpressionVisitor& visitor);

  // What the automaton and the nodes use.
  Arena& NodeArena() { return arena_; }
  Expression* Root() const { return root_; }
  void Adopt(Expression* node) {
    root_ = node;
    *static_cast<Expression**>(owned_.Push()) = node;
  }
  void DestroyNodes();

 private:
  explicit CompiledGuard(InspectorContext* context);
  ~CompiledGuard();

  void StopEvaluation();
  // Ends the root's evaluation, leaving the arena as it is.
  void StopRoot() {
    if (parsed_ && root_ && root_->HasValue()) StopHeldRoot();
  }
  void StopHeldRoot();
  Expression* ParsedRoot() const;
  const void* AfterFirst();
  const void* AfterNext();
  UText CopyText(UText text);
  void UpdatePath(EvaluationPath& path, std::uint32_t bits, std::uint32_t count, const CacheKey& key);

  alignas(8) char arenaBlock_[InlineArenaSize];
  Arena arena_;
  Expression* root_ = nullptr;
  Expression* ownedBlock_[InlineOwnedNodes];
  ChunkBuffer owned_;
  GuardAutomaton automaton_;
  GuardParser parser_;
  GuardLexer lexer_;
  InspectorContext* context_;
  Expression* parsedRoot_ = nullptr;
  void* evaluationMark_ = nullptr;
  bool parsed_ = false;  // a text was parsed and bound; until then nothing is evaluated
  // Every compile converts to the same type: its look-up by name is kept here.
  TypeNameMemo requiredType_;
};

// Deletes a compiled expression when it goes out of scope.
struct CompiledGuardDeleter {
  void operator()(CompiledGuard* guard) const { CompiledGuard::Delete(guard); }
};
using CompiledGuardPtr = std::unique_ptr<CompiledGuard, CompiledGuardDeleter>;
