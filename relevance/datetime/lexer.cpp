// The driving loop shared by every lexer of the system.
#include "relevance/datetime/lexer.h"

void Lexer::Begin() {
  current_ = nullptr;
  count_ = 0;
  if (endAcceptor_) endAcceptor_->Begin();
}

void Lexer::Receive(UText piece) {
  ReceiveWith(piece, [this](unsigned char c, std::uint32_t offset, UText& input) {
    Lexeme* lexeme = SelectLexeme(c);
    if (!lexeme) {
      // Without this step the receiving loop would meet the same byte again and never end.
      ++input.begin;
      return false;
    }
    BeginToken(lexeme, offset);
    lexeme->Reset(offset);
    lexeme->Accept({offset, offset}, input);
    return true;
  });
}

void Lexer::End() {
  if (current_) {
    Lexeme* lexeme = current_;
    // Cleared before delivery, so that another End cannot deliver the same token twice, even if
    // its acceptor throws.
    current_ = nullptr;
    lexeme->Deliver({tokenStart_, count_});
  }
  if (endAcceptor_) endAcceptor_->End(count_);
}
