// The interval automaton, grammar, parser and lexer. Magnitudes are counted in units of
// 10^-18 seconds and capped at 2^64 seconds, far beyond any 64-bit microsecond count, so
// products and sums stay inside 128 bits.
#include "relevance/datetime/interval_parser.h"

#include <limits>
#include <vector>

#include "platform/memory/ascii_case_filters.h"

namespace {

// Turns an interval text into signed microseconds in one pass. The lexer picks a recogniser by a
// token's first byte, the parser shifts each token as a grammar symbol, and numbers also go on the
// automaton's stack, where the rule actions combine them. The sign is kept apart until
// Microseconds reads the one value left. ParseTimeInterval builds all three objects anew for each
// call, so calls share only the constant tables.
const UInt128 Atto(DecimalNumber::FractionScale);
const UInt128 Cap = UInt128::Multiply(UInt128(1, 0), Atto);  // 2^64 seconds

UInt128 SaturatingAdd(UInt128 a, UInt128 b) {
  const UInt128 sum = UInt128::Add(a, b);  // both are at most Cap: no wrap
  return UInt128::Greater(sum, Cap) ? Cap : sum;
}

// Comparing with Cap / k tests the product without forming it, so it cannot wrap; k must not be
// zero.
UInt128 SaturatingTimes(UInt128 a, std::uint64_t k) {
  return UInt128::Greater(a, UInt128::Divide(Cap, k)) ? Cap : UInt128::Multiply(a, k);
}

namespace Symbol {
enum : int { Number, DayWord, Colon, Comma, Plus, Minus, Clock, DaysPart, Body, Accept };
}  // namespace Symbol

}  // namespace

// ---- Automaton

void IntervalAutomaton::Reset() {
  stack_.Release(stack_.Count());
  negative_ = false;
}

void IntervalAutomaton::PushMagnitude(UInt128 value) { *static_cast<UInt128*>(stack_.Allocate(sizeof(UInt128))) = value; }

UInt128 IntervalAutomaton::Pop() {
  const UInt128 value = *static_cast<const UInt128*>(stack_.Slot(0));
  stack_.Release(1);
  return value;
}

// Even a whole part saturated at 2^64 - 1, together with the largest fraction, stays just below
// Cap, as SaturatingAdd requires.
void IntervalAutomaton::Push(const DecimalNumber& seconds) {
  PushMagnitude(SaturatingAdd(UInt128::Multiply(seconds.whole, Atto), seconds.fraction));
}

void IntervalAutomaton::MultiplyByDay() { PushMagnitude(SaturatingTimes(Pop(), 86400)); }

// Seconds were pushed last, so they come off first. 02:03:04 gives (2 * 60 + 3) * 60 + 4 = 7384
// seconds. The fields have no range check: 00:90:00 counts as 5400 seconds.
void IntervalAutomaton::CombineClock() {
  const UInt128 seconds = Pop();
  const UInt128 minutes = Pop();
  const UInt128 hours = Pop();
  PushMagnitude(SaturatingAdd(SaturatingTimes(SaturatingAdd(SaturatingTimes(hours, 60), minutes), 60), seconds));
}

void IntervalAutomaton::Add() {
  const UInt128 top = Pop();
  PushMagnitude(SaturatingAdd(Pop(), top));
}

void IntervalAutomaton::Negate() { negative_ = !negative_; }

std::int64_t IntervalAutomaton::Microseconds() const {
  if (stack_.Count() == 0) throw ParsingFailure();  // no interval was read
  const UInt128 microseconds = UInt128::Divide(*static_cast<const UInt128*>(stack_.Slot(0)), 1000000000000ULL);
  const UInt128 limit(std::uint64_t{1} << 63);
  if (negative_) {
    // A magnitude of exactly 2^63 is the lowest value itself; catching it here keeps the cast and
    // the negation below in range.
    if (!UInt128::Less(microseconds, limit)) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(microseconds.Low());
  }
  if (!UInt128::Less(microseconds, limit)) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(microseconds.Low());
}

// ---- Language

const ReservedWord<IntervalLanguage::PartOfSpeech>* IntervalWordTable() {
  // Entries must be lower case and at most four letters long, because the lexer lowers each word
  // and its buffer counts a fifth letter as too long.
  static const ReservedWord<IntervalLanguage::PartOfSpeech> table[] = {
      {"day", IntervalLanguage::PartOfSpeech::DayWord},
      {"days", IntervalLanguage::PartOfSpeech::DayWord},
      {nullptr, {}},
  };
  return table;
}

const Grammar<IntervalAutomaton>& IntervalGrammar() {
  using namespace Symbol;
  // No rule makes a Body of a bare number, so "5" is not an interval. A sign covers the whole
  // Body: "-1 day, 02:03:04" is -(86400 + 7384) = -93784 seconds. An accepted text has at most
  // four numbers, one for the days and three for the clock, which just fit the automaton's slots.
  static const Grammar<IntervalAutomaton> grammar(
      Accept, {
                  {Accept, {Body}},
                  {Accept, {Plus, Body}},
                  {Accept, {Minus, Body}, Action<&IntervalAutomaton::Negate>},
                  {Body, {DaysPart, Comma, Clock}, Action<&IntervalAutomaton::Add>},
                  {Body, {DaysPart}},
                  {Body, {Clock}},
                  {Clock, {Number, Colon, Number, Colon, Number}, Action<&IntervalAutomaton::CombineClock>},
                  {DaysPart, {Number, DayWord}, Action<&IntervalAutomaton::MultiplyByDay>},
              });
  return grammar;
}

// ---- Parser and lexer

void IntervalParser::AcceptCharacter(LexemePosition, unsigned char c) {
  switch (c) {
    case ':': return parser_.ShiftTerminal(Symbol::Colon);
    case ',': return parser_.ShiftTerminal(Symbol::Comma);
    case '+': return parser_.ShiftTerminal(Symbol::Plus);
    case '-': return parser_.ShiftTerminal(Symbol::Minus);
    default: throw ParsingFailure();
  }
}

void IntervalParser::AcceptReservedWord(LexemePosition, IntervalLanguage::PartOfSpeech) {
  parser_.ShiftTerminal(Symbol::DayWord);
}

// Numbers are the only tokens with a value, so the shift is split in two and the value goes on the
// automaton's stack between the halves.
void IntervalParser::AcceptNumber(const DecimalNumber& number) {
  parser_.Shift(Symbol::Number);
  automaton_.Push(number);
  parser_.Commit();
}

namespace {

// A point may open a number, so ".5 days" reads as 43200 seconds.
const CharacterSet& NumberStartSet() {
  static const CharacterSet set = [] {
    CharacterSet s = DigitSet();
    s.Add('.');
    return s;
  }();
  return set;
}

}  // namespace

IntervalLexer::IntervalLexer(IntervalParser& parser)
    : Lexer(&parser),
      blanks_(WhitespaceSet()),
      word_(LetterSet(), MutableUText(wordBuffer_, sizeof wordBuffer_), IntervalWordTable(), &parser,
            &Ascii::CaseLoweringFilter::Instance()),
      number_(&parser),
      character_(&parser) {}

// Whatever falls outside the three sets goes to character_, and the parser then rejects all but
// the four signs it knows.
Lexeme* IntervalLexer::SelectLexeme(unsigned char c) {
  if (WhitespaceSet().Contains(c)) return &blanks_;
  if (LetterSet().Contains(c)) return &word_;
  if (NumberStartSet().Contains(c)) return &number_;
  return &character_;
}

std::int64_t ParseTimeInterval(UText text) {
  IntervalAutomaton automaton;
  IntervalParser parser(automaton);
  IntervalLexer lexer(parser);
  lexer.Begin();
  lexer.Receive(text);
  // In "02:03:04" no byte follows the last number to close it, so it still has to be delivered
  // when the text ends.
  lexer.End();
  return SecondsToMicrosecondsSaturated(automaton);
}

// Only the two failures caught here count as unreadable; any other exception reaches the caller.
std::optional<std::int64_t> ParseTimeIntervalIfReadable(UText text) {
  if (text.IsEmpty()) return std::nullopt;
  try {
    return ParseTimeInterval(text);
  } catch (const ParsingFailure&) {
    return std::nullopt;
  } catch (const StackFull&) {
    return std::nullopt;
  }
}
