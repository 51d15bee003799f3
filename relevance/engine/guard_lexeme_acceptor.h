// What the relevance lexer hands its lexemes and lexical errors to: the parser, or the
// registry's property-name check. Positions are byte offsets from the start of the text.
#pragma once

#include "relevance/datetime/lexemes.h"
#include "relevance/engine/phrase_tables.h"

class GuardLexemeAcceptor : public EndLexemeAcceptor {
 public:
  // Keyword phrases and names.
  virtual void AcceptPhrase(const GuardParsingAction* action) = 0;
  virtual void AcceptName(UText name) = 0;  // lower-cased words joined by single blanks
  virtual void ReportPhraseTooLong() = 0;
  virtual void ReportWordTooLong() = 0;
  // Operators.
  virtual void AcceptOperator(LexemePosition position, const GuardParsingAction* action) = 0;
  virtual void ReportInvalidOperator(LexemePosition position) = 0;
  // String constants (the decoded bytes).
  virtual void AcceptString(LexemePosition position, UText bytes) = 0;
  virtual void ReportStringConstantTooLong(LexemePosition position) = 0;
  virtual void ReportUnfinishedStringConstant(LexemePosition position) = 0;
  virtual void ReportStringEncodingError(LexemePosition position) = 0;
  // Numerals.
  virtual void AcceptNumeral(LexemePosition position, NumeralValue value) = 0;
  virtual void ReportIntegerConstantTooLarge(LexemePosition position) = 0;
  // Any other byte outside strings and comments.
  virtual void ReportUnexpectedCharacter(LexemePosition position, unsigned char c) = 0;
  virtual void ReportUnfinishedComment(LexemePosition position) = 0;
};
