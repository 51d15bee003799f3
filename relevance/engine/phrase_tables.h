// The fixed vocabulary of the relevance language: the grammar's terminal symbols, the static
// parsing actions that keyword phrases and operator tokens carry, the sorted phrase, article
// and operator token tables the lexer matches against, and the twelve binary operators.
#pragma once

#include <array>
#include <cstdint>

#include "platform/text_range.h"

// Terminal symbols delivered by the lexer; the parser numbers its own symbols from 22 up.
enum GuardSymbol : int {
  OpenParenthesis = 0,
  CloseParenthesis = 1,
  NotWord = 2,
  BarSign = 3,
  ProductOperator = 4,
  PlusSign = 5,
  RelationOperator = 6,
  AndWord = 7,
  OrWord = 8,
  CommaSign = 9,
  SemicolonSign = 10,
  MinusSign = 11,
  NameWords = 12,
  OfWord = 13,
  WhoseWord = 14,
  AsWord = 15,
  ExistsWord = 16,
  NotExistsWords = 17,
  IfWord = 18,
  ThenWord = 19,
  ElseWord = 20,
  Primary = 21,
};

class GuardOperatorAction;

// What the parse actions of the phrases and operators call; the automaton implements it.
class GuardParsingSemantics {
 public:
  virtual ~GuardParsingSemantics() = default;
  virtual void OperatorAction(const GuardOperatorAction& action) = 0;
  virtual void ItAction() = 0;
};

// The actions are constant objects of static storage, never deleted, so they need no
// virtual destructor.
class GuardParsingAction {
 public:
  constexpr explicit GuardParsingAction(int s) : symbol(s) {}
  virtual void Apply(GuardParsingSemantics& semantics) const { (void)semantics; }

  int symbol;
};

// A binary operator by index; swap hands the operands over in reverse order, negate negates
// the operator's result.
class GuardOperatorAction : public GuardParsingAction {
 public:
  constexpr GuardOperatorAction(int s, int index, bool swapOperands, bool negateResult)
      : GuardParsingAction(s), operatorIndex(index), swap(swapOperands), negate(negateResult) {}
  void Apply(GuardParsingSemantics& semantics) const override { semantics.OperatorAction(*this); }

  int operatorIndex;
  bool swap;
  bool negate;
};

class GuardItAction : public GuardParsingAction {
 public:
  constexpr GuardItAction() : GuardParsingAction(Primary) {}
  void Apply(GuardParsingSemantics& semantics) const override { semantics.ItAction(); }
};

// A row of the phrase or operator token table; the terminating row has no text.
struct GuardTableRow {
  const char* text;
  std::uint32_t length;
  const GuardParsingAction* action;
};

// For each first byte, the offsets {first, last} of the rows that begin with it.
using GuardFirstByteRuns = std::array<std::array<std::uint8_t, 2>, 256>;

// {begin, end} of the rows, the terminating row excluded, and the rows' first-byte runs.
struct GuardTable {
  const GuardTableRow* begin;
  const GuardTableRow* end;
  const GuardFirstByteRuns* firstBytes = nullptr;
};

// 43 keyword phrases, each word followed by one blank, in byte order.
GuardTable PhraseTable();
// 16 operator tokens in byte order.
GuardTable OperatorTokenTable();
// "a", "an", "the".
bool IsArticle(UText word);

inline constexpr int BinaryOperatorCount = 12;
// Name and symbol of binary operator `index` (0 to 11), e.g. "less than or equal" and "<=".
UText OperatorNameText(int index);
UText OperatorSymbolText(int index);
// The one unary operator.
UText MinusOperatorName(int index);
UText MinusSymbolText(int index);
