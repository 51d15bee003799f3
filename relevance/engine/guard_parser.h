// The relevance parser: receives the lexer's lexemes, recognises the grammar with the shared
// left-corner rule-table parser and calls the automaton's actions; lexical error reports
// become exceptions. The first error ends the parse.
#pragma once

#include <cstdint>

#include "relevance/datetime/rule_table_parser.h"
#include "relevance/engine/guard_automaton.h"
#include "relevance/engine/guard_lexeme_acceptor.h"

struct UnexpectedCharacter : DebuggableException {
  explicit UnexpectedCharacter(unsigned char c) : character(c) {}
  unsigned char character;
};
struct WordTooLong : DebuggableException {};
struct PhraseTooLong : DebuggableException {};
struct InvalidOperator : DebuggableException {};
struct StringConstantTooLong : DebuggableException {};
struct UnfinishedStringConstant : DebuggableException {};
// A string constant, or the percent-encoded creation text of a binary string, whose escapes do
// not decode in the content encoding.
struct StringEncodingError : DebuggableException {};
struct IntegerConstantTooLarge : DebuggableException {};
struct UnfinishedCommentError : DebuggableException {};

class GuardParser : public GuardLexemeAcceptor {
 public:
  // Parentheses nested deeper than this are refused.
  static constexpr std::uint32_t MaximumParentheses = 4000;

  explicit GuardParser(GuardAutomaton* automaton);

  void Begin() override;
  void End(std::uint32_t count) override;
  void AcceptPhrase(const GuardParsingAction* action) override;
  void AcceptName(UText name) override;
  void ReportPhraseTooLong() override { throw PhraseTooLong(); }
  void ReportWordTooLong() override { throw WordTooLong(); }
  void AcceptOperator(LexemePosition position, const GuardParsingAction* action) override;
  void ReportInvalidOperator(LexemePosition) override { throw InvalidOperator(); }
  void AcceptString(LexemePosition position, UText bytes) override;
  void ReportStringConstantTooLong(LexemePosition) override { throw StringConstantTooLong(); }
  void ReportUnfinishedStringConstant(LexemePosition) override { throw UnfinishedStringConstant(); }
  void ReportStringEncodingError(LexemePosition) override { throw StringEncodingError(); }
  void AcceptNumeral(LexemePosition position, NumeralValue value) override;
  void ReportIntegerConstantTooLarge(LexemePosition) override { throw IntegerConstantTooLarge(); }
  void ReportUnexpectedCharacter(LexemePosition, unsigned char c) override { throw UnexpectedCharacter(c); }
  void ReportUnfinishedComment(LexemePosition) override { throw UnfinishedCommentError(); }

 private:
  void ShiftAction(const GuardParsingAction* action);

  GuardAutomaton* automaton_;
  RuleTableParser<GuardAutomaton> parser_;
  std::uint32_t parentheses_ = 0;
};
