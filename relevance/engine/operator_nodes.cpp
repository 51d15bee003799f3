// Applying operators and casts to the values of singular (operators) or any (casts) operands;
// a callback's NoSuchObject means no value, anything else passes after the operands are given up.
#include "relevance/engine/operator_nodes.h"

#include "relevance/engine/compiled_guard.h"
#include "relevance/engine/evaluation_errors.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/engine/pure_program.h"
#include "relevance/engine/type_registry.h"

namespace {

void LogicalNot(void* result, void* operand, void*) {
  *static_cast<unsigned char*>(result) = static_cast<unsigned char>(*static_cast<unsigned char*>(operand) ^ 1u);
}

void AddNothing(CacheKey&) {}

// A pure operand's value (null for none): read from its slot when it has one, else computed.
inline void* OperandValue(Expression* operand, void* const* slot, int& status) {
  if (slot) return *slot;
  void* value;
  status = operand->Compute(value);
  return value;
}

}  // namespace

// Binary operators -----------------------------------------------------------------------

void BinaryOperatorExpression::Bind(Expression* itContext, CompiledGuard& guard) {
  left_->Bind(itContext, guard);
  ExpressionRules::RequireSingular(left_);
  right_->Bind(itContext, guard);
  ExpressionRules::RequireSingular(right_);
  record_ = &ExpressionRules::Registry().FindBinaryOperator(left_->resultType, number_, right_->resultType);
  SetResultType(record_->resultType, false, guard);
  keyed = record_->key && left_->IsKeyable() && right_->IsKeyable();
  pure = left_->pure && right_->pure && DestroysNothing(cell.destroy);
  leftSlot_ = left_->ValueSlot();
  rightSlot_ = right_->ValueSlot();
}

bool BinaryOperatorExpression::HasStaticKey() {
  return record_->key && left_->HasStaticKey() && right_->HasStaticKey();
}

void BinaryOperatorExpression::AddStaticKey(CacheKey& key) {
  if (record_->key) record_->key(key);
  left_->AddStaticKey(key);
  right_->AddStaticKey(key);
}

int BinaryOperatorExpression::RecomputeKey(CacheKey& key, PathReader& path) {
  if (!keyed) return Expression::RecomputeKey(key, path);
  record_->key(key);
  const int status = left_->RecomputeKey(key, path);
  if (status) return status;
  key.MixInteger(43);
  return right_->RecomputeKey(key, path);
}

int BinaryOperatorExpression::Compute(void*& value) {
  value = nullptr;
  int status = StatusOk;
  void* left = OperandValue(left_, leftSlot_, status);
  if (status) return status;
  if (!left) return StatusNoValue;
  void* right = OperandValue(right_, rightSlot_, status);
  if (status) return status;
  if (!right) return StatusNoValue;
  try {
    record_->binary(cell.storage, left, right, record_->userData);
  } catch (const NoSuchObject&) {
    return StatusOk;
  }
  value = cell.storage;
  return StatusOk;
}

void* const* BinaryOperatorExpression::PureSlot(PureProgram& program) {
  if (!pure || !record_->binary) return nullptr;
  // An operand with a value slot is a leaf and adds no steps.
  void* const* left = leftSlot_ ? leftSlot_ : left_->PureSlot(program);
  if (!left) return nullptr;
  // Computed node by node, a missing left value skips the right operand: a left leaf is
  // checked before the right operand's steps.
  if (leftSlot_ && !rightSlot_) {
    if (!program.Add(PureStep{PureStep::Check, 0, 0, nullptr, nullptr, nullptr, nullptr, left, nullptr})) return nullptr;
  }
  void* const* right = rightSlot_ ? rightSlot_ : right_->PureSlot(program);
  if (!right) return nullptr;
  const PureStep step{PureStep::Binary, 0, 0, record_->binary, nullptr, record_->userData, cell.storage, left, right};
  return program.Add(step) ? &cell.storage : nullptr;
}

int BinaryOperatorExpression::Start() {
  if (pure && !drive.key) return Compute(cell.value);
  int status = drive.First(left_);
  if (status) return status;
  try {
    drive.Separator(43);
    status = drive.First(right_);
    if (status) {
      Abandon(left_);
      return status;
    }
    record_->binary(cell.storage, left_->Value(), right_->Value(), record_->userData);
    cell.value = cell.storage;
  } catch (const NoSuchObject&) {
    Abandon(right_);
    Abandon(left_);
  } catch (...) {
    Abandon(right_);
    Abandon(left_);
    throw;
  }
  return StatusOk;
}

int BinaryOperatorExpression::Stop() {
  cell.Release();
  int status = drive.Finish(right_);
  if (!status) status = drive.Finish(left_);
  Abandon(right_);
  Abandon(left_);
  return status;
}

// Unary operators ------------------------------------------------------------------------

void UnaryExpression::Bind(Expression* itContext, CompiledGuard& guard) {
  operand_->Bind(itContext, guard);
  ExpressionRules::RequireSingular(operand_);
  record_ = ResolveOperator();
  SetResultType(record_->resultType, false, guard);
  keyed = record_->key && operand_->IsKeyable();
  pure = operand_->pure && DestroysNothing(cell.destroy);
}

void UnaryExpression::AddStaticKey(CacheKey& key) {
  if (record_->key) record_->key(key);
  operand_->AddStaticKey(key);
}

int UnaryExpression::RecomputeKey(CacheKey& key, PathReader& path) {
  if (!keyed) return Expression::RecomputeKey(key, path);
  record_->key(key);
  return operand_->RecomputeKey(key, path);
}

int UnaryExpression::Compute(void*& value) {
  value = nullptr;
  void* operand;
  const int status = ComputeSingular(operand_, operand);
  if (status) return status;
  try {
    record_->unary(cell.storage, operand, record_->userData);
  } catch (const NoSuchObject&) {
    return StatusOk;
  }
  value = cell.storage;
  return StatusOk;
}

void* const* UnaryExpression::PureSlot(PureProgram& program) {
  if (!pure || !record_->unary) return nullptr;
  void* const* operand = operand_->PureSlot(program);
  if (!operand) return nullptr;
  const PureStep step{PureStep::Unary, 0, 0, nullptr, record_->unary, record_->userData, cell.storage, operand, nullptr};
  return program.Add(step) ? &cell.storage : nullptr;
}

int UnaryExpression::Start() {
  if (pure && !drive.key) return Compute(cell.value);
  const int status = drive.First(operand_);
  if (status) return status;
  try {
    record_->unary(cell.storage, operand_->Value(), record_->userData);
    cell.value = cell.storage;
  } catch (const NoSuchObject&) {
    Abandon(operand_);
  } catch (...) {
    Abandon(operand_);
    throw;
  }
  return StatusOk;
}

int UnaryExpression::Stop() {
  cell.Release();
  const int status = drive.Finish(operand_);
  Abandon(operand_);
  return status;
}

const OperatorRecord* UnaryOperatorExpression::ResolveOperator() {
  return &ExpressionRules::Registry().FindUnaryOperator(operand_->resultType, 0);
}

const OperatorRecord* LogicalNotExpression::ResolveOperator() {
  ExpressionRules::RequireBoolean(operand_);
  const TypeInfo* boolean = ExpressionRules::Registry().BooleanType();
  own_.resultType = boolean;
  own_.key = AddNothing;
  own_.unary = LogicalNot;
  own_.leftType = boolean;
  return &own_;
}

// Casts and implicit conversions ---------------------------------------------------------

void ConversionExpression::Bind(Expression* itContext, CompiledGuard& guard) {
  operand_->Bind(itContext, guard);
  Resolve(guard);
}

void ConversionExpression::Resolve(CompiledGuard& guard) {
  record_ = &ExpressionRules::Registry().FindCast(operand_->resultType, castName_);
  SetResultType(record_->resultType, operand_->plural, guard);
  keyed = record_->key && operand_->IsKeyable();
}

void ConversionExpression::AddStaticKey(CacheKey& key) {
  if (record_->key) record_->key(key);
  operand_->AddStaticKey(key);
}

int ConversionExpression::RecomputeKey(CacheKey& key, PathReader& path) {
  if (!keyed) return Expression::RecomputeKey(key, path);
  record_->key(key);
  return operand_->RecomputeKey(key, path);
}

int ConversionExpression::Convert(int status) {
  std::uint32_t skipped = 0;
  while (status == StatusOk && operand_->HasValue()) {
    try {
      record_->evaluate(cell.storage, operand_->Value(), record_->userData);
      cell.value = cell.storage;
      return StatusOk;
    } catch (const NoSuchObject&) {
    } catch (...) {
      Abandon(operand_);
      throw;
    }
    if (!SkipsUnconvertible()) {
      Abandon(operand_);
      return StatusNotConverted;
    }
    try {
      CheckInterruptionEvery256(skipped);
      status = drive.Next(operand_);
    } catch (...) {
      Abandon(operand_);
      throw;
    }
  }
  if (status) Abandon(operand_);
  return status;
}

int ConversionExpression::Start() { return Convert(drive.First(operand_)); }

int ConversionExpression::Next() {
  cell.Release();
  return Convert(drive.Next(operand_));
}

int ConversionExpression::Stop() {
  cell.Release();
  const int status = drive.Finish(operand_);
  Abandon(operand_);
  return status;
}

// And, or --------------------------------------------------------------------------------

void BinaryLogicalExpression::Bind(Expression* itContext, CompiledGuard& guard) {
  left_->Bind(itContext, guard);
  ExpressionRules::RequireSingularBoolean(left_);
  right_->Bind(itContext, guard);
  ExpressionRules::RequireSingularBoolean(right_);
  SetResultType(ExpressionRules::Registry().BooleanType(), false, guard);
  keyed = left_->IsKeyable() && right_->IsKeyable();
  pure = left_->pure && right_->pure && DestroysNothing(cell.destroy);
}

// The plain evaluation below, for pure operands, which have nothing to finish.
int BinaryLogicalExpression::Compute(void*& value) {
  value = nullptr;
  void* operand;
  int status = ComputeSingular(left_, operand);
  if (status) return status;
  bool result = (*static_cast<const unsigned char*>(operand) & 1) != 0;
  if (result != shortCircuit_) {
    status = ComputeSingular(right_, operand);
    if (status) return status;
    result = (*static_cast<const unsigned char*>(operand) & 1) != 0;
  }
  *static_cast<unsigned char*>(cell.storage) = result ? 1 : 0;
  value = cell.storage;
  return StatusOk;
}

// The left value decides, unless it is the one that leaves the right operand out: then the
// right operand's steps run and its value decides.
void* const* BinaryLogicalExpression::PureSlot(PureProgram& program) {
  if (!pure) return nullptr;
  void* const* left = left_->PureSlot(program);
  if (!left) return nullptr;
  const std::uint32_t branch = program.Size();
  const auto leftOut = static_cast<std::uint8_t>(shortCircuit_ ? 1 : 0);
  if (!program.Add(PureStep{PureStep::Logical, leftOut, 0, nullptr, nullptr, nullptr, cell.storage, left, nullptr})) {
    return nullptr;
  }
  void* const* right = right_->PureSlot(program);
  if (!right) return nullptr;
  // A copy that never skips.
  if (!program.Add(PureStep{PureStep::Logical, 2, 0, nullptr, nullptr, nullptr, cell.storage, right, nullptr})) {
    return nullptr;
  }
  program.SetSkip(branch, program.Size() - branch - 1);
  return &cell.storage;
}

int BinaryLogicalExpression::RecomputeKey(CacheKey& key, PathReader& path) {
  if (!keyed) return Expression::RecomputeKey(key, path);
  const int status = left_->RecomputeKey(key, path);
  if (status || !path.Take()) return status;
  key.MixInteger(59);
  return right_->RecomputeKey(key, path);
}

int BinaryLogicalExpression::Start() {
  cell.value = nullptr;
  int status = drive.First(left_);
  if (status) return status;
  bool result = ExpressionRules::BooleanValue(left_);
  status = drive.Finish(left_);
  if (status) return status;
  drive.Decision(result != shortCircuit_);
  if (result != shortCircuit_) {
    drive.Separator(59);
    status = drive.First(right_);
    if (status) return status;
    result = ExpressionRules::BooleanValue(right_);
    status = drive.Finish(right_);
    if (status) return status;
  }
  *static_cast<unsigned char*>(cell.storage) = result ? 1 : 0;
  cell.value = cell.storage;
  return StatusOk;
}
