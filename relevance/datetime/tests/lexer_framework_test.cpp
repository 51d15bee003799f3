/*
 * Checks the two layers below the interval reader: a lexer that turns pieces of text into lexemes,
 * and a table-driven parser that runs actions on a semantics object. The lexer tests derive small
 * lexers whose SelectLexeme picks the lexeme for a byte, and whose acceptor methods record what
 * comes out. The parser tests build grammars from rule lists, shift symbols between Begin and
 * Finish, and look at the semantics afterwards. The lexer is always ended and the parser finished
 * before results are read.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory/ascii_case_filters.h"
#include "relevance/datetime/lexemes.h"
#include "relevance/datetime/rule_table_parser.h"

namespace {

// Writes a 128-bit value in decimal by repeated division by 10, putting each remainder in front.
// Zero needs its own answer because the loop would leave the text empty.
std::string Text(NumeralValue v) {
  if (v.IsZero()) return "0";
  std::string s;
  while (!v.IsZero()) {
    s.insert(s.begin(), static_cast<char>('0' + UInt128::Modulo(v, 10).Low()));
    v = UInt128::Divide(v, 10);
  }
  return s;
}

// A small lexer that records its tokens as text: words (lowered), numerals, characters.
class RecordingLexer : public Lexer,
                       private WordLexemeAcceptor,
                       private NumeralLexemeAcceptor,
                       private CharacterLexemeAcceptor {
 public:
  explicit RecordingLexer(std::size_t wordBuffer, bool passOverBlanks = false)
      : Lexer(&end_),
        passOverBlanks_(passOverBlanks),
        end_(&tokens),
        buffer_(wordBuffer),
        word_(LetterSet(), MutableUText(buffer_.data(), buffer_.size()), this, &Ascii::CaseLoweringFilter::Instance()),
        numeral_(this),
        character_(this),
        blanks_(WhitespaceSet()) {}

  std::vector<std::string> tokens;

 private:
  Lexeme* SelectLexeme(unsigned char c) override {
    // Null says that no lexeme starts here and the byte is passed over; blanks_ consumes the same
    // bytes as a lexeme without reporting them. The flag lets a test compare both ways.
    if (WhitespaceSet().Contains(c)) return passOverBlanks_ ? nullptr : &blanks_;
    if (LetterSet().Contains(c)) return &word_;
    if (DigitSet().Contains(c)) return &numeral_;
    // Whatever is not blank, letter or digit becomes a token of one character.
    return &character_;
  }
  void AcceptWord(LexemePosition p, UText w) override {
    // The end position is exclusive: "days@0-4" covers bytes 0 to 3.
    tokens.push_back("w:" + w.ToStdString() + "@" + std::to_string(p.start) + "-" + std::to_string(p.end));
  }
  void WordTooLong(LexemePosition p) override { tokens.push_back("long@" + std::to_string(p.start)); }
  void AcceptNumeral(LexemePosition, NumeralValue v) override { tokens.push_back("n:" + Text(v)); }
  void NumeralTooLarge(LexemePosition) override { tokens.push_back("large"); }
  void AcceptCharacter(LexemePosition p, unsigned char c) override {
    tokens.push_back(std::string("c:") + static_cast<char>(c) + "@" + std::to_string(p.start));
  }
  struct Ending : EndLexemeAcceptor {
    explicit Ending(std::vector<std::string>* t) : tokens(t) {}
    // The count is that of the bytes received over all pieces, blanks included.
    void End(std::uint32_t count) override { tokens->push_back("end:" + std::to_string(count)); }
    std::vector<std::string>* tokens;
  };

  bool passOverBlanks_;
  Ending end_;
  std::vector<char> buffer_;
  WordLexeme word_;
  NumeralLexeme numeral_;
  CharacterLexeme character_;
  IgnoredTextLexeme blanks_;
};

// The buffer of 8 bytes by default is what the test of overlong words relies on.
std::vector<std::string> Lex(const std::vector<std::string>& pieces, std::size_t wordBuffer = 8,
                             bool passOverBlanks = false) {
  RecordingLexer lexer(wordBuffer, passOverBlanks);
  lexer.Begin();
  for (const std::string& piece : pieces) lexer.Receive(piece);
  lexer.End();
  return lexer.tokens;
}

// Positions count from the start of the whole text and not of the piece, so the comma is at 7
// however the text is cut.
TEST(LexerFramework, TokensSplitAcrossPiecesAreOneToken) {
  const std::vector<std::string> expected{"w:days@0-4", "n:12", "c:,@7", "c:;@8", "end:9"};
  EXPECT_EQ(Lex({"DAYS 12,;"}), expected);
  EXPECT_EQ(Lex({"Da", "ys 1", "2,", ";"}), expected);
  EXPECT_EQ(Lex({"D", "a", "y", "s", " ", "1", "2", ",", ";"}), expected);
}

TEST(LexerFramework, BytesThatStartNoLexemeArePassedOverLikeIgnoredText) {
  for (const std::string text : {"  a 1 ", "ab  12\t,\n", " ", "", "x", "7  7", "a,  ;b"}) {
    for (std::size_t size : {1, 2, 3, 100}) {
      std::vector<std::string> pieces;
      // An empty text gives no pieces at all, so Begin is followed directly by End.
      for (std::size_t at = 0; at < text.size(); at += size) pieces.push_back(text.substr(at, size));
      EXPECT_EQ(Lex(pieces, 8, true), Lex(pieces)) << text << " / " << size;
    }
  }
}

// The values lie on both sides of 2^64, where the upper half of the 128-bit value comes into use.
// Leading zeros add digits but no value, so a long run of them is still 12.
TEST(LexerFramework, NumeralsAcrossThe64BitLimit) {
  for (const std::string n : {"1844674407370955161", "18446744073709551615", "18446744073709551616",
                              "184467440737095516150", "99999999999999999999", "0000000000000000000000012"}) {
    const std::string expected = n == "0000000000000000000000012" ? "n:12" : "n:" + n;
    // The cuts at 0 and at the full length make one piece empty, which must not end or change the
    // numeral.
    for (std::size_t cut = 0; cut <= n.size(); ++cut) {
      EXPECT_EQ(Lex({n.substr(0, cut), n.substr(cut)}).front(), expected) << n << " cut " << cut;
    }
  }
}

// A word must stay shorter than the buffer: with 8 bytes, 7 letters pass and 8 do not. The rest of
// an overlong word is skipped with a single report, and the next word is read normally, here "k"
// at 11.
TEST(LexerFramework, WordFillingTheBufferIsTooLong) {
  EXPECT_EQ(Lex({"abcdefg"}), (std::vector<std::string>{"w:abcdefg@0-7", "end:7"}));
  EXPECT_EQ(Lex({"abcdefgh"}), (std::vector<std::string>{"long@0", "end:8"}));
  EXPECT_EQ(Lex({"abcd", "efghij k"}), (std::vector<std::string>{"long@0", "w:k@11-12", "end:12"}));
}

TEST(LexerFramework, NumeralLimitIsTwoToThe128MinusOne) {
  const std::string max = "340282366920938463463374607431768211455";
  EXPECT_EQ(Lex({max}), (std::vector<std::string>{"n:" + max, "end:39"}));
  // Appending a digit overflows when the value is multiplied by 10.
  EXPECT_EQ(Lex({max + "0"}), (std::vector<std::string>{"large", "end:40"}));
  // Here the multiplication still fits, giving a value that ends in 450, and adding the last digit
  // 6 passes the limit.
  EXPECT_EQ(Lex({"340282366920938463463374607431768211456"}), (std::vector<std::string>{"large", "end:39"}));
}

class Numbers : public FloatingPointNumeralLexemeAcceptor {
 public:
  std::vector<double> values;
  void AcceptNumber(double v) override { values.push_back(v); }
};

class NumberLexer : public Lexer {
 public:
  explicit NumberLexer(Numbers* n) : Lexer(nullptr), number_(n) {}

 private:
  // Every byte is offered to the number lexeme, so the tests feed it digits and points only.
  Lexeme* SelectLexeme(unsigned char) override { return &number_; }
  FloatingPointNumeralLexeme number_;
};

// A point alone reads as 0. A second point ends the numeral and begins the next, so "1.2.3" gives
// 1.2 and then .3.
TEST(LexerFramework, FloatingNumeralsTakeOneFraction) {
  Numbers numbers;
  NumberLexer lexer(&numbers);
  lexer.Begin();
  lexer.Receive(".");
  lexer.End();
  lexer.Begin();
  lexer.Receive("1.2.3");
  lexer.End();
  ASSERT_EQ(numbers.values.size(), 3u);
  EXPECT_DOUBLE_EQ(numbers.values[0], 0);
  EXPECT_DOUBLE_EQ(numbers.values[1], 1.2);
  EXPECT_DOUBLE_EQ(numbers.values[2], 0.3);
}

enum class Unit { Day, Hour };

class UnitLexer : public Lexer, private ReservedWordAcceptor<Unit> {
 public:
  UnitLexer() : Lexer(nullptr), word_(LetterSet(), MutableUText(buffer_, sizeof buffer_), Table(), this) {}
  std::vector<std::string> tokens;

 private:
  // The row with a null word ends the table, since no length is passed along with it.
  static const ReservedWord<Unit>* Table() {
    static const ReservedWord<Unit> table[] = {{"day", Unit::Day}, {"days", Unit::Day}, {"hour", Unit::Hour}, {nullptr, Unit::Day}};
    return table;
  }
  // The cast gives both branches the type Lexeme*, without which the conditional would have no
  // common type.
  Lexeme* SelectLexeme(unsigned char c) override { return LetterSet().Contains(c) ? &word_ : static_cast<Lexeme*>(&blanks_); }
  void AcceptReservedWord(LexemePosition, Unit u) override { tokens.push_back(u == Unit::Day ? "DAY" : "HOUR"); }
  void AcceptOtherWord(LexemePosition, UText w) override { tokens.push_back(w.ToStdString()); }
  void WordTooLong(LexemePosition) override { tokens.push_back("long"); }

  char buffer_[16];
  ReservedWordLexeme<Unit> word_;
  IgnoredTextLexeme blanks_{WhitespaceSet()};
};

// Only whole words match: "da" and "y" join into "day" across the pieces, while "hours" is not in
// the table and comes out as another word despite starting with "hour".
TEST(LexerFramework, ReservedWordsComeFromTheTable) {
  UnitLexer lexer;
  lexer.Begin();
  lexer.Receive("days hour da");
  lexer.Receive("y weeks hours");
  lexer.End();
  EXPECT_EQ(lexer.tokens, (std::vector<std::string>{"DAY", "HOUR", "DAY", "weeks", "hours"}));
}

// Sums: S -> E ; E -> n | E + n, with the accept symbol 3.
struct SumSemantics {
  std::vector<long> stack;
  int resets = 0;
  void Reset() {
    stack.clear();
    ++resets;
  }
  // Replaces the two topmost values by their sum: 1, 2 becomes 3. It needs at least two values on
  // the stack.
  void Add() {
    const long b = stack.back();
    stack.pop_back();
    stack.back() += b;
  }
};

// Number and Plus are terminals, Sum and Top are left sides of rules. The values serve as plain
// ints in the rule lists.
enum : int { Number = 0, Plus = 1, Sum = 2, Top = 3 };

const Grammar<SumSemantics>& SumGrammar() {
  // Rules without an action leave the value stack alone: a lone number already is the value of its
  // sum.
  static const Grammar<SumSemantics> grammar(
      Top, {{Top, {Sum}, nullptr}, {Sum, {Sum, Plus, Number}, Action<&SumSemantics::Add>}, {Sum, {Number}, nullptr}});
  return grammar;
}

// A token of 0 or more is a number and a negative one stands for the plus sign, so {1, -1, 2}
// means 1 + 2.
long ParseSum(const std::vector<int>& tokens) {
  SumSemantics semantics;
  RuleTableParser<SumSemantics> parser(SumGrammar(), semantics);
  parser.Begin();
  for (int t : tokens) {
    if (t >= 0) {
      parser.Shift(Number);
      // The value is pushed between Shift and Commit, so it is on the stack before a rule that
      // ends with this number can add it.
      semantics.stack.push_back(t);
      parser.Commit();
    } else {
      parser.ShiftTerminal(Plus);
    }
  }
  // Finish closes the rules still open and throws if the input is incomplete; only after it does
  // Accepted tell the outcome.
  parser.Finish();
  EXPECT_TRUE(parser.Accepted());
  EXPECT_EQ(semantics.stack.size(), 1u);
  // EXPECT lets the function go on after a failure, so an empty stack must not reach back().
  return semantics.stack.empty() ? 0 : semantics.stack.back();
}

TEST(RuleTableParser, ParsesAndRunsActions) {
  EXPECT_EQ(ParseSum({5}), 5);
  EXPECT_EQ(ParseSum({1, -1, 2, -1, 30}), 33);
}

// In turn: a sum that ends after its plus, one that begins with a plus, no input at all, and a
// number following a complete sum.
TEST(RuleTableParser, RejectsOpenRulesAndTrailingInput) {
  EXPECT_THROW(ParseSum({1, -1}), ParsingFailure);
  EXPECT_THROW(ParseSum({-1}), ParsingFailure);
  EXPECT_THROW(ParseSum({}), ParsingFailure);
  EXPECT_THROW(ParseSum({1, 2}), ParsingFailure);
}

TEST(RuleTableParser, ChainsWhoseSidesFallClimbStepByStep) {
  // The unit chain Number -> Term -> Expression climbs from a higher side to a lower one.
  enum : int { Expression = 2, Term = 3, Accept = 4 };
  struct Semantics {
    std::vector<long> stack;
    void Reset() { stack.clear(); }
    void Add() {
      const long b = stack.back();
      stack.pop_back();
      stack.back() += b;
    }
  };
  static const Grammar<Semantics> grammar(Accept, {{Accept, {Expression}, nullptr},
                                                   {Expression, {Expression, Plus, Term}, Action<&Semantics::Add>},
                                                   {Expression, {Term}, nullptr},
                                                   {Term, {Number}, nullptr}});
  // The single term 7 runs no Add and climbs through the unit rules alone; the longest case sums
  // to 433.
  for (const std::vector<long>& terms : std::vector<std::vector<long>>{{7}, {1, 2}, {1, 2, 30, 400}}) {
    Semantics semantics;
    RuleTableParser<Semantics> parser(grammar, semantics);
    parser.Begin();
    long sum = 0;
    for (std::size_t i = 0; i < terms.size(); ++i) {
      if (i) parser.ShiftTerminal(Plus);
      parser.Shift(Number);
      semantics.stack.push_back(terms[i]);
      parser.Commit();
      sum += terms[i];
    }
    parser.Finish();
    EXPECT_TRUE(parser.Accepted());
    ASSERT_EQ(semantics.stack.size(), 1u);
    EXPECT_EQ(semantics.stack.back(), sum);
  }
}

// A right side must hold one to eight symbols: the empty one and the one of nine are refused, the
// one of eight is taken. Top + 1 is refused because it lies above the accept symbol.
TEST(RuleTableParser, RefusesGrammarsItCannotHold) {
  struct Semantics {
    void Reset() {}
  };
  using G = Grammar<Semantics>;
  EXPECT_THROW(G(Top, {{Top, {}, nullptr}}), ParsingFailure);
  EXPECT_THROW(G(Top, {{Top, {Number, Plus, Number, Plus, Number, Plus, Number, Plus, Number}, nullptr}}),
               ParsingFailure);
  EXPECT_THROW(G(Top, {{Top, {Top + 1}, nullptr}}), ParsingFailure);
  EXPECT_NO_THROW(G(Top, {{Top, {Number, Plus, Number, Plus, Number, Plus, Number, Plus}, nullptr}}));
}

TEST(RuleTableParser, DeepInputGrowsPastTheInlineStack) {
  // Right-nested S -> E ; E -> n | n + E keeps one entry per token open until the end.
  struct Semantics {
    int adds = 0;
    void Reset() {}
    void Add() { ++adds; }
  } semantics;
  static const Grammar<Semantics> grammar(
      Top, {{Top, {Sum}, nullptr}, {Sum, {Number, Plus, Sum}, Action<&Semantics::Add>}, {Sum, {Number}, nullptr}});
  RuleTableParser<Semantics> parser(grammar, semantics);
  parser.Begin();
  for (int i = 0; i < 300; ++i) {
    // ShiftTerminal is enough for numbers here, as the semantics count the additions and hold no
    // values.
    parser.ShiftTerminal(Number);
    parser.ShiftTerminal(Plus);
  }
  parser.ShiftTerminal(Number);
  parser.Finish();
  EXPECT_TRUE(parser.Accepted());
  // One Add runs for each plus, and none can run before the last number closes the innermost Sum.
  EXPECT_EQ(semantics.adds, 300);
}

}  // namespace
