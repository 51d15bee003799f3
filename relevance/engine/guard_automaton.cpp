// Building the tree bottom-up: every action pops its operands and leaves its node in their
// place; nodes come from the compiled expression's arena and are owned by it.
#include "relevance/engine/guard_automaton.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "relevance/datetime/rule_table_parser.h"
#include "relevance/engine/collection_nodes.h"
#include "relevance/engine/compiled_guard.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/literal_nodes.h"
#include "relevance/engine/operator_nodes.h"
#include "relevance/engine/property_nodes.h"
#include "relevance/engine/tuple_nodes.h"

namespace {

// The height a node's argument adds: a node's children are the nodes it is made with.
template <typename Argument>
std::uint32_t HeightOf(const Argument& argument) {
  // Node pointers count as children, and a null one, a literal nullptr included, adds nothing.
  // Names, flags and numbers take the other branch.
  if constexpr (std::is_convertible_v<Argument, const Expression*>) {
    const Expression* node = argument;
    return node ? node->height : 0;
  } else {
    return 0;
  }
}

bool NameIs(UText name, const char* text) { return name.View() == text; }

}  // namespace

GuardAutomaton::GuardAutomaton(CompiledGuard* guard) : guard_(guard) {}

// Makes a node in the guard's arena and passes its ownership to the guard. The height is one more
// than the tallest child's: a leaf gets 1, a node over children of heights 3 and 5 gets 6.
template <typename Node, typename... Arguments>
Node* GuardAutomaton::Build(Arguments&&... arguments) {
  static_assert(alignof(Node) <= 8, "arena blocks are 8-byte aligned");
  const std::uint32_t height = std::max({std::uint32_t{0}, HeightOf(arguments)...}) + 1;
  Arena& arena = guard_->NodeArena();
  void* storage = arena.Allocate(sizeof(Node));
  Node* node = nullptr;
  try {
    node = new (storage) Node(std::forward<Arguments>(arguments)...);
  } catch (...) {
    // The node was never constructed or adopted, so just its block has to be given back.
    arena.ReleaseLast(storage);
    throw;
  }
  guard_->Adopt(node);
  node->height = height;
  // Checked after Adopt, so that the guard already owns the refused node when this throws. Height
  // 4000 still passes, 4001 does not.
  if (height > MaximumHeight) throw ParsingFailure();
  return node;
}

// The stacks check no bounds: an action relies on earlier reductions having pushed its operands.
Expression* GuardAutomaton::Pop() {
  Expression* top = expressions_.back();
  expressions_.pop_back();
  return top;
}

// Puts the text in the arena, so that nodes can refer to it after the lexer has reused its buffer.
// Empty text still takes one byte and so has an address of its own.
UText GuardAutomaton::CopyName(UText text) {
  const std::size_t length = text.Length();
  char* copy = static_cast<char*>(guard_->NodeArena().Allocate(length ? length : 1));
  if (length) std::memcpy(copy, text.begin, length);
  return UText(copy, length);
}

void GuardAutomaton::Reset() {
  whoseCounts_.clear();
  names_.clear();
  operators_.clear();
  expressions_.clear();
  // The guard has destroyed its nodes before it starts over: there are none here.
}

// 9223372036854775807 is the last numeral to become a plain integer; one more goes to
// LargeNumeral.
void GuardAutomaton::Numeral(NumeralValue value) {
  const UInt128 largestInteger(0x7fffffffffffffffULL);
  if (UInt128::LessOrEqual(value, largestInteger)) {
    expressions_.push_back(Build<IntegerExpression>(static_cast<std::int64_t>(value.Low())));
  } else {
    LargeNumeral(value);
  }
}

void GuardAutomaton::LargeNumeral(NumeralValue value) {
  if (UInt128::LessOrEqual(value, LargeInteger::Maximum().Magnitude())) {
    expressions_.push_back(Build<LargeIntegerExpression>(LargeInteger::FromMagnitude(value)));
  } else {
    // A numeral too large even for LargeInteger does not fail the parse; it becomes a node of its
    // own kind.
    expressions_.push_back(Build<NoIntegerExpression>());
  }
}

void GuardAutomaton::StringConstant(UText bytes) { expressions_.push_back(Build<StringExpression>(CopyName(bytes))); }

void GuardAutomaton::Name(UText text) { names_.push_back(CopyName(text)); }

// Kept until MakeBinaryOperator, which runs once the right operand has been reduced as well.
void GuardAutomaton::OperatorAction(const GuardOperatorAction& action) {
  operators_.push_back({action.operatorIndex, action.swap, action.negate});
}

void GuardAutomaton::ItAction() { expressions_.push_back(Build<ItExpression>()); }

// Moves the new condition below the reference's index, which must stay on top for ApplyOf. With
// index i and conditions c1 and c2 the stack goes from i, c1 to c1, i, then from c1, i, c2 to c1,
// c2, i.
void GuardAutomaton::AddWhose() {
  std::swap(expressions_[expressions_.size() - 1], expressions_[expressions_.size() - 2]);
  ++whoseCounts_.back();
}

// Expects the whose conditions, the index and the direct object on the stack, in that order from
// below. A null index means none was given, a null direct object means the world. The result
// replaces the index, then the conditions are wrapped around it.
void GuardAutomaton::ApplyOf() {
  const std::uint32_t reference = whoseCounts_.back();
  whoseCounts_.pop_back();
  const std::uint32_t count = reference & ~PrimaryReference;
  UText name;
  if (!(reference & PrimaryReference)) {
    // A primary has pushed no name; popping one for it would take the name of an enclosing
    // reference.
    name = names_.back();
    names_.pop_back();
  }
  Expression* directObject = Pop();
  Expression* index = expressions_.back();
  Expression* result = nullptr;
  if (name.IsEmpty()) {
    // For a primary the index slot holds the primary expression itself, which is the whole result
    // when there is no direct object.
    result = directObject ? Build<ComputedPropertyExpression>(directObject, index, false) : index;
  } else if (!directObject) {
    result = index ? Build<PropertyExpression>(name, index, nullptr)
                   : Build<PropertyExpression>(name, nullptr, Build<WorldExpression>());
  } else if (index && (NameIs(name, "item") || NameIs(name, "items"))) {
    result = Build<ItemOfExpression>(index, directObject, NameIs(name, "items"));
  } else if (index) {
    // The direct object hangs below two parents here. The guard adopted it once, when it was
    // built, so the sharing does not affect its ownership.
    result = Build<PropertyExpression>(name, Build<ComputedPropertyExpression>(directObject, index, true), directObject);
  } else if (NameIs(name, "number")) {
    result = Build<NumberOfExpression>(directObject);
  } else {
    result = Build<PropertyExpression>(name, nullptr, directObject);
  }
  expressions_.back() = result;
  // The condition added last ends up innermost: c1, c2 and result r become whose(whose(r, c2),
  // c1).
  for (std::uint32_t i = 0; i < count; ++i) {
    Expression* source = Pop();
    expressions_.back() = Build<WhoseExpression>(source, expressions_.back());
  }
}

void GuardAutomaton::ApplyPropertyToWorld() {
  // The null stands for the direct object that ApplyOf pops.
  expressions_.push_back(nullptr);
  ApplyOf();
}

void GuardAutomaton::MakeExists() { expressions_.back() = Build<ExistsExpression>(expressions_.back()); }

void GuardAutomaton::MakeNotExists() {
  MakeExists();
  MakeNot();
}

void GuardAutomaton::MakeCast() {
  const UText name = names_.back();
  names_.pop_back();
  expressions_.back() = Build<CastExpression>(expressions_.back(), name);
}

void GuardAutomaton::MakeBinaryOperator() {
  const PendingOperator op = operators_.back();
  operators_.pop_back();
  Expression* second = Pop();
  Expression* first = expressions_.back();
  // With swap set, operands a and b build the operator over b and a; negate then wraps that node
  // in a logical not.
  if (op.swap) std::swap(first, second);
  expressions_.back() = Build<BinaryOperatorExpression>(first, second, op.index);
  if (op.negate) MakeNot();
}

void GuardAutomaton::MakeNot() { expressions_.back() = Build<LogicalNotExpression>(expressions_.back()); }

void GuardAutomaton::MakeUnaryMinus() { expressions_.back() = Build<UnaryOperatorExpression>(expressions_.back()); }

void GuardAutomaton::MakeBar() {
  Expression* right = Pop();
  expressions_.back() = Build<BarExpression>(expressions_.back(), right);
}

void GuardAutomaton::MakeMinus() {
  Expression* right = Pop();
  // The operator index is fixed here, so the pending operators stay untouched.
  expressions_.back() = Build<BinaryOperatorExpression>(expressions_.back(), right, 1);
}

void GuardAutomaton::MakeAnd() {
  Expression* right = Pop();
  expressions_.back() = Build<AndExpression>(expressions_.back(), right);
}

void GuardAutomaton::MakeOr() {
  Expression* right = Pop();
  expressions_.back() = Build<OrExpression>(expressions_.back(), right);
}

// Closes a tuple with a world node as its end, then joins the last two items: a, b becomes
// tuple(a, tuple(b, world)). Each earlier item takes one more ExtendTuple.
void GuardAutomaton::EndTuple() {
  expressions_.push_back(Build<WorldExpression>());
  ExtendTuple();
  ExtendTuple();
}

void GuardAutomaton::ExtendTuple() {
  Expression* rest = Pop();
  expressions_.back() = Build<TupleExpression>(expressions_.back(), rest);
}

void GuardAutomaton::MakeCollection() {
  Expression* right = Pop();
  expressions_.back() = Build<CollectionExpression>(expressions_.back(), right);
}

void GuardAutomaton::MakeIf() {
  // The parts were pushed as condition, then, else, so they come off in reverse.
  Expression* elsePart = Pop();
  Expression* thenPart = Pop();
  expressions_.back() = Build<IfExpression>(expressions_.back(), thenPart, elsePart);
}

// Both scopes must be open before Bind and last until it returns, since binding allocates from the
// node arena and looks types up in the registry. The root gets a null context because no enclosing
// expression gives "it" a meaning there.
void GuardAutomaton::Finish() {
  InspectorAllocatorScope allocator(&guard_->NodeArena());
  ExpressionRules::BindingRegistryScope registry;
  guard_->Root()->Bind(nullptr, *guard_);
}
