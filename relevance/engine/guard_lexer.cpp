// Which lexeme a byte starts, tested in the language's fixed order once per byte value.
#include "relevance/engine/guard_lexer.h"

namespace {

enum LexemeKind : std::uint8_t { Whitespace, Phrase, String, Numeral, CommentOrOperator, Operator, Character };

LexemeKind KindOf(unsigned char c) {
  if (WhitespaceSet().Contains(c)) return Whitespace;
  if (LetterOrUnderscoreSet().Contains(c)) return Phrase;
  if (c == '"') return String;
  if (DigitSet().Contains(c)) return Numeral;
  if (c == '/') return CommentOrOperator;
  if (GuardOperatorCharacterSet().Contains(c)) return Operator;
  return Character;
}

// By byte, the kind of lexeme it starts; made once.
const std::array<std::uint8_t, 256>& KindByFirstByte() {
  static const std::array<std::uint8_t, 256> kinds = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned c = 0; c < table.size(); ++c) table[c] = KindOf(static_cast<unsigned char>(c));
    return table;
  }();
  return kinds;
}

}  // namespace

GuardLexer::GuardLexer(GuardLexemeAcceptor* acceptor)
    : Lexer(acceptor),
      acceptor_(acceptor),
      phrase_(acceptor),
      operator_(acceptor),
      string_(acceptor),
      commentOrOperator_(acceptor, &operator_),
      numeral_(this),
      character_(this),
      kindByFirstByte_(KindByFirstByte()),
      byKind_{nullptr, &phrase_, &string_, &numeral_, &commentOrOperator_, &operator_, &character_} {}

Lexeme* GuardLexer::SelectLexeme(unsigned char c) { return byKind_[kindByFirstByte_[c]]; }
