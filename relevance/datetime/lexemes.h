// The reusable token recognisers of the lexer framework and the acceptor interfaces they
// deliver to: single characters, ignored runs, words (optionally through a byte map such as
// the ASCII lowering table), reserved words, decimal and floating numerals, staged lexemes.
#pragma once

#include <array>
#include <cstdint>

#include "platform/ascii.h"
#include "platform/memory/data_filter.h"
#include "platform/numbers/large_integer.h"
#include "relevance/datetime/lexer.h"

// The unsigned 128-bit value of a decimal numeral.
using NumeralValue = UInt128;

class CharacterLexemeAcceptor {
 public:
  virtual ~CharacterLexemeAcceptor() = default;
  virtual void AcceptCharacter(LexemePosition position, unsigned char c) = 0;
};

class WordLexemeAcceptor {
 public:
  virtual ~WordLexemeAcceptor() = default;
  virtual void AcceptWord(LexemePosition position, UText word) = 0;
  virtual void WordTooLong(LexemePosition position) = 0;
};

template <typename Value>
class ReservedWordAcceptor {
 public:
  virtual ~ReservedWordAcceptor() = default;
  virtual void AcceptReservedWord(LexemePosition position, Value value) = 0;
  virtual void AcceptOtherWord(LexemePosition position, UText word) = 0;
  virtual void WordTooLong(LexemePosition position) = 0;
};

class NumeralLexemeAcceptor {
 public:
  virtual ~NumeralLexemeAcceptor() = default;
  virtual void AcceptNumeral(LexemePosition position, NumeralValue value) = 0;
  virtual void NumeralTooLarge(LexemePosition position) = 0;
};

class FloatingPointNumeralLexemeAcceptor {
 public:
  virtual ~FloatingPointNumeralLexemeAcceptor() = default;
  virtual void AcceptNumber(double value) = 0;
};

// Exactly one byte, delivered at once.
class CharacterLexeme : public Lexeme {
 public:
  explicit CharacterLexeme(CharacterLexemeAcceptor* acceptor) : acceptor_(acceptor) {}
  void Reset(std::uint32_t) override { taken_ = false; }
  void Accept(LexemePosition position, UText& input) override;

 private:
  CharacterLexemeAcceptor* acceptor_;
  bool taken_ = false;
};

// A run of bytes of one set; delivers nothing.
class IgnoredTextLexeme : public Lexeme {
 public:
  explicit IgnoredTextLexeme(const CharacterSet& set) : set_(set) {}
  void Accept(LexemePosition position, UText& input) override;

 private:
  const CharacterSet& set_;
};

// A run of bytes of one set, copied (through the filter when given) into the owner's
// buffer. A word that fills the whole buffer is too long, so a buffer of n bytes takes words
// of at most n - 1 bytes.
class WordLexeme : public Lexeme {
 public:
  WordLexeme(const CharacterSet& set, MutableUText buffer, WordLexemeAcceptor* acceptor, DataFilter* filter = nullptr)
      : set_(set), buffer_(buffer), write_(buffer.begin), acceptor_(acceptor), filter_(filter) {}
  void Reset(std::uint32_t) override { write_ = buffer_.begin; }
  void Accept(LexemePosition position, UText& input) override;
  void Deliver(LexemePosition position) override;

 private:
  const CharacterSet& set_;
  MutableUText buffer_;
  char* write_;
  WordLexemeAcceptor* acceptor_;
  DataFilter* filter_;
};

template <typename Value>
struct ReservedWord {
  const char* word;  // null in the end entry
  Value value;
};

// A word looked up in a table sorted by strcmp order and ended by an entry with a null word.
// The acceptor base comes first: the word lexeme base is handed a pointer to it.
template <typename Value>
class ReservedWordLexeme : private WordLexemeAcceptor, public WordLexeme {
 public:
  ReservedWordLexeme(const CharacterSet& set, MutableUText buffer, const ReservedWord<Value>* table,
                     ReservedWordAcceptor<Value>* acceptor, DataFilter* filter = nullptr)
      : WordLexeme(set, buffer, this, filter), table_(table), acceptor_(acceptor) {
    while (table[count_].word) ++count_;
  }

 private:
  void AcceptWord(LexemePosition position, UText word) override {
    std::size_t low = 0;
    std::size_t high = count_;
    while (low < high) {
      const std::size_t middle = low + (high - low) / 2;
      const int order = CompareCStringWithUText(table_[middle].word, word);
      if (order == 0) {
        acceptor_->AcceptReservedWord(position, table_[middle].value);
        return;
      }
      if (order < 0) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    acceptor_->AcceptOtherWord(position, word);
  }
  void WordTooLong(LexemePosition position) override { acceptor_->WordTooLong(position); }

  const ReservedWord<Value>* table_;
  std::size_t count_ = 0;
  ReservedWordAcceptor<Value>* acceptor_;
};

// Decimal digits into an unsigned 128-bit value; digits past an overflow are ignored.
class NumeralLexeme : public Lexeme {
 public:
  explicit NumeralLexeme(NumeralLexemeAcceptor* acceptor) : acceptor_(acceptor) {}
  void Reset(std::uint32_t) override {
    value_ = NumeralValue();
    tooLarge_ = false;
  }
  // Resets the lexeme to go on after digits already read, whose value is `value`.
  void ResetWith(NumeralValue value) {
    value_ = value;
    tooLarge_ = false;
  }
  void Accept(LexemePosition position, UText& input) override;
  void Deliver(LexemePosition position) override;

 private:
  NumeralLexemeAcceptor* acceptor_;
  NumeralValue value_;
  bool tooLarge_ = false;
};

// Digits with at most one ".": "." alone reads as 0, "1.2.3" as 1.2 and then .3.
class FloatingPointNumeralLexeme : public Lexeme {
 public:
  explicit FloatingPointNumeralLexeme(FloatingPointNumeralLexemeAcceptor* acceptor) : acceptor_(acceptor) {}
  void Reset(std::uint32_t) override {
    value_ = 0;
    fraction_ = false;
    scale_ = 1;
  }
  void Accept(LexemePosition position, UText& input) override;
  void Deliver(LexemePosition) override { acceptor_->AcceptNumber(value_); }

 private:
  FloatingPointNumeralLexemeAcceptor* acceptor_;
  double value_ = 0;
  bool fraction_ = false;
  double scale_ = 1;
};

// A lexeme made of stages (other lexemes) chosen one after another by the byte where the
// previous stage stopped; no stage for a byte ends the staged lexeme at that byte. Complete
// runs when the staged lexeme ends, after its last stage has delivered.
class StagedLexeme : public Lexeme {
 public:
  void Reset(std::uint32_t) override { stage_ = nullptr; }
  void Accept(LexemePosition position, UText& input) override;
  void Deliver(LexemePosition position) override;

 protected:
  virtual Lexeme* NextStage(LexemePosition position, unsigned char c) = 0;
  virtual void Complete(LexemePosition position) { (void)position; }
  // Whether a stage has begun and may go on in the next piece.
  bool InStage() const { return stage_ != nullptr; }

 private:
  Lexeme* stage_ = nullptr;
  std::uint32_t stageStart_ = 0;
};
