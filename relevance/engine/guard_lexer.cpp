// Which lexeme a byte starts, tested in the language's fixed order once per byte value.
#include "relevance/engine/guard_lexer.h"

GuardLexer::LexemeKind GuardLexer::KindOf(unsigned char c) {
  if (WhitespaceSet().Contains(c)) return Whitespace;
  if (LetterOrUnderscoreSet().Contains(c)) return Phrase;
  if (c == '"') return String;
  if (DigitSet().Contains(c)) return Numeral;
  if (c == '/') return CommentOrOperator;
  if (GuardOperatorCharacterSet().Contains(c)) return Operator;
  return Character;
}

// Made once.
const std::array<std::uint8_t, 256>& GuardLexer::KindByFirstByte() {
  static const std::array<std::uint8_t, 256> kinds = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned c = 0; c < table.size(); ++c) table[c] = KindOf(static_cast<unsigned char>(c));
    return table;
  }();
  return kinds;
}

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

// Numerals of up to 19 digits, operators and plain string constants that end inside the
// piece are delivered here, without a lexeme; the rest, and every token that may go on in
// the next piece, start their lexeme (a numeral with the digits read so far), which is
// delivered as it would have been.
void GuardLexer::Receive(UText piece) {
  ReceiveWith(piece, [this](unsigned char c, std::uint32_t offset, UText& input) {
    switch (kindByFirstByte_[c]) {
      case Whitespace:
        ++input.begin;
        SkipBlanks(input);
        return false;
      case Phrase:
        Start(phrase_, offset, input);
        break;
      case String:
        TakenOrStart(TakeString(offset, input), string_, offset, input);
        break;
      case Numeral:
        TakenOrStart(TakeNumeral(offset, input), numeral_, offset, input);
        break;
      case CommentOrOperator:
        Start(commentOrOperator_, offset, input);
        break;
      case Operator:
        TakenOrStart(TakeOperator(c, offset, input), operator_, offset, input);
        break;
      default:
        Start(character_, offset, input);
        break;
    }
    return true;
  });
}

bool GuardLexer::TakeNumeral(std::uint32_t offset, UText& input) {
  // Nineteen digits never pass 64 bits; a longer numeral, rare, is left to its lexeme (the
  // value read here has wrapped by then and is dropped).
  constexpr std::ptrdiff_t MostDigits = 19;
  const char* const begin = input.begin;
  std::uint64_t value = 0;
  const char* at = begin;
  for (; at < input.end; ++at) {
    const unsigned digit = static_cast<unsigned char>(*at) - unsigned{'0'};
    if (digit > 9) break;
    value = value * 10 + digit;
  }
  if (at - begin > MostDigits) return false;
  if (at == input.end) {
    // The numeral may go on in the next piece.
    BeginToken(&numeral_, offset);
    numeral_.ResetWith(NumeralValue(value));
    input.begin = at;
    return true;
  }
  input.begin = at;
  acceptor_->AcceptNumeral({offset, offset + static_cast<std::uint32_t>(at - begin)}, NumeralValue(value));
  return true;
}

bool GuardLexer::TakeOperator(unsigned char c, std::uint32_t offset, UText& input) {
  const GuardOperatorStart& start = OperatorStarts[c];
  const char* at = input.begin + 1;
  if (at == input.end) return false;
  const GuardParsingAction* action = start.alone;
  if (start.paired && static_cast<unsigned char>(*at) == start.second) {
    if (++at == input.end) return false;
    action = start.paired;
  }
  const LexemePosition position{offset, offset + static_cast<std::uint32_t>(at - input.begin)};
  input.begin = at;
  if (action) {
    acceptor_->AcceptOperator(position, action);
  } else {
    acceptor_->ReportInvalidOperator(position);
  }
  return true;
}

bool GuardLexer::TakeString(std::uint32_t offset, UText& input) {
  const char* const body = input.begin + 1;
  const char* at = body;
  while (at < input.end && *at != '"' && *at != '%') ++at;
  const bool plain = at < input.end && *at == '"';
  if (!plain || static_cast<std::size_t>(at - body) > GuardStringLexeme::BufferSize) return false;
  input.begin = at + 1;
  acceptor_->AcceptString({offset, offset + static_cast<std::uint32_t>(input.begin - body + 1)}, UText(body, at));
  return true;
}
