// The duration writer, and the reader: a character-driven parser that keeps the set of
// designators allowed next, the number being read and the components completed so far.
#include "relevance/datetime/xml_duration.h"

#include <optional>

#include "platform/exceptions/exception_pl.h"

namespace {

// Writes signed microsecond counts as duration texts and reads them back. The writer peels days,
// hours, minutes and seconds off the magnitude, largest first. The reader feeds a parser one
// character at a time: a unit designator stores the number before it, every accepted designator
// narrows what may follow, and Finish adds up the components. One parser serves one text, and
// Finish comes after the last character.
constexpr std::uint64_t Day = 86400000000ull;
constexpr std::uint64_t Hour = 3600000000ull;
constexpr std::uint64_t Minute = 60000000ull;
constexpr std::uint64_t Second = 1000000ull;

[[noreturn]] void SyntaxError() { throw ExceptionPL(std::string("Could not convert XMLDuration to TimeInterval")); }
[[noreturn]] void PrecisionError() {
  throw ExceptionPL(
      std::string("Could not convert XMLDuration to TimeInterval: cannot handle more than microsecond precision."));
}
[[noreturn]] void OverflowError() {
  throw ExceptionPL(std::string("Could not convert XMLDuration to TimeInterval due to integer overflow."));
}

// Designators as bits of one small set.
enum : unsigned { Minus = 1, P = 2, D = 4, T = 8, H = 16, M = 32, Dot = 64, S = 128 };

unsigned DesignatorOf(char c) {
  switch (c) {
    case '-': return Minus;
    case 'P': return P;
    case 'D': return D;
    case 'T': return T;
    case 'H': return H;
    case 'M': return M;
    case '.': return Dot;
    case 'S': return S;
    default: return 0;
  }
}

class XMLDurationParser {
 public:
  void Feed(char c) {
    const unsigned d = DesignatorOf(c);
    if (d & allowed_) return Designator(d);
    if (digits_ && c >= '0' && c <= '9') return Digit(static_cast<unsigned>(c - '0'));
    SyntaxError();
  }

  std::int64_t Finish() const {
    // Refuses a number without its unit ("P5"), a text without a component ("P") and a fraction
    // cut off at the dot: in "PT1M1." completed_ is still true from the minutes, and only
    // fraction_ tells.
    if (pending_ || fraction_ || !completed_) SyntaxError();
    // 128 bits are needed: 4294967295 days, the largest count Digit lets through, are about 3.7e20
    // microseconds, beyond 64 bits.
    const unsigned __int128 total = static_cast<unsigned __int128>(days_.value_or(0)) * Day +
                                    static_cast<unsigned __int128>(hours_.value_or(0)) * Hour +
                                    static_cast<unsigned __int128>(minutes_.value_or(0)) * Minute +
                                    static_cast<unsigned __int128>(seconds_.value_or(0)) * Second +
                                    microseconds_.value_or(0);
    // A day count beyond the signed 64-bit microsecond range does not fit a time interval.
    const unsigned __int128 limit = static_cast<unsigned __int128>(INT64_MAX) + (negative_ ? 1 : 0);
    if (total > limit) OverflowError();
    const auto magnitude = static_cast<std::uint64_t>(total);
    // Negating as unsigned lets a magnitude of 2^63 become INT64_MIN without signed overflow.
    return negative_ ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
  }

 private:
  void Reset(bool digits) {
    digits_ = digits;
    pending_ = false;
    number_ = 0;
    fractionDigits_ = 0;
  }
  std::uint32_t Take() {
    // A unit needs at least one digit, so "PTH" fails here. Digit keeps number_ within 32 bits, so
    // the cast below loses nothing.
    if (!pending_) SyntaxError();
    return static_cast<std::uint32_t>(number_);
  }
  void Designator(unsigned d) {
    switch (d) {
      case Minus:
        negative_ = true;
        allowed_ &= ~Minus;
        return;
      case P:
        Reset(true);
        // M is not allowed before T, so "P1M" is a syntax error and is never taken for minutes.
        allowed_ = D | T;
        return;
      case D:
        days_ = Take();
        completed_ = true;
        Reset(false);
        allowed_ &= ~D;
        return;
      case T:
        if (pending_) SyntaxError();
        // Days no longer suffice once T is seen: "P1DT" must fail in Finish for want of a time
        // component.
        completed_ = false;
        Reset(true);
        allowed_ = H | M | Dot | S;
        return;
      case H:
        hours_ = Take();
        completed_ = true;
        Reset(true);
        allowed_ &= ~H;
        return;
      case M:
        minutes_ = Take();
        completed_ = true;
        Reset(true);
        // H goes too, which keeps the units in order when the hours were left out: "PT5M1H" fails.
        allowed_ &= ~(H | M);
        return;
      case Dot:
        wholeSeconds_ = Take();
        fraction_ = true;
        Reset(true);
        allowed_ &= ~(H | M | Dot);
        return;
      default: {  // S
        const std::uint32_t n = Take();
        if (fraction_) {
          // The digit count is checked before any scale is formed, so no run of fraction
          // digits can make the divisor overflow or reach zero.
          if (fractionDigits_ > 6) PrecisionError();
          std::uint32_t scale = 1;
          for (unsigned i = 0; i < fractionDigits_; ++i) scale *= 10;
          seconds_ = wholeSeconds_;
          // "PT1.05S" gives n = 5 from two digits, so scale is 100 and the result is 5 * 10000 =
          // 50000 microseconds.
          microseconds_ = n * (1000000u / scale);
        } else {
          seconds_ = n;
        }
        fraction_ = false;
        completed_ = true;
        Reset(false);
        allowed_ = 0;
        return;
      }
    }
  }
  void Digit(unsigned digit) {
    pending_ = true;
    // Fraction digits past the sixth only lead to the precision error at "S"; their value
    // need not be kept, and leading zeros keep the number small.
    if (fraction_ && fractionDigits_ >= 7) return;
    number_ = number_ * 10 + digit;
    // Checked after each digit, so number_ never exceeds 4294967295 * 10 + 9 and cannot wrap its
    // 64 bits.
    if (number_ > 4294967295ull) OverflowError();
    ++fractionDigits_;
  }

  unsigned allowed_ = Minus | P;
  bool digits_ = false;
  bool pending_ = false;
  std::uint64_t number_ = 0;
  bool completed_ = false;
  std::uint32_t wholeSeconds_ = 0;
  bool fraction_ = false;
  unsigned fractionDigits_ = 0;
  bool negative_ = false;
  std::optional<std::uint32_t> days_, hours_, minutes_, seconds_, microseconds_;
};

}  // namespace

std::string MicrosecondsToXMLDuration(std::int64_t microseconds) {
  if (microseconds == 0) return "PT0S";
  // Negated as unsigned because INT64_MIN has no positive signed counterpart.
  std::uint64_t m = microseconds < 0 ? 0 - static_cast<std::uint64_t>(microseconds) : static_cast<std::uint64_t>(microseconds);
  std::string text = microseconds < 0 ? "-P" : "P";
  if (m >= Day) {
    text += std::to_string(m / Day) + "D";
    m %= Day;
    // Whole days end without a T, which the reader would refuse with nothing after it.
    if (!m) return text;
  }
  text += "T";
  if (m >= Hour) {
    text += std::to_string(m / Hour) + "H";
    m %= Hour;
  }
  if (m >= Minute) {
    text += std::to_string(m / Minute) + "M";
    m %= Minute;
  }
  if (m) {
    text += std::to_string(m / Second);
    if (const std::uint64_t micro = m % Second) {
      const std::string digits = std::to_string(micro);
      // Zeros on the left keep the place value: 1000050 microseconds leave micro = 50 and give
      // "PT1.000050S".
      text += "." + std::string(6 - digits.size(), '0') + digits;
    }
    text += "S";
  }
  return text;
}

std::int64_t XMLDurationToMicroseconds(UText text) {
  XMLDurationParser parser;
  for (const char* p = text.begin; p != text.end; ++p) parser.Feed(*p);
  return parser.Finish();
}
