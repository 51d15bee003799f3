// The token recognisers of the lexer framework.
#include "relevance/datetime/lexemes.h"

namespace {

// Recognises single tokens in text that arrives in pieces. Accept takes bytes by advancing
// input.begin and keeps its progress in members, so a token may span calls; position.end is the
// offset of the piece's first byte. Words and numerals are handed over when a foreign byte
// follows, which stays unread for the next token, while running out of input reports nothing and
// leaves the rest to a later Accept or to Deliver. StagedLexeme chains other recognisers into one
// token.
std::uint32_t OffsetAfter(LexemePosition position, const char* from, const char* to) {
  return position.end + static_cast<std::uint32_t>(to - from);
}

// (maximum - 9) / 10: a value up to this takes any further digit without overflow.
constexpr UInt128 TakesAnyDigit(0x1999999999999999, 0x9999999999999998);

}  // namespace

// Once the byte is taken, a further call consumes nothing, which is how a caller with input left
// can tell that the token is over.
void CharacterLexeme::Accept(LexemePosition position, UText& input) {
  if (taken_ || input.IsEmpty()) return;
  taken_ = true;
  const auto c = static_cast<unsigned char>(*input.begin++);
  acceptor_->AcceptCharacter({position.end, position.end + 1}, c);
}

void IgnoredTextLexeme::Accept(LexemePosition, UText& input) {
  while (input.begin < input.end && set_.Contains(*input.begin)) ++input.begin;
}

// A word that touches the end of the piece may go on in the next one, so it is only buffered: "da"
// then "ys " gives "days" on the second call. If the next piece starts with a foreign byte,
// nothing is added and the buffered word is delivered.
void WordLexeme::Accept(LexemePosition position, UText& input) {
  const char* const from = input.begin;
  const char* stop = from;
  while (stop < input.end && set_.Contains(*stop)) ++stop;
  const bool ends = stop < input.end;
  if (!filter_ && write_ == buffer_.begin && ends) {
    // The whole word lies in this piece: hand it over from the piece itself.
    input.begin = stop;
    acceptor_->AcceptWord({position.start, OffsetAfter(position, from, stop)}, UText(from, stop));
    return;
  }
  // Bytes beyond the buffer are taken but dropped; a full buffer makes the word too long.
  UText word(from, stop);
  MutableUText room(write_, buffer_.end);
  if (filter_) {
    DataFilter::Feed(*filter_, word, room);
  } else {
    UTextCopyInto(room, word);
  }
  write_ = room.begin;
  input.begin = stop;
  if (ends) Deliver({position.start, OffsetAfter(position, from, stop)});
}

// A full buffer may or may not have dropped bytes, so it counts as too long; a buffer of five
// bytes therefore holds words of up to four.
void WordLexeme::Deliver(LexemePosition position) {
  if (write_ < buffer_.end) {
    acceptor_->AcceptWord(position, UText(buffer_.begin, write_));
  } else {
    acceptor_->WordTooLong(position);
  }
}

void NumeralLexeme::Accept(LexemePosition position, UText& input) {
  const char* const from = input.begin;
  // While the value has room for any digit within 64 bits, digits need no overflow test.
  if (!tooLarge_ && value_.High() == 0) {
    // The bound is 1844674407370955160: ten times that plus 9 still fits in 64 bits. Beyond it the
    // 128-bit loop below carries on from the stored value.
    constexpr std::uint64_t takesAnyDigit = (~std::uint64_t{0} - 9) / 10;
    std::uint64_t value = value_.Low();
    const char* at = input.begin;
    for (; at < input.end && value <= takesAnyDigit; ++at) {
      // Bytes below '0' wrap to huge unsigned values, so one comparison rejects both sides of the
      // digit range.
      const unsigned digit = static_cast<unsigned char>(*at) - unsigned{'0'};
      if (digit > 9) break;
      value = value * 10 + digit;
    }
    value_ = UInt128(value);
    input.begin = at;
  }
  while (input.begin < input.end && static_cast<unsigned char>(*input.begin) - unsigned{'0'} <= 9) {
    const UInt128 digit(static_cast<std::uint64_t>(static_cast<unsigned char>(*input.begin) - '0'));
    if (!tooLarge_) {
      // The first test spares the costly division for nearly all values; the second is exact for
      // this digit. The largest 128-bit value ends in 5, so a value equal to its leading digits
      // still takes a 5 but not a 6.
      if (UInt128::Greater(value_, TakesAnyDigit) &&
          UInt128::Greater(value_, UInt128::Divide(UInt128::Subtract(UInt128::Maximum(), digit), 10))) {
        // Later digits are still consumed, so the whole run stays one token and is reported once.
        tooLarge_ = true;
      } else {
        value_ = UInt128::Add(UInt128::Multiply(value_, 10), digit);
      }
    }
    ++input.begin;
  }
  if (input.begin < input.end) Deliver({position.start, OffsetAfter(position, from, input.begin)});
}

void NumeralLexeme::Deliver(LexemePosition position) {
  if (tooLarge_) {
    acceptor_->NumeralTooLarge(position);
  } else {
    acceptor_->AcceptNumeral(position, value_);
  }
}

// Each fraction digit is weighted by a repeatedly divided double, so the sum can carry small
// rounding errors.
void FloatingPointNumeralLexeme::Accept(LexemePosition, UText& input) {
  while (input.begin < input.end) {
    const char c = *input.begin;
    if (DigitSet().Contains(c)) {
      const double digit = c - '0';
      if (fraction_) {
        scale_ /= 10;
        value_ += digit * scale_;
      } else {
        value_ = value_ * 10 + digit;
      }
    } else if (c == '.' && !fraction_) {
      fraction_ = true;
      scale_ = 1;
    } else {
      acceptor_->AcceptNumber(value_);
      return;
    }
    ++input.begin;
  }
}

void StagedLexeme::Accept(LexemePosition position, UText& input) {
  const char* const from = input.begin;
  while (input.begin < input.end) {
    const std::uint32_t offset = OffsetAfter(position, from, input.begin);
    if (!stage_) {
      // The byte is only looked at here, and the chosen stage must be able to take it, or the loop
      // could keep choosing without advancing.
      stage_ = NextStage({position.start, offset}, static_cast<unsigned char>(*input.begin));
      if (!stage_) {
        Complete({position.start, offset});
        return;
      }
      stageStart_ = offset;
      stage_->Reset(offset);
    }
    stage_->Accept({stageStart_, offset}, input);
    // With the input used up, the stage may be unfinished, so it stays current for the next piece.
    // Input left over means that it has ended and the next stage can be chosen.
    if (input.begin == input.end) return;
    stage_ = nullptr;
  }
}

void StagedLexeme::Deliver(LexemePosition position) {
  if (stage_) {
    Lexeme* stage = stage_;
    // Cleared before the call, so that no stage stays current even if its delivery throws.
    stage_ = nullptr;
    stage->Deliver({stageStart_, position.end});
  }
  Complete(position);
}
