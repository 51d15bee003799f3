// Properties applied to a direct object and an optional index (iterating plural properties
// and aggregates step by step), the computed property that evaluates an inner expression for
// each direct-object value with "it" bound to it, and the whose filter.
#pragma once

#include "relevance/engine/expression.h"
#include "relevance/engine/pure_program.h"

class Arena;

class PropertyExpression final : public KeyedExpression {
 public:
  PropertyExpression(UText name, Expression* index, Expression* directObject)
      : name_(name), index_(index), directObject_(directObject) {}
  ~PropertyExpression() override;
  int Next() override;
  bool HasStaticKey() override { return record_->key && index_->HasStaticKey(); }
  void AddStaticKey(CacheKey& key) override;
  int RecomputeKey(CacheKey& key, PathReader& path) override;
  int Stop() override;
  void Bind(Expression* itContext, CompiledGuard& guard) override;
  void VisitChildren(ExpressionVisitor& visitor) override;
  UText ClassNameText() const override { return UText("PropertyExpression"); }
  UText Name() const { return name_; }
  Expression* DirectObject() const { return directObject_; }
  // The registration the node is bound to; null before binding.
  const PropertyRecord* Record() const { return record_; }
  // Whether "number of" may take the record's count step instead of the values: a keyed drive
  // needs the structural key, since the values are not there to be folded.
  bool CountsValues(bool keyedDrive) const { return record_->count && (!keyedDrive || keyed); }
  // Adds to `count` the number of values the property would give, for every operand value
  // driven through `outer`, as the value steps would drive it.
  int CountValues(ChildDrive outer, std::int64_t& count);
  // What a scan does with a value: gives it up, stops at it, or goes on after its caller took it.
  enum class Verdict { Rejected, Stop, Taken };
  // Steps as plain Next steps would until `judge` stops at the value it holds or there is none,
  // in a loop that keeps what stays the same across the values of one index in hand.
  // `rejected` counts the values given up since the last taken, for an interruption check
  // every 256th.
  template <typename Judge>
  int NextAccepted(Judge judge, std::uint32_t& rejected);

 protected:
  int Start() override;
  void AddOwnKey(CacheKey& key) override {
    if (record_->key) record_->key(key);
  }

 private:
  // NextIndex: the current index has given its last value.
  enum class Step { None, Begin, BeginNext, ValueLoop, ValueNext, NextIndex, Finish, FinishNext };

  int RunSteps();
  // Leaves the walk while an error passes.
  void GiveUp();
  int LoopValues();
  bool Call(PropertyCallback callback, bool withValues);
  void SaveMark();

  UText name_;
  Expression* index_;         // after binding: the node the property iterates
  Expression* directObject_;  // after binding: never null
  const PropertyRecord* record_ = nullptr;
  ValueCell state_;
  Arena* arena_ = nullptr;
  void* mark_ = nullptr;
  Step step_ = Step::None;
};

class ComputedPropertyExpression : public Expression {
 public:
  ComputedPropertyExpression(Expression* directObject, Expression* inner, bool directObjectKeyed)
      : directObject_(directObject), inner_(inner), directObjectKeyed_(directObjectKeyed) {}
  int First() override;
  int Next() override;
  int Stop() override;
  int FirstWithKey(CacheKey& key, PathWriter& path) override;
  int NextWithKey(CacheKey& key, PathWriter& path) override;
  int StopWithKey(CacheKey& key, PathWriter& path) override;
  bool HasStaticKey() override { return inner_->HasStaticKey() && directObject_->HasStaticKey(); }
  void AddStaticKey(CacheKey& key) override {
    directObject_->AddStaticKey(key);
    inner_->AddStaticKey(key);
  }
  bool IsKeyable() override;
  int RecomputeKey(CacheKey& key, PathReader& path) override;
  void Bind(Expression* itContext, CompiledGuard& guard) override;
  void VisitChildren(ExpressionVisitor& visitor) override;
  UText ClassNameText() const override { return UText("ComputedPropertyExpression"); }

 private:
  int Start();
  int FromDirectObject(int status);
  void SetDrives(CacheKey& key, PathWriter& path);
  // The key and path live only as long as the caller's step.
  struct DrivesReset {
    ComputedPropertyExpression* node;
    ~DrivesReset() { node->directObjectDrive_ = node->innerDrive_ = {}; }
  };
  void FoldValues(CacheKey& key) const;

  Expression* directObject_;
  Expression* inner_;
  bool directObjectKeyed_;
  bool keyed_ = false;
  bool staticInner_ = false;
  ChildDrive directObjectDrive_;
  ChildDrive innerDrive_;
};

class AggregateExpression;

class WhoseExpression final : public KeyedExpression {
 public:
  WhoseExpression(Expression* source, Expression* condition) : source_(source), condition_(condition) {}
  int Next() override;
  bool HasStaticKey() override { return source_->HasStaticKey() && condition_->HasStaticKey(); }
  void AddStaticKey(CacheKey& key) override {
    source_->AddStaticKey(key);
    condition_->AddStaticKey(key);
  }
  int RecomputeKey(CacheKey& key, PathReader& path) override;
  int Stop() override;
  void Bind(Expression* itContext, CompiledGuard& guard) override;
  void VisitChildren(ExpressionVisitor& visitor) override;
  UText ClassNameText() const override { return UText("WhoseExpression"); }

 protected:
  int Start() override;
  void AddOwnKey(CacheKey& key) override { condition_->AddStaticKey(key); }

 public:
  // Whether an aggregate driving this whose plainly may hand it its values through Aggregate.
  bool AggregatesInPlace() const { return property_ != nullptr; }
  // Evaluates from the start as the aggregate's loop over First and Next would, handing every
  // value that passes to `aggregate` and stopping where it stops; the same steps, checks and
  // errors. `counter` is the aggregate's count of values, for its interruption checks.
  int Aggregate(AggregateExpression& aggregate, std::uint32_t& counter);

 private:
  using Verdict = PropertyExpression::Verdict;

  // From the source's state after a step that answered `status`, on to a value that passes.
  template <typename Accept>
  int Scan(int status, Accept accept);
  // The same over a property source driven plainly: from its next value, or else from the
  // value it holds, on to a value that `judge` stops at.
  template <typename Judge>
  int ScanProperty(bool fromNext, Judge judge);
  // Chooses the test for the condition.
  template <typename Step>
  int WithTest(Step step);
  bool Test();
  bool TestPure();

  Expression* source_;
  Expression* condition_;
  Arena* arena_ = nullptr;
  // The condition flattened, when it is pure and singular.
  PureProgram program_;
  // The source, when it is a property: its steps are taken in place while driven plainly.
  PropertyExpression* property_ = nullptr;
};
