// Digits accumulate in integers: the whole part saturates, fraction digits past 10^-18 drop.
#include "relevance/datetime/decimal_numeral_lexeme.h"

#include <limits>

#include "platform/ascii.h"

// Builds one number across however many pieces it arrives in, and hands it over when a byte that
// cannot belong to it appears, leaving that byte unread.
void DecimalNumeralLexeme::Accept(LexemePosition, UText& input) {
  constexpr std::uint64_t Largest = std::numeric_limits<std::uint64_t>::max();
  while (input.begin < input.end) {
    const char c = *input.begin;
    if (DigitSet().Contains(c)) {
      const auto digit = static_cast<std::uint64_t>(c - '0');
      if (inFraction_) {
        scale_ /= 10;
        number_.fraction += digit * scale_;
      } else {
        // Testing before multiplying avoids wrap-around; once the maximum is reached, every
        // further digit keeps it there.
        number_.whole = number_.whole > (Largest - digit) / 10 ? Largest : number_.whole * 10 + digit;
      }
    } else if (c == '.' && !inFraction_) {
      inFraction_ = true;
    } else {
      acceptor_->AcceptNumber(number_);
      return;
    }
    ++input.begin;
  }
}
