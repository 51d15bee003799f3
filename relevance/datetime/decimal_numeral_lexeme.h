// A decimal number with at most one "." read exactly: the whole part and the fraction are
// kept as integers, so that "5.000014" is five and 14 millionths, not the nearest double.
// Its tokens have the shape of the floating numerals: "." alone is 0, "1.2.3" is 1.2 and .3.
#pragma once

#include <cstdint>

#include "relevance/datetime/lexer.h"

struct DecimalNumber {
  static constexpr std::uint64_t FractionScale = 1000000000000000000ULL;  // 10^18

  // Saturates at the largest 64-bit value.
  std::uint64_t whole = 0;
  // The fraction in units of 10^-18; digits beyond the eighteenth are dropped.
  std::uint64_t fraction = 0;
};

class DecimalNumeralLexemeAcceptor {
 public:
  virtual ~DecimalNumeralLexemeAcceptor() = default;
  virtual void AcceptNumber(const DecimalNumber& number) = 0;
};

class DecimalNumeralLexeme : public Lexeme {
 public:
  explicit DecimalNumeralLexeme(DecimalNumeralLexemeAcceptor* acceptor) : acceptor_(acceptor) {}
  void Reset(std::uint32_t) override {
    number_ = {};
    inFraction_ = false;
    scale_ = DecimalNumber::FractionScale;
  }
  void Accept(LexemePosition position, UText& input) override;
  void Deliver(LexemePosition) override { acceptor_->AcceptNumber(number_); }

 private:
  DecimalNumeralLexemeAcceptor* acceptor_;
  DecimalNumber number_;
  bool inFraction_ = false;
  std::uint64_t scale_ = DecimalNumber::FractionScale;  // the weight of the next fraction digit, times 10
};
