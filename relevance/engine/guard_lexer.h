// The relevance lexer: cuts relevance text, fed in pieces that may split it anywhere, into
// keyword phrases, names, operators, numerals and string constants for its acceptor, and
// reports lexical errors to it. It allocates nothing per lexeme and throws only DataOverflow.
#pragma once

#include <array>

#include "relevance/datetime/lexemes.h"
#include "relevance/engine/guard_lexeme_acceptor.h"
#include "relevance/engine/guard_lexemes.h"

class GuardLexer : public Lexer, private NumeralLexemeAcceptor, private CharacterLexemeAcceptor {
 public:
  // The acceptor must outlive the lexer.
  explicit GuardLexer(GuardLexemeAcceptor* acceptor);

  // Starts a new text.
  void Reset() { Begin(); }
  void Receive(UText piece) override;

 private:
  enum LexemeKind : std::uint8_t { Whitespace, Phrase, String, Numeral, CommentOrOperator, Operator, Character };
  static LexemeKind KindOf(unsigned char c);
  static const std::array<std::uint8_t, 256>& KindByFirstByte();

  Lexeme* SelectLexeme(unsigned char c) override;
  // Begins a token with one of the lexemes, calling it directly.
  template <typename LexemeType>
  void Start(LexemeType& lexeme, std::uint32_t offset, UText& input);
  // Deliver a whole token that ends in the piece and answer true, or leave it to its lexeme.
  bool TakeNumeral(std::uint32_t offset, UText& input);
  bool TakeOperator(unsigned char c, std::uint32_t offset, UText& input);
  bool TakeString(std::uint32_t offset, UText& input);
  // After a token delivered directly, the blanks that follow go with it; else its lexeme starts.
  template <typename LexemeType>
  void TakenOrStart(bool taken, LexemeType& lexeme, std::uint32_t offset, UText& input) {
    if (taken) {
      SkipBlanks(input);
    } else {
      Start(lexeme, offset, input);
    }
  }
  // Blanks between tokens are passed over with the token before them.
  void SkipBlanks(UText& input) const {
    const char* at = input.begin;
    while (at < input.end && kindByFirstByte_[static_cast<unsigned char>(*at)] == Whitespace) ++at;
    input.begin = at;
  }
  void AcceptNumeral(LexemePosition position, NumeralValue value) override { acceptor_->AcceptNumeral(position, value); }
  void NumeralTooLarge(LexemePosition position) override { acceptor_->ReportIntegerConstantTooLarge(position); }
  void AcceptCharacter(LexemePosition position, unsigned char c) override {
    acceptor_->ReportUnexpectedCharacter(position, c);
  }

  GuardLexemeAcceptor* acceptor_;
  GuardPhraseLexeme phrase_;
  GuardOperatorLexeme operator_;
  GuardStringLexeme string_;
  GuardCommentOrOperatorLexeme commentOrOperator_;
  NumeralLexeme numeral_;
  CharacterLexeme character_;
  // By byte, the kind of lexeme it starts, and the lexemes in the order of the kinds; none for
  // whitespace, which the lexer passes over.
  const std::array<std::uint8_t, 256>& kindByFirstByte_;
  std::array<Lexeme*, 7> byKind_;
};
