// The node of an expression tree: its value cell, result type and plural flag, and the
// pull-style protocol (First, Next, Stop, answering a status) through which it hands out its
// values one at a time. Binding type-checks the subtree against the current registry.
#pragma once

#include <cstdint>

#include "platform/text_range.h"
#include "relevance/engine/cache_key.h"
#include "relevance/engine/child_cursor.h"
#include "relevance/engine/evaluation_path.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/type_info.h"

class CompiledGuard;
class Expression;
class PureProgram;
class TypeRegistry;

using ExpressionCursor = ChildCursor<Expression>;

// A walk over a tree: called once per child.
class ExpressionVisitor {
 public:
  virtual ~ExpressionVisitor() = default;
  virtual void Visit(Expression* node) = 0;
};

class Expression {
 public:
  Expression() = default;
  Expression(const Expression&) = delete;
  Expression& operator=(const Expression&) = delete;
  virtual ~Expression() { cell.Release(); }

  virtual int First() = 0;
  virtual int Next() = 0;
  virtual int Stop() = 0;
  // Keyed evaluation: the plain steps, folding every value into the key.
  virtual int FirstWithKey(CacheKey& key, PathWriter& path);
  virtual int NextWithKey(CacheKey& key, PathWriter& path);
  virtual int StopWithKey(CacheKey& key, PathWriter& path);
  virtual Expression* ItContext() { return this; }
  virtual bool HasStaticKey() { return false; }
  virtual void AddStaticKey(CacheKey& key) { (void)key; }
  virtual bool IsKeyable() { return resultType && resultType->fold; }
  // Evaluates completely and folds every value, as the keyed steps did.
  virtual int RecomputeKey(CacheKey& key, PathReader& path);
  virtual void Bind(Expression* itContext, CompiledGuard& guard) = 0;
  virtual void VisitChildren(ExpressionVisitor& visitor) { (void)visitor; }
  virtual UText ClassNameText() const = 0;
  // Only for a node that binding made `pure`: its value (null for none) computed from its
  // children's without any cell taking it, so that nothing is left to finish or release.
  virtual int Compute(void*& value) {
    value = nullptr;
    return StatusOk;
  }
  // Where the value of a pure node can be read without computing it (a numeral's own, the
  // current value that "it" stands for; a null there is no value), else null. Valid once bound.
  virtual void* const* ValueSlot() { return nullptr; }
  // Adds this pure node's steps to `program` and answers the slot its value is read from
  // then; null when it cannot be flattened. Operators add theirs; a leaf has its value slot.
  virtual void* const* PureSlot(PureProgram& program) {
    (void)program;
    return ValueSlot();
  }

  bool HasValue() const { return cell.value != nullptr; }
  void* Value() const { return cell.value; }
  bool IsPlural() const { return plural; }
  const TypeInfo* ResultType() const { return resultType; }
  ExpressionCursor Cursor() { return ExpressionCursor{this, !plural}; }

  // Storage for one value of `type` from the guard's arena, and the type's destructor.
  void SetResultType(const TypeInfo* type, bool isPlural, CompiledGuard& guard);
  void FoldValue(CacheKey& key) const {
    if (cell.value && resultType && resultType->fold) resultType->fold(key, cell.value);
  }

  ValueCell cell;
  const TypeInfo* resultType = nullptr;
  bool plural = false;
  // A singular value that is a plain function of pure children (constants, "it" and the
  // operators over them, with values that need no destruction): binding sets it.
  bool pure = false;
  std::uint8_t spare = 0;
  // Longest path down to a leaf, counted in nodes; the parser bounds it.
  std::uint32_t height = 1;

 private:
  [[gnu::noinline]] void SetResultTypeSlowly(const TypeInfo* type, bool isPlural, CompiledGuard& guard);
};

// Constants: never fail, fold nothing, key statically.
class ConstantExpression : public Expression {
 public:
  int Next() override { return Stop(); }
  int Stop() override {
    cell.value = nullptr;
    return StatusOk;
  }
  int FirstWithKey(CacheKey&, PathWriter&) override { return First(); }
  int NextWithKey(CacheKey&, PathWriter&) override { return Next(); }
  int StopWithKey(CacheKey&, PathWriter&) override { return Stop(); }
  bool HasStaticKey() override { return true; }
  bool IsKeyable() override { return true; }
  int RecomputeKey(CacheKey&, PathReader&) override { return StatusOk; }
};

// How a node drives a child: through the keyed cursor operations while a keyed evaluation
// runs (key set), otherwise plainly.
struct ChildDrive {
  CacheKey* key = nullptr;
  PathWriter* path = nullptr;

  int First(Expression* child) {
    ExpressionCursor c = child->Cursor();
    return key ? c.FirstWithKey(*key, *path) : c.First();
  }
  int Next(Expression* child) {
    ExpressionCursor c = child->Cursor();
    return key ? c.NextWithKey(*key, *path) : c.Next();
  }
  // Finishes a child that still holds a value.
  int Finish(Expression* child) {
    if (!child->HasValue()) return StatusOk;
    ExpressionCursor c = child->Cursor();
    return key ? c.FinishWithKey(*key, *path) : c.Finish();
  }
  void Separator(std::uint32_t byte) {
    if (key) key->MixInteger(byte);
  }
  // The step keyed in a fresh key that is then added to this one, so that the step's share
  // does not depend on what the key held before it (`separator`, when non-zero, opens it).
  template <typename Step>
  int Apart(std::uint32_t separator, Step step) {
    if (!key) return step(*this);
    CacheKey local;
    if (separator) local.MixInteger(separator);
    ChildDrive inner{&local, path};
    const int status = step(inner);
    key->Merge(local);
    return status;
  }
  void Decision(bool bit) {
    if (path) path->Append(bit);
  }
};

// A node keyed structurally when binding sets `keyed`: its keyed steps add its own key and
// drive its children keyed instead of folding its values. Kinds implement Start (the first
// step), Next and Stop, reading their children through `drive`.
class KeyedExpression : public Expression {
 public:
  int First() final {
    drive = {};
    return Start();
  }
  int FirstWithKey(CacheKey& key, PathWriter& path) override {
    if (!keyed) return Expression::FirstWithKey(key, path);
    KeyedStep step(*this, key, path);
    AddOwnKey(key);
    return Start();
  }
  int NextWithKey(CacheKey& key, PathWriter& path) override {
    if (!keyed) return Expression::NextWithKey(key, path);
    KeyedStep step(*this, key, path);
    return Next();
  }
  int StopWithKey(CacheKey& key, PathWriter& path) override {
    if (!keyed) return Stop();
    KeyedStep step(*this, key, path);
    return Stop();
  }
  bool IsKeyable() override { return keyed || Expression::IsKeyable(); }

 protected:
  virtual int Start() = 0;
  virtual void AddOwnKey(CacheKey& key) { (void)key; }

  bool keyed = false;
  ChildDrive drive;

 private:
  // The key and path live only as long as the caller's step: any later plain step (a stop
  // after an error, an abandon) drives the children plainly.
  struct KeyedStep {
    KeyedStep(KeyedExpression& n, CacheKey& key, PathWriter& path) : node(n) { node.drive = {&key, &path}; }
    ~KeyedStep() { node.drive = {}; }
    KeyedExpression& node;
  };
};

namespace ExpressionRules {
// The registry of the guard being bound on this thread (null outside): binding asks for it at
// nearly every node, so that path skips finding the current engine context.
inline thread_local TypeRegistry* bindingRegistry = nullptr;
TypeRegistry& CurrentRegistry();
inline TypeRegistry& Registry() {
  TypeRegistry* registry = bindingRegistry;
  return registry ? *registry : CurrentRegistry();
}
// Makes the current engine context's registry the binding registry while a tree is bound.
class BindingRegistryScope {
 public:
  BindingRegistryScope() : saved_(bindingRegistry) { bindingRegistry = &CurrentRegistry(); }
  ~BindingRegistryScope() { bindingRegistry = saved_; }
  BindingRegistryScope(const BindingRegistryScope&) = delete;
  BindingRegistryScope& operator=(const BindingRegistryScope&) = delete;

 private:
  TypeRegistry* saved_;
};
// The binding checks shared by several kinds.
[[noreturn, gnu::cold]] void ThrowSingularRequired();
inline void RequireSingular(const Expression* node) {
  if (node->plural) [[unlikely]]
    ThrowSingularRequired();
}
void RequireBoolean(const Expression* node);
void RequireSingularBoolean(const Expression* node);
const TypeInfo* CommonTypeOf(const Expression* left, const Expression* right);
// The value of a boolean node.
inline bool BooleanValue(const Expression* node) { return (*static_cast<const unsigned char*>(node->Value()) & 1) != 0; }
}  // namespace ExpressionRules

// The finishing step of a child that still holds a value (singular: its second-value check;
// plural: its Stop); a child holding nothing has nothing to finish.
inline int FinishHeld(Expression* child) { return child->HasValue() ? child->Cursor().Finish() : StatusOk; }
// Gives a started child up while an error passes; never fails.
inline void Abandon(Expression* child) { child->Cursor().Stop(); }
// Loops that can run long call this once per value: every 256th call consults the interrupter.
inline void CheckInterruptionEvery256(std::uint32_t& counter) {
  if ((++counter & 255u) == 0) InspectorInterrupter::Check();
}

// The value of a pure singular child; StatusNoValue when it has none.
inline int ComputeSingular(Expression* child, void*& value) {
  const int status = child->Compute(value);
  return status ? status : value ? StatusOk : StatusNoValue;
}

// Raises the error of a non-zero status where it leaves the tree; the test stays inline
// because every guard step passes here.
[[gnu::cold]] void ThrowStatusError(int status);
inline void ThrowOnStatus(int status) {
  if (status) [[unlikely]]
    ThrowStatusError(status);
}
