// The left-corner rule-table parser of the time and interval texts. A grammar is a list of
// rules whose items link each rule's positions; the root table gives, for every symbol, the
// items that follow once a rule has begun with it. The first fitting item wins, so a rule
// that may go on or end goes on whenever the next token fits.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/exceptions/debuggable_exception.h"

// A text does not follow the grammar of its parser.
struct ParsingFailure : DebuggableException {};

template <typename Semantics>
struct ParseRule;

// A rule's semantic action: a plain function, so that a reduction calls it directly rather
// than through a pointer to member, which needs a test and an adjustment at every call.
// `Action<&Semantics::Method>` makes one from a member function without arguments.
template <typename Semantics>
using RuleAction = void (*)(Semantics&);

template <auto Method>
struct ActionOf;
template <typename Semantics, void (Semantics::*Method)()>
struct ActionOf<Method> {
  static void Run(Semantics& semantics) { (semantics.*Method)(); }
};
template <auto Method>
inline constexpr auto Action = &ActionOf<Method>::Run;

template <typename Semantics>
struct ParseItem {
  int symbol = 0;                          // expected next; the accept symbol on a reduce item
  const ParseItem* next = nullptr;         // next item of the same rule; null on a reduce item
  const ParseItem* alternative = nullptr;  // next item of the same state
  const ParseRule<Semantics>* rule = nullptr;
  // The symbols whose goto from this item leaves the root: bit s when an item from here along
  // the alternatives reduces or expects s.
  std::uint64_t fits = 0;
  // On an item with alternatives: by symbol, the first item from here along them that reduces
  // or expects the symbol, this item when none does.
  const ParseItem* const* select = nullptr;
  // On the reduce item of a unit rule without action, copies of its rule's climb and chain
  // tables, one load nearer.
  const ParseItem* const* climb = nullptr;
  const std::uint64_t* chainSymbols = nullptr;
};


template <typename Semantics>
struct ParseRule {
  RuleAction<Semantics> action = nullptr;
  std::uint16_t length = 0;
  int lhs = 0;
  // For a unit rule without action: by lookahead (the accept symbol + 1 for none), the item
  // its reduction leaves on top when the entry below takes no goto on its left-hand side.
  const ParseItem<Semantics>* const* climb = nullptr;
  // By lookahead, the left-hand sides that the chain of such climbs from this rule passes.
  // It stops before the first on which the entry below takes a goto; where the sides rise
  // along every chain, that is the lowest one the entry below fits.
  const std::uint64_t* chainSymbols = nullptr;
};

// A grammar built once from its rules. Rules are given as {lhs, symbols, action}; the accept
// symbol is the highest symbol number and the left-hand side of the top rules.
template <typename Semantics>
class Grammar {
 public:
  // A rule's symbols, held inline: a grammar's rules are written as tables, and building
  // them takes no allocation per rule.
  class SymbolList {
   public:
    static constexpr std::size_t Capacity = 8;
    SymbolList(std::initializer_list<int> symbols) : size_(symbols.size()) {
      if (symbols.size() > Capacity) throw ParsingFailure();
      std::copy(symbols.begin(), symbols.end(), symbols_.begin());
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    int operator[](std::size_t i) const { return symbols_[i]; }

   private:
    std::array<int, Capacity> symbols_{};
    std::size_t size_;
  };

  struct RuleText {
    int lhs;
    SymbolList symbols;
    RuleAction<Semantics> action = nullptr;
  };

  Grammar(int acceptSymbol, const std::vector<RuleText>& rules) : accept_(acceptSymbol), root_(acceptSymbol + 1) {
    // Rules and items lie in two arrays reserved whole, so that their addresses hold.
    std::size_t itemCount = 0;
    for (const RuleText& text : rules) {
      if (text.symbols.empty()) throw ParsingFailure();
      itemCount += text.symbols.size();
    }
    rules_.reserve(rules.size());
    items_.reserve(itemCount);
    // By first symbol, the first and last of the rules that go on after it, then of those
    // that complete with it, each in rule order.
    struct Run {
      ParseItem<Semantics>* first = nullptr;
      ParseItem<Semantics>* last = nullptr;
      void Append(ParseItem<Semantics>* item) {
        if (last) last->alternative = item;
        else first = item;
        last = item;
      }
    };
    std::vector<Run> continuing(accept_ + 1), completing(accept_ + 1);
    for (const RuleText& text : rules) {
      if (text.symbols[0] < 0 || text.symbols[0] > accept_) throw ParsingFailure();
      rules_.push_back(ParseRule<Semantics>{text.action, static_cast<std::uint16_t>(text.symbols.size()), text.lhs});
      const ParseRule<Semantics>* rule = &rules_.back();
      // Items after symbol 1, 2, ..., n; the last is the reduce item.
      ParseItem<Semantics>* first = nullptr;
      ParseItem<Semantics>* previous = nullptr;
      for (std::size_t k = 1; k <= text.symbols.size(); ++k) {
        ParseItem<Semantics>& item = items_.emplace_back();
        item.symbol = k < text.symbols.size() ? text.symbols[k] : accept_;
        item.rule = rule;
        if (previous) previous->next = &item;
        else first = &item;
        previous = &item;
      }
      (text.symbols.size() > 1 ? continuing : completing)[text.symbols[0]].Append(first);
    }
    // Each state lists the items that go on before the items that complete.
    for (int s = 0; s <= accept_; ++s) {
      Run& goingOn = continuing[s];
      if (goingOn.last) goingOn.last->alternative = completing[s].first;
      root_[s] = goingOn.first ? goingOn.first : completing[s].first;
    }
    rootData_ = root_.data();
    BuildSelects();
    if (accept_ < 63) BuildClimbs();
  }
  // Items point at each other and at their rules.
  Grammar(const Grammar&) = delete;
  Grammar& operator=(const Grammar&) = delete;

  int AcceptSymbol() const { return accept_; }
  const ParseItem<Semantics>* Root(int symbol) const {
    return symbol >= 0 && symbol <= accept_ ? root_[symbol] : nullptr;
  }
  // The same for a left-hand side, which is always in range.
  const ParseItem<Semantics>* RootOf(int lhs) const { return rootData_[lhs]; }
  bool IsReduce(const ParseItem<Semantics>* item) const { return item->next == nullptr; }
  // Where the climb of a unit rule without action on `lhs` lands under `lookahead`.
  const ParseItem<Semantics>* ClimbOf(int lhs, int lookahead) const {
    return climbByLhs_[static_cast<std::size_t>(lhs) * static_cast<std::size_t>(NoLookahead() + 1) +
                       static_cast<std::size_t>(lookahead)];
  }
  // The lookahead columns of a climb: every symbol, then none.
  int NoLookahead() const { return accept_ + 1; }

  // The first item from `item` along its alternatives that reduces or expects `symbol`;
  // `item` when none does.
  const ParseItem<Semantics>* Select(const ParseItem<Semantics>* item, int symbol) const {
    for (const ParseItem<Semantics>* at = item; at; at = at->alternative) {
      if (IsReduce(at) || at->symbol == symbol) return at;
    }
    return item;
  }
  // The same through the item's table.
  const ParseItem<Semantics>* SelectFrom(const ParseItem<Semantics>* item, int symbol) const {
    if (!item->select) return item;
    if (static_cast<unsigned>(symbol) <= static_cast<unsigned>(accept_)) return item->select[symbol];
    return Select(item, symbol);
  }

 private:
  int accept_;
  std::vector<const ParseItem<Semantics>*> root_;
  const ParseItem<Semantics>* const* rootData_ = nullptr;
  std::vector<ParseRule<Semantics>> rules_;
  std::vector<ParseItem<Semantics>> items_;
  std::vector<const ParseItem<Semantics>*> climbs_;
  std::vector<const ParseItem<Semantics>*> selects_;
  std::vector<std::uint64_t> chainSymbols_;
  // By left-hand side of a unit rule and lookahead, where its climb lands; empty when some
  // chain's sides do not rise.
  std::vector<const ParseItem<Semantics>*> climbByLhs_;

  void BuildSelects() {
    const std::size_t columns = static_cast<std::size_t>(accept_) + 1;
    std::vector<ParseItem<Semantics>*> branching;
    for (ParseItem<Semantics>& item : items_) {
      if (item.alternative) branching.push_back(&item);
    }
    selects_.resize(branching.size() * columns);
    for (std::size_t b = 0; b < branching.size(); ++b) {
      for (std::size_t symbol = 0; symbol < columns; ++symbol) {
        selects_[b * columns + symbol] = Select(branching[b], static_cast<int>(symbol));
      }
      branching[b]->select = selects_.data() + b * columns;
    }
  }

  static bool IsUnitWithoutAction(const ParseRule<Semantics>* rule) { return rule->length == 1 && !rule->action; }

  // Most reductions climb a unit rule without action from root to root: where it lands
  // depends only on the rule and the lookahead, so it is found once here.
  void BuildClimbs() {
    for (ParseItem<Semantics>& item : items_) {
      for (const ParseItem<Semantics>* at = &item; at; at = at->alternative) {
        if (IsReduce(at)) {
          item.fits = ~std::uint64_t{0};
          break;
        }
        item.fits |= std::uint64_t{1} << at->symbol;
      }
    }
    const std::size_t columns = static_cast<std::size_t>(NoLookahead()) + 1;
    std::vector<ParseRule<Semantics>*> units;
    // By rule, its place among the units plus one (0: not a unit).
    std::vector<std::uint32_t> unitOf(rules_.size(), 0);
    for (ParseRule<Semantics>& rule : rules_) {
      if (!IsUnitWithoutAction(&rule) || rule.lhs == accept_) continue;
      units.push_back(&rule);
      unitOf[static_cast<std::size_t>(&rule - rules_.data())] = static_cast<std::uint32_t>(units.size());
    }
    climbs_.assign(units.size() * columns, nullptr);
    for (std::size_t u = 0; u < units.size(); ++u) {
      const ParseItem<Semantics>* root = Root(units[u]->lhs);
      for (std::size_t column = 0; column < columns && root; ++column) {
        const int lookahead = static_cast<int>(column);
        climbs_[u * columns + column] = lookahead == NoLookahead() ? root : Select(root, lookahead);
      }
      units[u]->climb = climbs_.data() + u * columns;
    }
    for (ParseItem<Semantics>& item : items_) {
      if (IsReduce(&item)) item.climb = item.rule->climb;
    }
    // A climb goes on from a unit when it lands on the reduce item of a unit that climbs
    // under the same lookahead: by unit and lookahead, the unit after it, plus one (0: the
    // chain ends there). Chains whose sides do not rise at every step keep the step-by-step
    // climb.
    std::vector<std::uint32_t> following(units.size() * columns, 0);
    for (std::size_t u = 0; u < units.size(); ++u) {
      for (std::size_t column = 0; column < columns; ++column) {
        const ParseItem<Semantics>* to = climbs_[u * columns + column];
        if (!to || !IsReduce(to)) continue;
        const std::uint32_t next = unitOf[static_cast<std::size_t>(to->rule - rules_.data())];
        if (!next || !climbs_[(next - 1) * columns + column]) continue;
        if (units[next - 1]->lhs <= units[u]->lhs) return;
        following[u * columns + column] = next;
      }
    }
    // The sides a chain passes: its own and those of the chain it goes on with, which lies
    // on a higher side and so is found first.
    std::vector<std::size_t> order(units.size());
    for (std::size_t u = 0; u < units.size(); ++u) order[u] = u;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return units[a]->lhs > units[b]->lhs; });
    chainSymbols_.assign(units.size() * columns, 0);
    for (const std::size_t u : order) {
      for (std::size_t column = 0; column < columns; ++column) {
        if (!climbs_[u * columns + column]) continue;
        const std::uint32_t next = following[u * columns + column];
        chainSymbols_[u * columns + column] = (std::uint64_t{1} << units[u]->lhs) |
                                              (next ? chainSymbols_[(next - 1) * columns + column] : 0);
      }
    }
    climbByLhs_.assign(static_cast<std::size_t>(accept_ + 1) * columns, nullptr);
    for (std::size_t u = 0; u < units.size(); ++u) {
      std::copy(units[u]->climb, units[u]->climb + columns,
                climbByLhs_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(units[u]->lhs) * columns));
      units[u]->chainSymbols = chainSymbols_.data() + u * columns;
    }
    for (ParseItem<Semantics>& item : items_) {
      if (IsReduce(&item)) item.chainSymbols = item.rule->chainSymbols;
    }
  }

};

template <typename Semantics>
class RuleTableParser {
  using Item = ParseItem<Semantics>;

 public:
  RuleTableParser(const Grammar<Semantics>& grammar, Semantics& semantics)
      : grammar_(grammar), semantics_(semantics), accept_(grammar.AcceptSymbol()), noLookahead_(grammar.NoLookahead()) {}

  void Begin() {
    stack_.Clear();
    pending_ = nullptr;
    accepted_ = false;
    semantics_.Reset();
  }

  // Shifts a terminal: Shift decides where it goes, Commit pushes it (a terminal with a value
  // has its value pushed on the semantics in between) and reduces what it completes. Both are
  // inlined into the caller's step for each kind of lexeme: a call and its saved registers
  // cost more than the work of most tokens.
  [[gnu::always_inline]] void Shift(int terminal) {
    if (stack_.Empty()) {
      StartRule(terminal);
      return;
    }
    // The top is kept in a register and only stored: reading it back from the stack would
    // wait for the store at every step.
    const Item* top = Select(terminal);
    for (;;) {
      if (!grammar_.IsReduce(top)) {
        if (accepted_) throw ParsingFailure();
        if (top->symbol == terminal) {
          pending_ = top->next;
        } else {
          StartRule(terminal);
        }
        return;
      }
      if (const Item* to = ClimbTarget(top, terminal)) {
        top = stack_.Top() = to;
        continue;
      }
      Reduce(top);
      if (stack_.Empty()) {
        StartRule(terminal);
        return;
      }
      top = Select(terminal);
    }
  }

  [[gnu::always_inline]] void Commit() {
    const Item* top = pending_;
    stack_.Push(top);
    pending_ = nullptr;
    while (grammar_.IsReduce(top)) {
      if (const Item* to = ClimbTarget(top, noLookahead_)) {
        top = stack_.Top() = to;
        continue;
      }
      Reduce(top);
      if (stack_.Empty()) return;
      top = stack_.Top();
    }
  }

  void ShiftTerminal(int terminal) {
    Shift(terminal);
    Commit();
  }

  void Finish() {
    if (accepted_) return;
    if (!stack_.Empty()) Select(accept_);
    while (!accepted_) {
      if (stack_.Empty() || !grammar_.IsReduce(stack_.Top())) throw ParsingFailure();
      if (Climb(accept_)) continue;
      Reduce(stack_.Top());
      if (!stack_.Empty()) Select(accept_);
    }
  }

  bool Accepted() const { return accepted_; }

 private:
  void StartRule(int terminal) {
    if (accepted_) throw ParsingFailure();
    pending_ = grammar_.Root(terminal);
    if (!pending_) throw ParsingFailure();
  }

  // Reduces the unit rules without action on top while the entry below takes none of their
  // gotos, each in one step with the result of Reduce and Select; false when there was none.
  // The top is a reduce item.
  bool Climb(int lookahead) {
    const Item* to = ClimbTarget(stack_.Top(), lookahead);
    if (!to) return false;
    stack_.Top() = to;
    return true;
  }

  // Where those climbs from `top`, the reduce item on top, end; null when they take no step.
  const Item* ClimbTarget(const Item* top, int lookahead) const {
    if (!top->climb || static_cast<unsigned>(lookahead) > static_cast<unsigned>(noLookahead_)) return nullptr;
    const std::uint64_t below = stack_.Size() > 1 ? stack_.Below()->fits : 0;
    if (top->chainSymbols) {
      const std::uint64_t symbols = top->chainSymbols[lookahead];
      const std::uint64_t stops = symbols & below;
      // The steps taken: those whose side lies below the first side the entry below fits.
      const std::uint64_t taken = stops ? symbols & ((stops & (~stops + 1)) - 1) : symbols;
      return taken ? grammar_.ClimbOf(63 - std::countl_zero(taken), lookahead) : nullptr;
    }
    const Item* at = nullptr;
    for (const Item* from = top; grammar_.IsReduce(from); from = at) {
      const ParseRule<Semantics>* rule = from->rule;
      if (!rule->climb || ((below >> rule->lhs) & 1) || !rule->climb[lookahead]) break;
      at = rule->climb[lookahead];
    }
    return at;
  }

  // From the top entry's current item, the first item that reduces or expects `symbol`; the
  // stack is not empty.
  const Item* Select(int symbol) {
    const Item*& top = stack_.Top();
    return top = grammar_.SelectFrom(top, symbol);
  }

  // Reduces the rule of `reduced`, the item on top. Inlined into each loop, which keeps the
  // stack's pointers in registers around the action's call.
  [[gnu::always_inline]] void Reduce(const Item* reduced) {
    const ParseRule<Semantics>* rule = reduced->rule;
    stack_.Pop(rule->length);
    if (rule->action) rule->action(semantics_);
    const int lhs = rule->lhs;
    if (lhs == accept_) {
      if (!stack_.Empty()) throw ParsingFailure();
      accepted_ = true;
      return;
    }
    const Item* next = nullptr;
    if (!stack_.Empty()) {
      // The goto: an item below that expects the side goes on with it; one that reduces, or
      // none fitting, starts the side's own rules.
      const Item*& top = stack_.Top();
      top = grammar_.SelectFrom(top, lhs);
      if (!grammar_.IsReduce(top) && top->symbol == lhs) next = top->next;
    }
    if (!next) next = grammar_.RootOf(lhs);
    if (!next) throw ParsingFailure();
    // The rule's entries were just popped, so there is room without a check.
    stack_.PushAfterPop(next);
  }

  // Item pointers: 100 inside the parser, then the heap; `data_` points at whichever holds
  // them and `end_` just past the top.
  class Stack {
   public:
    Stack() = default;
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;
    bool Empty() const { return end_ == data_; }
    std::size_t Size() const { return static_cast<std::size_t>(end_ - data_); }
    const Item* Below() const { return end_[-2]; }
    const Item*& Top() { return end_[-1]; }
    void Push(const Item* item) {
      if (end_ == limit_) Grow();
      *end_++ = item;
    }
    void PushAfterPop(const Item* item) { *end_++ = item; }
    void Pop(std::size_t n) {
      if (n > Size()) throw ParsingFailure();
      end_ -= n;
    }
    void Clear() { end_ = data_; }

   private:
    [[gnu::noinline]] void Grow() {
      const std::size_t size = Size();
      const bool inlined = data_ == inline_.data();
      heap_.resize(size * 2);
      if (inlined) std::copy(inline_.begin(), inline_.end(), heap_.begin());
      data_ = heap_.data();
      end_ = data_ + size;
      limit_ = data_ + heap_.size();
    }

    static constexpr std::size_t Inline = 100;
    std::array<const Item*, Inline> inline_{};
    std::vector<const Item*> heap_;
    const Item** data_ = inline_.data();
    const Item** end_ = inline_.data();
    const Item** limit_ = inline_.data() + Inline;
  };

  const Grammar<Semantics>& grammar_;
  Semantics& semantics_;
  const int accept_;
  const int noLookahead_;
  const Item* pending_ = nullptr;
  bool accepted_ = false;
  Stack stack_;
};
