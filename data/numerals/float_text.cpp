#include "data/numerals/float_text.h"

#include <algorithm>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "data/numerals/numerals.h"

namespace {

// |x| minus the next double toward zero, never below the smallest normal double.
double Gap(double x) {
  double magnitude = std::fabs(x);
  double gap = magnitude - std::nextafter(magnitude, -1.0);
  return gap < DBL_MIN ? DBL_MIN : gap;
}

// 10^place as the double nearest to it.
double PowerOfTen(std::int32_t place) {
  char text[16] = "1e";
  auto written = std::to_chars(text + 2, text + sizeof text, place);
  double value = 0;
  auto parsed = std::from_chars(text, written.ptr, value);
  if (parsed.ec == std::errc::result_out_of_range) return place > 0 ? HUGE_VAL : 0.0;
  return value;
}

// floor(log10 x) for x > 0, exactly: the logarithm in double arithmetic rounds up just below a
// power of ten (999999999999999 would give 15), so the powers next to it decide.
std::int32_t DecimalExponent(double x) {
  std::int32_t exponent = static_cast<std::int32_t>(std::floor(std::log10(x)));
  if (PowerOfTen(exponent) > x) {
    --exponent;
  } else if (PowerOfTen(exponent + 1) <= x) {
    ++exponent;
  }
  return exponent;
}

void Put(FloatText24& out, UText text) {
  if (text.Length() > FloatText24::Capacity - out.Length()) throw DataOverflow();
  out.Append(text);
}
void Put(FloatText24& out, char c) { Put(out, UText(&c, 1)); }

// Rounds v >= 0 to an integer, halves going down (the rule the formatter has always used).
double RoundHalfDown(double v) {
  double down = std::floor(v);
  return v - down > 0.5 ? down + 1 : down;
}

}  // namespace

std::int32_t SignificantPlace(double x, double eps) {
  double place = std::floor(std::log10(std::fmax(eps, Gap(x)) / 0.95));
  if (std::isnan(place)) return -1;
  return static_cast<std::int32_t>(place);
}

FloatText24 FormatSpecialFloat(double x) {
  if (std::isinf(x)) return FloatText24(x > 0 ? UText("+infinity") : UText("-infinity"));
  return FloatText24(UText("NaN"));
}

FloatText24 FormatDoubleInStandardNotation(double x, double eps) {
  if (!std::isfinite(x)) return FormatSpecialFloat(x);
  if (x == 0) return FloatText24(UText("0.0"));
  FloatText24 out;
  if (x < 0) {
    Put(out, '-');
    x = -x;
  }
  std::int32_t c = SignificantPlace(x, eps);
  if (0.5 * PowerOfTen(c) >= x) {
    Put(out, '0');
    if (c < 0) {
      Put(out, '.');
      for (std::int32_t i = 0; i < std::min(-c, 15); ++i) Put(out, '0');
    }
    return out;
  }
  if (x >= 1e15) throw TooLargeForStandardNotation();
  const std::int32_t f = DecimalExponent(x);
  std::int32_t b = f > 0 ? std::max(c, f - 14) : std::max(c, -14);
  double integral = 0;
  double fraction = std::modf(x, &integral);
  std::uint64_t whole = static_cast<std::uint64_t>(integral);
  if (b >= 0 || fraction == 0) {
    // No decimal is significant: the nearest integer, not the next one up.
    if (fraction > 0.5) ++whole;
    Put(out, FormatDecimal64(whole, 1));
    Put(out, ".0");
    return out;
  }
  std::uint32_t n = static_cast<std::uint32_t>(-b);
  double limit = PowerOfTen(-b);
  double digits = RoundHalfDown(fraction * limit);
  if (digits >= limit) {
    ++whole;
    digits = 0;
  }
  Put(out, FormatDecimal64(whole, 1));
  Put(out, '.');
  Put(out, FormatDecimal64(static_cast<std::uint64_t>(digits), n));
  return out;
}

FloatText24 FormatDoubleWithPrecision(double x, double eps) {
  if (!std::isfinite(x)) return FormatSpecialFloat(x);
  if (x == 0) return FloatText24(UText("0.0"));
  double magnitude = std::fabs(x);
  std::int32_t exponent = std::max(SignificantPlace(magnitude, eps), DecimalExponent(magnitude));
  double scale = PowerOfTen(exponent);
  FloatText24 out = FormatDoubleInStandardNotation(x / scale, eps / scale);
  // A mantissa just below 10 may round up to 10 ("9.999999999999999" to 15 digits): beside an
  // exponent it is then written one place up, as 1.0…
  const UText digits = out.Text();
  const char* point = static_cast<const char*>(std::memchr(digits.begin, '.', digits.Length()));
  if (exponent != 0 && point && point - digits.begin - (*digits.begin == '-' ? 1 : 0) > 1) {
    ++exponent;
    scale = PowerOfTen(exponent);
    out = FormatDoubleInStandardNotation(x / scale, eps / scale);
  }
  if (exponent != 0) {
    Put(out, 'e');
    Put(out, exponent > 0 ? '+' : '-');
    Put(out, FormatDecimal32(static_cast<std::uint32_t>(exponent > 0 ? exponent : -exponent), 1));
  }
  return out;
}

FloatText24 FormatDouble(double x, double eps) {
  if (!std::isfinite(x)) return FormatSpecialFloat(x);
  if (std::fabs(x) < 1e15 && SignificantPlace(x, eps) >= -22) return FormatDoubleInStandardNotation(x, eps);
  return FormatDoubleWithPrecision(x, eps);
}

FloatText24 FormatFloatingPointValue(double x) {
  FloatText24 text = FormatDouble(x, 1e-15);
  UText all = text.Text();
  const char* point = static_cast<const char*>(std::memchr(all.begin, '.', all.Length()));
  if (!point) return text;
  const char* exponent = static_cast<const char*>(std::memchr(point, 'e', all.end - point));
  const char* fractionEnd = exponent ? exponent : all.end;
  const char* keep = fractionEnd;
  while (keep > point + 1 && keep[-1] == '0') --keep;
  if (keep == point + 1) keep = point;
  FloatText24 out;
  out.Append(UText(all.begin, keep));
  out.Append(UText(fractionEnd, all.end));
  return out;
}

namespace {

bool IsSpace(char c) { return c == ' '; }

UText TrimSpaces(UText text) {
  while (text.begin < text.end && IsSpace(*text.begin)) ++text.begin;
  while (text.begin < text.end && IsSpace(text.end[-1])) --text.end;
  return text;
}

bool EqualsIgnoringCase(UText text, const char* word) { return UTextEqualsIgnoringCase(text, UText(word)); }

double ParseInfinity(UText text) {
  text = TrimSpaces(text);
  if (EqualsIgnoringCase(text, "inf") || EqualsIgnoringCase(text, "infinity")) return HUGE_VAL;
  throw NotAFloatingPoint();
}

// The digit characters of a run that may hold spaces; anything else is not a floating point.
struct DigitRun {
  std::string digits;
  explicit DigitRun(UText text) {
    for (const char* p = text.begin; p < text.end; ++p) {
      if (IsSpace(*p)) continue;
      if (*p < '0' || *p > '9') throw NotAFloatingPoint();
      digits.push_back(*p);
    }
  }
};

// Reads an optional sign after leading spaces; returns the rest.
UText TakeSign(UText text, bool& negative) {
  while (text.begin < text.end && IsSpace(*text.begin)) ++text.begin;
  negative = false;
  if (text.begin < text.end && (*text.begin == '-' || *text.begin == '+')) {
    negative = *text.begin == '-';
    ++text.begin;
  }
  return text;
}

bool AllZeros(const std::string& digits) { return digits.find_first_not_of('0') == std::string::npos; }

// The decimal place of the first digit that is not zero (0 for units, -1 for tenths), before
// the exponent; digits that are all zeros give 0.
std::int64_t LeadingPlace(const std::string& integer, const std::string& fraction) {
  const std::size_t first = integer.find_first_not_of('0');
  if (first != std::string::npos) return static_cast<std::int64_t>(integer.size() - first) - 1;
  const std::size_t tenth = fraction.find_first_not_of('0');
  return tenth == std::string::npos ? 0 : -static_cast<std::int64_t>(tenth) - 1;
}

}  // namespace

ParsedFloatingPoint ParseFloatingPointText(UText text) {
  ParsedFloatingPoint result;
  for (const char* p = text.begin; p < text.end; ++p) {
    if (*p != 'n' && *p != 'N') continue;
    UText special = TrimSpaces(text);
    if (!special.IsEmpty() && *special.begin == '-') {
      result.value = -ParseInfinity(UText(special.begin + 1, special.end));
    } else if (!special.IsEmpty() && *special.begin == '+') {
      result.value = ParseInfinity(UText(special.begin + 1, special.end));
    } else if (EqualsIgnoringCase(special, "nan")) {
      result.value = std::nan("");
    } else {
      result.value = ParseInfinity(special);
    }
    result.significance = 1;
    return result;
  }

  UText mantissa = text;
  std::int64_t exponent = 0;
  for (const char* p = text.begin; p < text.end; ++p) {
    if (*p != 'e' && *p != 'E') continue;
    mantissa = UText(text.begin, p);
    bool negative = false;
    DigitRun run(TakeSign(UText(p + 1, text.end), negative));
    if (run.digits.empty()) throw NotAFloatingPoint();
    // Beyond this every value is zero or infinite anyway, whatever zeros the mantissa holds.
    const std::int64_t bound = 100000 + static_cast<std::int64_t>(p - text.begin);
    for (char d : run.digits) exponent = std::min<std::int64_t>(exponent * 10 + (d - '0'), bound);
    if (negative) exponent = -exponent;
    break;
  }

  const char* point = static_cast<const char*>(std::memchr(mantissa.begin, '.', mantissa.Length()));
  UText integerText = point ? UText(mantissa.begin, point) : mantissa;
  bool negative = false;
  DigitRun integer(TakeSign(integerText, negative));
  DigitRun fraction(point ? UText(point + 1, mantissa.end) : UText());
  if (integer.digits.empty() && fraction.digits.empty()) throw NotAFloatingPoint();

  // The digits as one correctly rounded decimal; a sign before a bare fraction counts too.
  std::string decimal = negative ? "-" : "";
  decimal += integer.digits.empty() ? "0" : integer.digits;
  decimal += '.';
  decimal += fraction.digits;
  decimal += 'e';
  decimal += std::to_string(exponent);
  double value = 0;
  auto parsed = std::from_chars(decimal.data(), decimal.data() + decimal.size(), value);
  bool zeros = AllZeros(integer.digits) && AllZeros(fraction.digits);
  if (parsed.ec == std::errc::result_out_of_range) {
    // Below the smallest subnormal or above the largest finite double: the place of the first
    // digit that is not zero tells which, whatever zeros lead the digits.
    value = zeros || LeadingPlace(integer.digits, fraction.digits) + exponent < 0 ? 0.0 : HUGE_VAL;
    if (negative) value = -value;
  }
  result.value = value;

  std::int64_t place = 0;
  if (point) {
    place = exponent - static_cast<std::int64_t>(fraction.digits.size());
  } else {
    std::size_t last = integer.digits.find_last_not_of('0');
    std::int64_t trailingZeros =
        static_cast<std::int64_t>(last == std::string::npos ? integer.digits.size() : integer.digits.size() - 1 - last);
    place = exponent + std::min<std::int64_t>(trailingZeros, static_cast<std::int64_t>(integer.digits.size()) - 1);
  }
  place = std::clamp<std::int64_t>(place, -100000, 100000);
  result.significance = std::fmax(PowerOfTen(static_cast<std::int32_t>(place)), Gap(value));

  double magnitude = std::fabs(value);
  if (std::isnan(magnitude) || magnitude > DBL_MAX) {
    result.flags = ParsedFloatingPoint::BeyondFiniteRange;
  } else if (magnitude < DBL_MIN && !zeros) {
    result.flags = ParsedFloatingPoint::BelowNormalRange;
  }
  return result;
}
