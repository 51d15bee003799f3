// The check that a registered property name can be written in an expression as one name: it
// is lower case and lexes to names only (no keyword, operator, literal or lexical error).
#pragma once

#include "relevance/engine/guard_lexeme_acceptor.h"

class PropertyNameValidator : private GuardLexemeAcceptor {
 public:
  bool Check(UText name);

 private:
  void AcceptPhrase(const GuardParsingAction*) override { acceptable_ = false; }
  void AcceptName(UText) override {}
  void ReportPhraseTooLong() override { acceptable_ = false; }
  void ReportWordTooLong() override { acceptable_ = false; }
  void AcceptOperator(LexemePosition, const GuardParsingAction*) override { acceptable_ = false; }
  void ReportInvalidOperator(LexemePosition) override { acceptable_ = false; }
  void AcceptString(LexemePosition, UText) override { acceptable_ = false; }
  void ReportStringConstantTooLong(LexemePosition) override { acceptable_ = false; }
  void ReportUnfinishedStringConstant(LexemePosition) override { acceptable_ = false; }
  void ReportStringEncodingError(LexemePosition) override { acceptable_ = false; }
  void AcceptNumeral(LexemePosition, NumeralValue) override { acceptable_ = false; }
  void ReportIntegerConstantTooLarge(LexemePosition) override { acceptable_ = false; }
  void ReportUnexpectedCharacter(LexemePosition, unsigned char) override { acceptable_ = false; }
  void ReportUnfinishedComment(LexemePosition) override { acceptable_ = false; }

  bool acceptable_ = true;
};
