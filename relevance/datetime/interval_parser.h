// Reading time-interval texts ("3 days", "1 day, 02:03:04", "-02:03:04.5", "+ 1.5 days")
// into signed 64-bit microseconds: the inverse of the interval writer. The lexer, parser and
// automaton are public so that other readers of interval texts can embed the same pipeline.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/memory/stack_allocators.h"
#include "platform/numbers/large_integer.h"
#include "platform/text_range.h"
#include "relevance/datetime/decimal_numeral_lexeme.h"
#include "relevance/datetime/lexemes.h"
#include "relevance/datetime/rule_table_parser.h"

namespace IntervalLanguage {
enum class PartOfSpeech { DayWord };
}  // namespace IntervalLanguage

// The semantics of interval texts: a stack of at most four magnitudes in units of 10^-18
// seconds (a fifth raises StackFull) and the sign of the whole text. Integer arithmetic keeps
// every text the writer makes exact; magnitudes far beyond the 64-bit microsecond range
// saturate, so the end result saturates too.
class IntervalAutomaton {
 public:
  IntervalAutomaton() = default;
  IntervalAutomaton(const IntervalAutomaton&) = delete;
  IntervalAutomaton& operator=(const IntervalAutomaton&) = delete;

  void Reset();
  void Push(const DecimalNumber& seconds);
  // The rule actions.
  void MultiplyByDay();  // the top counted days; now seconds
  void CombineClock();   // pops seconds, minutes, hours; pushes their sum in seconds
  void Add();            // pops the top and adds it to the new top
  void Negate();         // the sign of the whole text

  // The top value in microseconds, truncated toward zero and saturated to 64 bits.
  std::int64_t Microseconds() const;

 private:
  UInt128 Pop();
  void PushMagnitude(UInt128 value);

  UInt128 slots_[4];
  StackAllocator stack_{slots_, 4, sizeof(UInt128)};
  bool negative_ = false;
};

const ReservedWord<IntervalLanguage::PartOfSpeech>* IntervalWordTable();  // "day", "days"
const Grammar<IntervalAutomaton>& IntervalGrammar();

// The acceptor of the interval lexer's tokens: each becomes a terminal of IntervalGrammar.
class IntervalParser : public EndLexemeAcceptor,
                       public CharacterLexemeAcceptor,
                       public ReservedWordAcceptor<IntervalLanguage::PartOfSpeech>,
                       public DecimalNumeralLexemeAcceptor {
 public:
  explicit IntervalParser(IntervalAutomaton& automaton) : automaton_(automaton), parser_(IntervalGrammar(), automaton) {}

  void Begin() override { parser_.Begin(); }
  void End(std::uint32_t) override { parser_.Finish(); }
  void AcceptCharacter(LexemePosition position, unsigned char c) override;
  void AcceptReservedWord(LexemePosition position, IntervalLanguage::PartOfSpeech word) override;
  void AcceptOtherWord(LexemePosition, UText) override { throw ParsingFailure(); }
  void WordTooLong(LexemePosition) override { throw ParsingFailure(); }
  void AcceptNumber(const DecimalNumber& number) override;

 private:
  IntervalAutomaton& automaton_;
  RuleTableParser<IntervalAutomaton> parser_;
};

class IntervalLexer : public Lexer {
 public:
  explicit IntervalLexer(IntervalParser& parser);

 private:
  Lexeme* SelectLexeme(unsigned char c) override;

  char wordBuffer_[5];  // a word of five letters fills it and is too long
  IgnoredTextLexeme blanks_;
  ReservedWordLexeme<IntervalLanguage::PartOfSpeech> word_;
  DecimalNumeralLexeme number_;
  CharacterLexeme character_;
};

// ParsingFailure for a text that is not an interval, StackFull for one with five numbers
// before it fails; values beyond the 64-bit range saturate.
std::int64_t ParseTimeInterval(UText text);
// The same, or nothing for an empty text or one that is not an interval: for header values
// where an unreadable interval takes a default.
std::optional<std::int64_t> ParseTimeIntervalIfReadable(UText text);
// The automaton's result after a parse.
inline std::int64_t SecondsToMicrosecondsSaturated(const IntervalAutomaton& automaton) {
  return automaton.Microseconds();
}
