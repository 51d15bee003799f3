// Which lexeme a byte starts, tested in the language's fixed order once per byte value.
#include "relevance/engine/guard_lexer.h"

GuardLexer::GuardLexer(GuardLexemeAcceptor* acceptor)
    : Lexer(acceptor),
      acceptor_(acceptor),
      phrase_(acceptor),
      operator_(acceptor),
      string_(acceptor),
      commentOrOperator_(acceptor, &operator_),
      numeral_(this),
      whitespace_(WhitespaceSet()),
      character_(this) {
  for (unsigned c = 0; c < byFirstByte_.size(); ++c) byFirstByte_[c] = FirstLexeme(static_cast<unsigned char>(c));
}

Lexeme* GuardLexer::FirstLexeme(unsigned char c) {
  if (WhitespaceSet().Contains(c)) return &whitespace_;
  if (LetterOrUnderscoreSet().Contains(c)) return &phrase_;
  if (c == '"') return &string_;
  if (DigitSet().Contains(c)) return &numeral_;
  if (c == '/') return &commentOrOperator_;
  if (GuardOperatorCharacterSet().Contains(c)) return &operator_;
  return &character_;
}

Lexeme* GuardLexer::SelectLexeme(unsigned char c) { return byFirstByte_[c]; }
