// The tables themselves. Every action is a constant object with static storage, so the
// tables are complete before any static initialiser runs and never change.
#include "relevance/engine/phrase_tables.h"

#include <array>
#include <string_view>

#include "relevance/engine/registration.h"

namespace {

constexpr GuardParsingAction And{AndWord};
constexpr GuardParsingAction As{AsWord};
constexpr GuardParsingAction Else{ElseWord};
constexpr GuardParsingAction Exists{ExistsWord};
constexpr GuardParsingAction NotExists{NotExistsWords};
constexpr GuardParsingAction If{IfWord};
constexpr GuardParsingAction Not{NotWord};
constexpr GuardParsingAction Of{OfWord};
constexpr GuardParsingAction Or{OrWord};
constexpr GuardParsingAction Then{ThenWord};
constexpr GuardParsingAction Whose{WhoseWord};
constexpr GuardItAction It{};

constexpr GuardParsingAction Open{OpenParenthesis};
constexpr GuardParsingAction Close{CloseParenthesis};
constexpr GuardParsingAction Comma{CommaSign};
constexpr GuardParsingAction Minus{MinusSign};
constexpr GuardParsingAction Semicolon{SemicolonSign};
constexpr GuardParsingAction Bar{BarSign};

constexpr GuardOperatorAction Relation(int index, bool swap = false, bool negate = false) {
  return GuardOperatorAction(RelationOperator, index, swap, negate);
}

constexpr GuardOperatorAction Contains = Relation(11);
constexpr GuardOperatorAction DoesNotContain = Relation(11, false, true);
constexpr GuardOperatorAction EndsWith = Relation(10);
constexpr GuardOperatorAction DoesNotEndWith = Relation(10, false, true);
constexpr GuardOperatorAction StartsWith = Relation(9);
constexpr GuardOperatorAction DoesNotStartWith = Relation(9, false, true);
constexpr GuardOperatorAction Equal = Relation(6);
constexpr GuardOperatorAction NotEqual = Relation(6, false, true);
constexpr GuardOperatorAction ContainedBy = Relation(11, true);
constexpr GuardOperatorAction NotContainedBy = Relation(11, true, true);
constexpr GuardOperatorAction Less = Relation(7);
constexpr GuardOperatorAction NotLess = Relation(7, false, true);
constexpr GuardOperatorAction Greater = Relation(7, true);
constexpr GuardOperatorAction NotGreater = Relation(7, true, true);
constexpr GuardOperatorAction LessOrEqual = Relation(8);
constexpr GuardOperatorAction NotLessOrEqual = Relation(8, false, true);
constexpr GuardOperatorAction GreaterOrEqual = Relation(8, true);
constexpr GuardOperatorAction NotGreaterOrEqual = Relation(8, true, true);
constexpr GuardOperatorAction Mod{ProductOperator, 4, false, false};
constexpr GuardOperatorAction Times{ProductOperator, 2, false, false};
constexpr GuardOperatorAction Divide{ProductOperator, 3, false, false};
constexpr GuardOperatorAction Concatenate{ProductOperator, 5, false, false};
constexpr GuardOperatorAction Plus{PlusSign, 0, false, false};

constexpr GuardTableRow Row(std::string_view text, const GuardParsingAction* action) {
  return {text.data(), static_cast<std::uint32_t>(text.size()), action};
}

constexpr std::array<GuardTableRow, 44> Phrases{{
    Row("and ", &And),
    Row("as ", &As),
    Row("contains ", &Contains),
    Row("does not contain ", &DoesNotContain),
    Row("does not end with ", &DoesNotEndWith),
    Row("does not equal ", &NotEqual),
    Row("does not start with ", &DoesNotStartWith),
    Row("else ", &Else),
    Row("ends with ", &EndsWith),
    Row("equals ", &Equal),
    Row("exist ", &Exists),
    Row("exist no ", &NotExists),
    Row("exists ", &Exists),
    Row("exists no ", &NotExists),
    Row("if ", &If),
    Row("is ", &Equal),
    Row("is contained by ", &ContainedBy),
    Row("is equal to ", &Equal),
    Row("is greater than ", &Greater),
    Row("is greater than or equal to ", &GreaterOrEqual),
    Row("is less than ", &Less),
    Row("is less than or equal to ", &LessOrEqual),
    Row("is not ", &NotEqual),
    Row("is not contained by ", &NotContainedBy),
    Row("is not equal to ", &NotEqual),
    Row("is not greater than ", &NotGreater),
    Row("is not greater than or equal to ", &NotGreaterOrEqual),
    Row("is not less than ", &NotLess),
    Row("is not less than or equal to ", &NotLessOrEqual),
    Row("it ", &It),
    Row("mod ", &Mod),
    Row("not ", &Not),
    Row("of ", &Of),
    Row("or ", &Or),
    Row("starts with ", &StartsWith),
    Row("then ", &Then),
    Row("there do not exist ", &NotExists),
    Row("there does not exist ", &NotExists),
    Row("there exist ", &Exists),
    Row("there exist no ", &NotExists),
    Row("there exists ", &Exists),
    Row("there exists no ", &NotExists),
    Row("whose ", &Whose),
    {nullptr, 0, nullptr},
}};

constexpr std::array<GuardTableRow, 17> Operators{{
    Row("!=", &NotEqual),
    Row("&", &Concatenate),
    Row("(", &Open),
    Row(")", &Close),
    Row("*", &Times),
    Row("+", &Plus),
    Row(",", &Comma),
    Row("-", &Minus),
    Row("/", &Divide),
    Row(";", &Semicolon),
    Row("<", &Less),
    Row("<=", &LessOrEqual),
    Row("=", &Equal),
    Row(">", &Greater),
    Row(">=", &GreaterOrEqual),
    Row("|", &Bar),
    {nullptr, 0, nullptr},
}};

constexpr bool StrictlySorted(const GuardTableRow* begin, const GuardTableRow* end) {
  for (const GuardTableRow* row = begin; row + 1 < end; ++row) {
    if (!(std::string_view(row->text, row->length) < std::string_view(row[1].text, row[1].length))) return false;
  }
  return true;
}
static_assert(StrictlySorted(Phrases.data(), Phrases.data() + Phrases.size() - 1));
static_assert(StrictlySorted(Operators.data(), Operators.data() + Operators.size() - 1));

template <std::size_t N>
constexpr GuardFirstByteRuns FirstByteRuns(const std::array<GuardTableRow, N>& rows) {
  static_assert(N - 1 < 256);
  GuardFirstByteRuns runs{};
  for (std::size_t i = N - 1; i-- > 0;) {
    auto& run = runs[static_cast<unsigned char>(rows[i].text[0])];
    if (run[1] == 0) run[1] = static_cast<std::uint8_t>(i + 1);
    run[0] = static_cast<std::uint8_t>(i);
  }
  return runs;
}
constexpr GuardFirstByteRuns PhraseFirstBytes = FirstByteRuns(Phrases);
constexpr GuardFirstByteRuns OperatorFirstBytes = FirstByteRuns(Operators);

struct OperatorName {
  std::string_view symbol;
  std::string_view name;
};

constexpr std::array<OperatorName, BinaryOperatorCount> OperatorNames{{
    {"+", "plus"},
    {"-", "minus"},
    {"*", "times"},
    {"/", "divide"},
    {"%", "mod"},
    {"&", "concatenate"},
    {"=", "equal"},
    {"<", "less than"},
    {"<=", "less than or equal"},
    {"starts with", "starts with"},
    {"ends with", "ends with"},
    {"contains", "contains"},
}};

// The registration numbers name these rows.
static_assert(OperatorNames[BinaryOperator::Plus].symbol == "+" && OperatorNames[BinaryOperator::Equal].symbol == "=" &&
              OperatorNames[BinaryOperator::LessThan].symbol == "<" &&
              OperatorNames[BinaryOperator::LessThanOrEqual].symbol == "<=" &&
              OperatorNames[BinaryOperator::Contains].name == "contains");

}  // namespace

GuardTable PhraseTable() { return {Phrases.data(), Phrases.data() + Phrases.size() - 1, &PhraseFirstBytes}; }
GuardTable OperatorTokenTable() {
  return {Operators.data(), Operators.data() + Operators.size() - 1, &OperatorFirstBytes};
}

// Asked for every word of a phrase: a length test turns most words away.
bool IsArticle(UText word) {
  const std::string_view w = word.View();
  return (w.size() == 1 && w == "a") || (w.size() == 2 && w == "an") || (w.size() == 3 && w == "the");
}

UText OperatorNameText(int index) { return UText(OperatorNames[static_cast<std::size_t>(index)].name); }
UText OperatorSymbolText(int index) { return UText(OperatorNames[static_cast<std::size_t>(index)].symbol); }
UText MinusOperatorName(int) { return UText("minus", 5); }
UText MinusSymbolText(int) { return UText("-", 1); }
