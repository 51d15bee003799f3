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

template <typename LexemeType>
void GuardLexer::Start(LexemeType& lexeme, std::uint32_t offset, UText& input) {
  BeginToken(&lexeme, offset);
  lexeme.LexemeType::Reset(offset);
  lexeme.LexemeType::Accept({offset, offset}, input);
}

// The lexemes are members of known type: a token starts without the virtual calls.
void GuardLexer::Receive(UText piece) {
  ReceiveWith(piece, [this](unsigned char c, std::uint32_t offset, UText& input) {
    switch (kindByFirstByte_[c]) {
      case Whitespace:
        ++input.begin;
        return false;
      case Phrase:
        Start(phrase_, offset, input);
        break;
      case String:
        Start(string_, offset, input);
        break;
      case Numeral:
        Start(numeral_, offset, input);
        break;
      case CommentOrOperator:
        Start(commentOrOperator_, offset, input);
        break;
      case Operator:
        Start(operator_, offset, input);
        break;
      default:
        Start(character_, offset, input);
        break;
    }
    return true;
  });
}
