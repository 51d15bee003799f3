// The 44 rules of the relevance grammar in the order their index is built, and the lexeme
// operations: shift the lexeme's symbol, run its semantic operation, then reduce.
#include "relevance/engine/guard_parser.h"

namespace {

// Turns the lexer's tokens into calls on the automaton. Each accepted token is shifted as a
// grammar symbol, its own semantic operation runs, and the commit then lets completed rules run
// their actions on the same automaton. Precedence lives in the chain of levels below, from
// property references up to the conditional. Begin must come before a text's first token and End
// after its last.
enum Nonterminal : int {
  // These run from 22 to 43 and stand in the same rules as symbols declared elsewhere, such as
  // Primary and NameWords, so no value may equal one of those.
  PropertyReference = 22,
  OfChain,
  CastLevel,
  UnaryLevel,
  BarLevel,
  BarTerm,
  ProductLevel,
  ProductTerm,
  SumLevel,
  SumTerm,
  RelationLevel,
  AndLevel,
  AndTerm,
  OrLevel,
  OrTerm,
  TupleLast,
  TupleHead,
  TupleList,
  TupleLevel,
  CollectionLevel,
  ConditionalLevel,
  GuardStart,
};

using A = GuardAutomaton;

// A tighter operator sits at a lower level and so reduces first: in "1 + 2 * 3" the product
// becomes a ProductTerm before the sum is made. Left-recursive levels group from the left, so "8 -
// 3 - 2" is (8 - 3) - 2. A relation takes a SumTerm on both sides and cannot be chained without
// parentheses.
const Grammar<A>& RelevanceGrammar() {
  // OfChain and TupleList recurse on the right. In "1, 2, 3" EndTuple runs first for 2 and 3, then
  // ExtendTuple adds 1 in front.
  static const Grammar<A> grammar(
      GuardStart,
      {
          {Primary, {OpenParenthesis, ConditionalLevel, CloseParenthesis}},
          {PropertyReference, {NameWords, Primary}, Action<&A::ReferenceWithIndex>},
          {PropertyReference, {NameWords, OpenParenthesis, ConditionalLevel, CloseParenthesis}, Action<&A::ReferenceWithIndex>},
          {PropertyReference, {Primary}, Action<&A::ReferenceToPrimary>},
          {PropertyReference, {NameWords}, Action<&A::ReferenceWithoutIndex>},
          {PropertyReference, {PropertyReference, WhoseWord, Primary}, Action<&A::AddWhose>},
          {OfChain, {PropertyReference, OfWord, OfChain}, Action<&A::ApplyOf>},
          {OfChain, {PropertyReference}, Action<&A::ApplyToWorld>},
          {CastLevel, {OfChain}},
          {CastLevel, {CastLevel, AsWord, NameWords}, Action<&A::MakeCast>},
          {UnaryLevel, {CastLevel}},
          {UnaryLevel, {ExistsWord, UnaryLevel}, Action<&A::MakeExists>},
          {UnaryLevel, {NotExistsWords, UnaryLevel}, Action<&A::MakeNotExists>},
          {UnaryLevel, {NotWord, UnaryLevel}, Action<&A::MakeNot>},
          {UnaryLevel, {MinusSign, UnaryLevel}, Action<&A::MakeUnaryMinus>},
          {BarLevel, {UnaryLevel}},
          {BarLevel, {BarLevel, BarSign, UnaryLevel}, Action<&A::MakeBar>},
          {BarTerm, {BarLevel}},
          {ProductLevel, {BarTerm}},
          {ProductLevel, {ProductLevel, ProductOperator, UnaryLevel}, Action<&A::MakeBinaryOperator>},
          {ProductTerm, {ProductLevel}},
          {SumLevel, {ProductTerm}},
          {SumLevel, {SumLevel, PlusSign, ProductTerm}, Action<&A::MakeBinaryOperator>},
          {SumLevel, {SumLevel, MinusSign, ProductTerm}, Action<&A::MakeMinus>},
          {SumTerm, {SumLevel}},
          {RelationLevel, {SumTerm, RelationOperator, SumTerm}, Action<&A::MakeBinaryOperator>},
          {RelationLevel, {SumTerm}},
          {AndLevel, {RelationLevel}},
          {AndLevel, {AndLevel, AndWord, RelationLevel}, Action<&A::MakeAnd>},
          {AndTerm, {AndLevel}},
          {OrLevel, {AndTerm}},
          {OrLevel, {OrLevel, OrWord, AndTerm}, Action<&A::MakeOr>},
          {OrTerm, {OrLevel}},
          {TupleHead, {OrTerm, CommaSign}},
          {TupleLast, {OrTerm}},
          {TupleList, {TupleHead, TupleLast}, Action<&A::EndTuple>},
          {TupleList, {TupleHead, TupleList}, Action<&A::ExtendTuple>},
          {TupleLevel, {TupleLast}},
          {TupleLevel, {TupleList}},
          {CollectionLevel, {TupleLevel}},
          {CollectionLevel, {CollectionLevel, SemicolonSign, TupleLevel}, Action<&A::MakeCollection>},
          {ConditionalLevel, {CollectionLevel}},
          {ConditionalLevel,
           {IfWord, ConditionalLevel, ThenWord, ConditionalLevel, ElseWord, ConditionalLevel},
           Action<&A::MakeIf>},
          {GuardStart, {ConditionalLevel}, Action<&A::Finish>},
      });
  return grammar;
}

// Built by a start-up initialiser too, so that first use on several threads finds it made.
[[maybe_unused]] const Grammar<A>& startupGrammar = RelevanceGrammar();

}  // namespace

GuardParser::GuardParser(GuardAutomaton* automaton) : automaton_(automaton), parser_(RelevanceGrammar(), *automaton) {}

// A parse ended by an exception leaves its count behind, so it is cleared here.
void GuardParser::Begin() {
  parentheses_ = 0;
  parser_.Begin();
}

void GuardParser::End(std::uint32_t) { parser_.Finish(); }

void GuardParser::ShiftAction(const GuardParsingAction* action) {
  // The count rises before the test: parenthesis 4000 passes, and 4001 throws before anything is
  // shifted.
  if (action->symbol == OpenParenthesis && ++parentheses_ > MaximumParentheses) throw ParsingFailure();
  // A stray ")" at zero must not wrap the unsigned count; it still goes on to the parser.
  if (action->symbol == CloseParenthesis && parentheses_) --parentheses_;
  parser_.Shift(action->symbol);
  // Must precede Commit, whose reductions may use what this operation leaves in the automaton.
  action->Apply(*automaton_);
  parser_.Commit();
}

void GuardParser::AcceptPhrase(const GuardParsingAction* action) { ShiftAction(action); }

void GuardParser::AcceptOperator(LexemePosition, const GuardParsingAction* action) { ShiftAction(action); }

void GuardParser::AcceptName(UText name) {
  parser_.Shift(NameWords);
  automaton_->Name(name);
  parser_.Commit();
}

void GuardParser::AcceptNumeral(LexemePosition, NumeralValue value) {
  parser_.Shift(Primary);
  automaton_->Numeral(value);
  parser_.Commit();
}

// Constants shift as Primary, the symbol a parenthesised expression also reduces to, so they need
// no rules of their own. The bytes may point straight into the piece being lexed.
void GuardParser::AcceptString(LexemePosition, UText bytes) {
  parser_.Shift(Primary);
  automaton_->StringConstant(bytes);
  parser_.Commit();
}
