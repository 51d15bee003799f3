// The driving loop shared by every lexer of the system.
#include "relevance/datetime/lexer.h"

void Lexer::Begin() {
  current_ = nullptr;
  count_ = 0;
  if (endAcceptor_) endAcceptor_->Begin();
}

void Lexer::Receive(UText piece) {
  const char* const pieceBegin = piece.begin;
  auto offset = [&] { return count_ + static_cast<std::uint32_t>(piece.begin - pieceBegin); };
  while (!piece.IsEmpty()) {
    if (!current_) {
      current_ = SelectLexeme(static_cast<unsigned char>(*piece.begin));
      if (!current_) {
        ++piece.begin;
        continue;
      }
      tokenStart_ = offset();
      current_->Reset(tokenStart_);
    }
    current_->Accept({tokenStart_, offset()}, piece);
    if (piece.IsEmpty()) break;  // the token may go on in the next piece
    current_ = nullptr;          // it stopped at a foreign byte and has delivered itself
  }
  count_ += static_cast<std::uint32_t>(piece.begin - pieceBegin);
}

void Lexer::End() {
  if (current_) {
    Lexeme* lexeme = current_;
    current_ = nullptr;
    lexeme->Deliver({tokenStart_, count_});
  }
  if (endAcceptor_) endAcceptor_->End(count_);
}
