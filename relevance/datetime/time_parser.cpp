// The time lexer (blanks, words of at most three letters, numerals by digit count, single
// characters) and the parser that turns its tokens into terminals of one of the grammars.
#include "relevance/datetime/time_parser.h"

#include "platform/memory/ascii_case_filters.h"
#include "relevance/datetime/lexemes.h"
#include "relevance/datetime/time_grammars.h"

namespace {

class TimeNumeralLexemeAcceptor {
 public:
  virtual ~TimeNumeralLexemeAcceptor() = default;
  // `digits` is 5 for five digits or more; `value` then means nothing.
  virtual void AcceptNumeral(std::uint32_t digits, std::uint32_t value) = 0;
};

// A run of decimal digits, delivered with its digit count.
class TimeNumeralLexeme : public Lexeme {
 public:
  explicit TimeNumeralLexeme(TimeNumeralLexemeAcceptor* acceptor) : acceptor_(acceptor) {}
  void Reset(std::uint32_t) override { value_ = digits_ = 0; }
  void Accept(LexemePosition position, UText& input) override {
    // Input can run out in the middle of a number. The count and value so far are then kept, and
    // delivery waits for a following character or a direct call to Deliver.
    while (input.begin < input.end && DigitSet().Contains(*input.begin)) {
      value_ = value_ * 10 + static_cast<std::uint32_t>(*input.begin++ - '0');
      if (digits_ < 5) ++digits_;  // five or more is refused alike
    }
    if (input.begin < input.end) Deliver(position);
  }
  void Deliver(LexemePosition) override { acceptor_->AcceptNumeral(digits_, value_); }

 private:
  TimeNumeralLexemeAcceptor* acceptor_;
  std::uint32_t value_ = 0;
  std::uint32_t digits_ = 0;
};

// Turns tokens into grammar terminals. Punctuation is shifted alone, while reserved words and
// numerals also put one number on the automaton's stack for the rule actions to pop. Unknown
// words, overlong words and other characters end the parse with ParsingFailure.
class TimeParser : public EndLexemeAcceptor,
                   public CharacterLexemeAcceptor,
                   public ReservedWordAcceptor<TimeParsingAction>,
                   public TimeNumeralLexemeAcceptor {
 public:
  TimeParser(const Grammar<TimeAutomaton>& grammar, TimeAutomaton& automaton)
      : automaton_(automaton), parser_(grammar, automaton) {}

  void Begin() override { parser_.Begin(); }
  void End(std::uint32_t) override { parser_.Finish(); }

  void AcceptCharacter(LexemePosition, unsigned char c) override {
    switch (c) {
      case ',': return parser_.ShiftTerminal(TimeSymbol::Comma);
      case ':': return parser_.ShiftTerminal(TimeSymbol::Colon);
      case '+': return parser_.ShiftTerminal(TimeSymbol::Plus);
      case '-': return parser_.ShiftTerminal(TimeSymbol::Minus);
      default: throw ParsingFailure();
    }
  }
  void AcceptReservedWord(LexemePosition, TimeParsingAction word) override { ShiftValue(word.symbol, word.argument); }
  void AcceptOtherWord(LexemePosition, UText) override { throw ParsingFailure(); }
  void WordTooLong(LexemePosition) override { throw ParsingFailure(); }
  void AcceptNumeral(std::uint32_t digits, std::uint32_t value) override {
    if (digits < 1 || digits > 4) throw ParsingFailure();
    // Relies on N1 to N4 being consecutive in TimeSymbol: four digits give N1 + 3, which is N4.
    ShiftValue(TimeSymbol::N1 + static_cast<int>(digits) - 1, static_cast<std::int32_t>(value));
  }

 private:
  // The push sits between Shift and Commit: if Shift throws, the number is not pushed, and if Push
  // raises StackFull, Commit does not run.
  void ShiftValue(int terminal, std::int32_t value) {
    parser_.Shift(terminal);
    automaton_.Push(value);
    parser_.Commit();
  }

  TimeAutomaton& automaton_;
  RuleTableParser<TimeAutomaton> parser_;
};

class TimeLexer : public Lexer {
 public:
  explicit TimeLexer(TimeParser& parser)
      : Lexer(&parser),
        word_(LetterSet(), MutableUText(wordBuffer_, sizeof wordBuffer_), TimeWordTable(), &parser,
              &Ascii::CaseLoweringFilter::Instance()),
        numeral_(&parser),
        character_(&parser) {}

 private:
  // The first character of a token picks its reader. Blanks are ignored, so "08 : 49" and "08:49"
  // give the same terminals, and "06Nov1994" splits where digits and letters meet.
  Lexeme* SelectLexeme(unsigned char c) override {
    if (WhitespaceSet().Contains(c)) return &blanks_;
    if (LetterSet().Contains(c)) return &word_;
    if (DigitSet().Contains(c)) return &numeral_;
    return &character_;
  }

  char wordBuffer_[4];  // a word of four letters fills it and is too long
  IgnoredTextLexeme blanks_{WhitespaceSet()};
  ReservedWordLexeme<TimeParsingAction> word_;
  TimeNumeralLexeme numeral_;
  CharacterLexeme character_;
};

// Parser and lexer live for one text, and the result stays in the caller's automaton. End reports
// that no more text follows, which a numeral at the very end cannot tell by itself.
void Run(UText text, const Grammar<TimeAutomaton>& grammar, TimeAutomaton& automaton) {
  TimeParser parser(grammar, automaton);
  TimeLexer lexer(parser);
  lexer.Begin();
  lexer.Receive(text);
  lexer.End();
}

ZonedTimeOfDay ZonedTimeOf(const TimeAutomaton& automaton) {
  return {automaton.Value().time, automaton.Value().zone};
}

}  // namespace

void ZonedTimeOfDay::SetZone(const ZoneOffset& z) {
  // The clock moves by new minus old offset, so the old zone must still be in place here: 23:30 at
  // 0 moved to 3600 gives 00:30. The unsigned subtraction wraps where a signed one could overflow.
  time.AddSignedSeconds(static_cast<std::int32_t>(static_cast<std::uint32_t>(z.seconds) -
                                                  static_cast<std::uint32_t>(zone.seconds)));
  zone = z;
}

void ParseDateTimeText(UText text, TimeAutomaton& automaton) {
  Run(text, DateTimeGrammar(), automaton);
  // The date is checked first because the weekday was compared during the parse with whatever date
  // was read, and that result means nothing for a day such as 31 Feb.
  if (!automaton.Value().date.IsValid()) throw NoSuchDate();
  if (!automaton.Value().time.IsValid()) throw NoSuchTimeOfDay();
  if (!automaton.WeekdayMatches()) throw WrongDayOfWeek();
}

DateTime ParseTimeWithZone(UText text) {
  TimeAutomaton automaton;
  ParseDateTimeText(text, automaton);
  // A military letter ends here too, since its rule sets no zone.
  if (!automaton.ZoneGiven()) throw NoTimeZone();
  return automaton.Value();
}

DateTime ParseTime(UText text, const ZoneOffset& defaultZone) {
  TimeAutomaton automaton;
  ParseDateTimeText(text, automaton);
  DateTime result = automaton.Value();
  // With a zone in the text the instant is kept and the fields may change, even the date; without
  // one the fields are kept and taken to be in defaultZone.
  if (automaton.ZoneGiven()) {
    result.SetZone(defaultZone);
  } else {
    result.zone = defaultZone;
  }
  return result;
}

Date ParseDate(UText text) {
  TimeAutomaton automaton;
  Run(text, DateGrammar(), automaton);
  if (!automaton.Value().date.IsValid()) throw NoSuchDate();
  if (!automaton.WeekdayMatches()) throw WrongDayOfWeek();
  return automaton.Value().date;
}

TimeOfDay ParseTimeOfDay(UText text) {
  TimeAutomaton automaton;
  Run(text, TimeOfDayGrammar(), automaton);
  // The grammar lets two-digit fields run up to 99, so "24:00" is caught here and not as a syntax
  // error.
  if (!automaton.Value().time.IsValid()) throw NoSuchTimeOfDay();
  return automaton.Value().time;
}

// Leaves the zone to the callers: one refuses a missing zone, the other fills in its default.
void ParseZonedTimeOfDayText(UText text, TimeAutomaton& automaton) {
  Run(text, ZonedTimeOfDayGrammar(), automaton);
  if (!automaton.Value().time.IsValid()) throw NoSuchTimeOfDay();
}

ZonedTimeOfDay ParseTimeOfDayWithZone(UText text) {
  TimeAutomaton automaton;
  ParseZonedTimeOfDayText(text, automaton);
  if (!automaton.ZoneGiven()) throw NoTimeZone();
  return ZonedTimeOf(automaton);
}

ZonedTimeOfDay ParseTimeOfDayInZone(UText text, const ZoneOffset& defaultZone) {
  TimeAutomaton automaton;
  ParseZonedTimeOfDayText(text, automaton);
  ZonedTimeOfDay result = ZonedTimeOf(automaton);
  // There is no date to carry into, so a shift past midnight wraps within the day: 00:30 at +3600
  // moved to -3600 becomes 22:30.
  if (automaton.ZoneGiven()) {
    result.SetZone(defaultZone);
  } else {
    result.zone = defaultZone;
  }
  return result;
}
