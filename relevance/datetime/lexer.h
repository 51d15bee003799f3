// The lexer framework: a Lexer receives text as a byte stream, in pieces that may split a
// token anywhere, and hands each byte to the Lexeme (token recogniser) that owns it. Lexemes
// deliver finished tokens to their acceptors; positions are byte offsets since Begin.
#pragma once

#include <cstdint>

#include "platform/streams/data_receiver.h"
#include "platform/text_range.h"

// {start, end} byte offsets of a token since the last Lexer::Begin, end exclusive.
struct LexemePosition {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

// A token recogniser. Accept consumes the leading bytes of `input` that belong to the token
// (advancing input.begin); when it stops before the end of the range it has met a byte that
// is not its own and has delivered its token. Deliver finishes a token at the end of the text.
class Lexeme {
 public:
  virtual ~Lexeme() = default;
  virtual void Reset(std::uint32_t start) { (void)start; }
  virtual void Accept(LexemePosition position, UText& input) = 0;
  virtual void Deliver(LexemePosition position) { (void)position; }
};

// Told when a text begins and ends (with the number of bytes received).
class EndLexemeAcceptor {
 public:
  virtual ~EndLexemeAcceptor() = default;
  virtual void Begin() {}
  virtual void End(std::uint32_t count) { (void)count; }
};

class Lexer : public DataReceiver {
 public:
  explicit Lexer(EndLexemeAcceptor* endAcceptor) : endAcceptor_(endAcceptor) {}
  Lexer(const Lexer&) = delete;
  Lexer& operator=(const Lexer&) = delete;

  void Begin() override;
  void Receive(UText piece) override;
  void End() override;

  std::uint32_t Count() const { return count_; }

 protected:
  // The lexeme that starts a token with byte `c`; null for a byte that starts none and is
  // passed over (blanks between tokens), as a lexeme that delivers nothing would take it.
  virtual Lexeme* SelectLexeme(unsigned char c) = 0;

  // The receiving loop. `start(c, offset, piece)` begins the token that byte `c` starts at
  // `offset`: it names the token's lexeme with BeginToken, resets it and runs it over the
  // piece, answering true; or, for a byte that starts none, steps past it and answers false.
  // Receive starts tokens through SelectLexeme; a lexer whose lexemes are its members may
  // start them directly.
  template <typename Start>
  void ReceiveWith(UText piece, Start&& start) {
    const char* const pieceBegin = piece.begin;
    // Nothing but this loop moves the count, so it is read once.
    const std::uint32_t count = count_;
    if (current_ && !piece.IsEmpty()) {
      current_->Accept({tokenStart_, count}, piece);
      if (!piece.IsEmpty()) current_ = nullptr;  // it stopped at a foreign byte and has delivered itself
    }
    while (!piece.IsEmpty()) {
      const std::uint32_t offset = count + static_cast<std::uint32_t>(piece.begin - pieceBegin);
      // A token that stops before the end of the piece has delivered itself; one that
      // reaches it may go on in the next piece.
      if (start(static_cast<unsigned char>(*piece.begin), offset, piece) && !piece.IsEmpty()) current_ = nullptr;
    }
    count_ = count + static_cast<std::uint32_t>(piece.begin - pieceBegin);
  }
  void BeginToken(Lexeme* lexeme, std::uint32_t offset) {
    current_ = lexeme;
    tokenStart_ = offset;
  }

 private:
  Lexeme* current_ = nullptr;
  std::uint32_t tokenStart_ = 0;
  std::uint32_t count_ = 0;
  EndLexemeAcceptor* endAcceptor_;
};
