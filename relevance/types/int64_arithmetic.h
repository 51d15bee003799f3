// Checked 64-bit arithmetic of the relevance language: every overflow and zero divisor raises
// NoSuchObject, division and modulo are floored. The time, interval and hertz types use them too.
#pragma once

#include <cstdint>
#include <string>

#include "platform/text_range.h"

std::int64_t Int64AddChecked(const std::int64_t& a, const std::int64_t& b);
std::int64_t Int64SubtractChecked(const std::int64_t& a, const std::int64_t& b);
std::int64_t Int64TimesChecked(const std::int64_t& a, const std::int64_t& b);
std::int64_t Int64DivideFloored(const std::int64_t& a, const std::int64_t& b);
std::int64_t Int64Modulo(const std::int64_t& a, const std::int64_t& b);
std::int64_t Int64NegateChecked(const std::int64_t& a);
std::int64_t Int64AbsoluteChecked(const std::int64_t& a);
inline bool Int64Equal(const std::int64_t& a, const std::int64_t& b) { return a == b; }
inline bool Int64Less(const std::int64_t& a, const std::int64_t& b) { return a < b; }
inline bool Int64LessOrEqual(const std::int64_t& a, const std::int64_t& b) { return a <= b; }

// The whole text as an optionally signed decimal numeral in range; NoSuchObject otherwise.
std::int64_t ParseIntegerText(UText text);
// Decimal text: "-" before negative values, at least one digit.
std::string IntegerDecimalText(std::int64_t value);
