// The recognisers particular to the relevance language: keyword phrases and names (runs of
// words), operators by longest match, string constants with %hh escapes, and the lexeme
// chosen for "/" that is either a block comment or the divide operator.
#pragma once

#include <array>
#include <string>

#include "relevance/datetime/lexemes.h"
#include "relevance/engine/guard_lexeme_acceptor.h"

// Character classes of the language beyond the shared ones.
const CharacterSet& GuardWordCharacterSet();      // letters, digits, "_", "'"
const CharacterSet& GuardOperatorCharacterSet();  // ! & ( ) * + , - / ; < = > |

// Words alternating with whitespace; words are lowered, articles dropped, keyword phrases
// matched longest first, and the words between keywords delivered as names. A word of 64
// bytes or more is too long; the words not yet delivered must fit in 512 bytes with a blank
// after each.
class GuardPhraseLexeme : public Lexeme {
 public:
  static constexpr std::size_t WordBufferSize = 64;
  static constexpr std::size_t PhraseBufferSize = 512;

  explicit GuardPhraseLexeme(GuardLexemeAcceptor* acceptor);
  void Reset(std::uint32_t) override {
    used_ = 0;
    pendingName_ = 0;
    inWord_ = false;
    hasSaved_ = false;
    RestartMatch();
  }
  void Accept(LexemePosition position, UText& input) override;
  void Deliver(LexemePosition position) override;

 private:
  const char* TakeWords(const char* at, const char* end);
  const char* TakeWordBytes(const char* at, const char* end);
  void EndWord();
  void MatchUnfedWords();
  void FeedWord(std::uint32_t begin, std::uint32_t end, std::uint8_t number);
  void DeliverSavedMatch();
  void Complete();
  void RestartMatch() {
    node_ = 0;
    column_ = 0;
  }

  GuardLexemeAcceptor* acceptor_;
  // By byte: what it is to a phrase, and a word byte lowered (0 for any other byte).
  const std::array<std::uint8_t, 256>& byteClass_;
  const std::array<std::uint8_t, 256>& loweredWordByte_;
  // The words not yet delivered, each with its blank, then the word being read, lowered in
  // place: room for a word of the longest length kept and for its number's eight-byte read.
  std::array<char, PhraseBufferSize + WordBufferSize> phrase_{};
  std::uint32_t used_ = 0;         // bytes of words in the phrase buffer, each with its blank
  std::uint32_t pendingName_ = 0;  // bytes at the front that belong to no keyword
  bool inWord_ = false;            // a word goes on where the last piece ended
  std::uint32_t wordLength_ = 0;   // its bytes so far, counted up to WordBufferSize
  // The phrase tree node the words after the name have led to, and their bytes.
  std::uint8_t node_ = 0;
  std::uint32_t column_ = 0;
  // The longest keyword phrase completed so far.
  std::uint8_t savedNode_ = 0;
  std::uint32_t savedColumn_ = 0;
  bool hasSaved_ = false;
};

// Longest match over the operator tokens.
class GuardOperatorLexeme : public Lexeme {
 public:
  explicit GuardOperatorLexeme(GuardLexemeAcceptor* acceptor) : acceptor_(acceptor) {}
  void Reset(std::uint32_t) override { taken_ = 0; }
  void Accept(LexemePosition position, UText& input) override;
  void Deliver(LexemePosition position) override;

 private:
  GuardLexemeAcceptor* acceptor_;
  unsigned char first_ = 0;
  std::uint8_t taken_ = 0;  // bytes of the token so far
};

// `text` as a string constant that reads back as `text`: quotes, percent signs and line breaks
// written as %hh escapes.
std::string GuardStringConstant(const std::string& text);

class GuardStringLexeme : public Lexeme {
 public:
  static constexpr std::size_t BufferSize = 2048;

  explicit GuardStringLexeme(GuardLexemeAcceptor* acceptor) : acceptor_(acceptor) {}
  void Reset(std::uint32_t start) override;
  void Accept(LexemePosition position, UText& input) override;
  void Deliver(LexemePosition position) override;

 private:
  enum class State { Opening, Body, EscapeDigit1, EscapeDigit2, AfterEscape, Skip, Finished };

  void Append(UText bytes);

  GuardLexemeAcceptor* acceptor_;
  State state_ = State::Opening;
  char terminator_ = '"';
  std::array<char, BufferSize> buffer_{};
  std::size_t size_ = 0;
  bool overflow_ = false;
  std::string escapes_;
  std::uint32_t escapeStart_ = 0;
};

// "/" followed by "*" opens a block comment that the first "*/" closes; any other "/" is
// handed, with what follows, to the operator lexeme.
class GuardCommentOrOperatorLexeme : public Lexeme {
 public:
  GuardCommentOrOperatorLexeme(GuardLexemeAcceptor* acceptor, GuardOperatorLexeme* operatorLexeme)
      : acceptor_(acceptor), operator_(operatorLexeme) {}
  void Reset(std::uint32_t) override { state_ = State::Slash; }
  void Accept(LexemePosition position, UText& input) override;
  void Deliver(LexemePosition position) override;

 private:
  enum class State { Slash, AfterSlash, Comment, CommentStar, Closed, Operator };

  GuardLexemeAcceptor* acceptor_;
  GuardOperatorLexeme* operator_;
  State state_ = State::Slash;
};
