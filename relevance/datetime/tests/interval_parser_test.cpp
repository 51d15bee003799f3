/*
 * Checks the reading of interval texts such as "-1 day, 02:03:04.5" into signed microseconds. Most
 * tests hand a whole text to ParseTimeInterval or its optional-returning partner and compare the
 * value or the kind of failure. One writes values with FormatTimeIntervalIntoShortText and reads
 * them back, and the last drives lexer, parser and automaton by hand to feed a text in pieces.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>

#include "relevance/datetime/interval_parser.h"
#include "relevance/datetime/short_texts.h"

namespace {

// An empty answer means that the text was parsed. Exceptions of other kinds are not caught and
// fail the test that called it.
std::string Failure(const char* text) {
  try {
    ParseTimeInterval(text);
  } catch (const ParsingFailure&) {
    return "ParsingFailure";
  } catch (const StackFull&) {
    return "StackFull";
  }
  return "";
}

// The sign covers the whole interval: "-1 day, 02:03:04" is -(86400 + 7384) seconds. Minutes and
// seconds may exceed 59, so "1:99:99" is 3600 + 5940 + 99 = 9639 seconds. Parts below a
// microsecond are cut toward zero, and values beyond the 64-bit range stop at its ends instead of
// failing.
TEST(IntervalParser, Values) {
  const struct {
    const char* text;
    std::int64_t microseconds;
  } cases[] = {
      {"1 day", 86400000000},
      {"2 days", 172800000000},
      {"2 DAY", 172800000000},
      {"1 day, 02:03:04", 93784000000},
      {"1day,02:03:04", 93784000000},
      {"-1 day, 02:03:04", -93784000000},
      {"-1 day, 01:00:00", -90000000000},
      {"1 day, 01:01:01", 90061000000},
      {"02:03:04", 7384000000},
      {"-02:03:04", -7384000000},
      {"+ 3 days", 259200000000},
      {"- 02:03:04.5", -7384500000},
      {".5 day", 43200000000},
      {"1.5 days", 129600000000},
      {"1:99:99", 9639000000},
      {"00:00:01.5", 1500000},
      {"00:00:01.500", 1500000},
      {"00:00:05.000014", 5000014},
      {"0.000000001:0:0", 3},  // 3.6 microseconds, truncated
      {"00:00:00.0000009", 0},
      {"-00:00:00.0000009", 0},
      {"0:0:.", 0},
      {"106751991 days, 04:00:54.775807", INT64_MAX},
      {"-106751991 days, 04:00:54.775808", INT64_MIN},
      {"106751991 days, 04:00:54.775808", INT64_MAX},
      {"200000000 days", INT64_MAX},
      {"-200000000 days", INT64_MIN},
      {"99999999999999999999999999999999 days, 99999999999999999999:0:0", INT64_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseTimeInterval(c.text), c.microseconds) << c.text;
}

// Days and clock need a comma between them, a clock needs all three parts, and a sign may stand
// only once, at the front. Four numerals in a row still fit, so "1 2 3 4 x" fails as a bad text,
// while a fifth numeral raises StackFull.
TEST(IntervalParser, Failures) {
  const struct {
    const char* text;
    const char* failure;
  } cases[] = {
      {"1 day 02:03:04", "ParsingFailure"}, {"01:02", "ParsingFailure"},     {"12", "ParsingFailure"},
      {"1 days,", "ParsingFailure"},        {"--1 day", "ParsingFailure"},    {"+-1 day", "ParsingFailure"},
      {"1.2.3 day", "ParsingFailure"},      {"1 dayz", "ParsingFailure"},     {"1 hour", "ParsingFailure"},
      {"", "ParsingFailure"},               {"1 day, 1 day", "ParsingFailure"}, {"1:2:3 day", "ParsingFailure"},
      {"1_day", "ParsingFailure"},          {"02:03:04 -", "ParsingFailure"}, {"1 2 3 4 5", "StackFull"},
      {"1 2 3 4 x", "ParsingFailure"},
  };
  for (const auto& c : cases) EXPECT_EQ(Failure(c.text), c.failure) << c.text;
}

// Both kinds of failure give nullopt, and a readable zero stays distinct from it.
TEST(IntervalParser, IfReadableAnswersNothingWhereTheParseFails) {
  const struct {
    const char* text;
    std::optional<std::int64_t> microseconds;
  } cases[] = {
      {"1 day", 86400000000},     {"-00:00:01", -1000000}, {"00:00:00", 0},
      {"", std::nullopt},         {"12", std::nullopt},    {"1 2 3 4 5", std::nullopt},
      {"1 dayz", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseTimeIntervalIfReadable(c.text), c.microseconds) << c.text;
}

TEST(IntervalParser, ReadsBackEveryWrittenText) {
  std::mt19937_64 random(20261221);
  std::vector<std::int64_t> values{0, 1, -1, 999, 1000, 1001, 5000014, 86399999999, 86400000000, INT64_MAX, INT64_MIN};
  for (int i = 0; i < 20000; ++i) {
    // Spread over every magnitude: microseconds up to the full 64-bit range.
    const std::int64_t v = static_cast<std::int64_t>(random()) >> (random() % 63);
    values.push_back(v);
  }
  for (std::int64_t v : values) {
    const auto text = FormatTimeIntervalIntoShortText(v);
    // The text must lose nothing, INT64_MIN included, whose magnitude does not fit a signed 64-bit
    // value.
    ASSERT_EQ(ParseTimeInterval(text), v) << text.ToStdString();
  }
}

TEST(IntervalParser, TextsMayArriveInPieces) {
  // The parser refers to the automaton and the lexer to the parser, so they are built in this
  // order and the result is read from the automaton.
  IntervalAutomaton automaton;
  IntervalParser parser(automaton);
  IntervalLexer lexer(parser);
  lexer.Begin();
  // The pieces join to "-1 days, 02:03:04.25"; the cuts fall inside a word, a numeral and a
  // fraction.
  for (const char* piece : {"-", "1 d", "ays", ", 0", "2:0", "3:04.", "25"}) lexer.Receive(piece);
  // A numeral at the end of the text could still go on, so End is needed to close ".25" before the
  // result is read.
  lexer.End();
  EXPECT_EQ(SecondsToMicrosecondsSaturated(automaton), -(86400000000LL + 7384250000LL));
}

}  // namespace
