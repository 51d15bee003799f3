// Feeds arbitrary bytes to the relevance lexer, whole and then cut at a point the input
// chooses, and checks that both give the same lexemes. Run with a scratch corpus first, so
// the seeds beside this file stay as they are:
//   cmake --preset fuzz && cmake --build --preset fuzz
//   build/fuzz/relevance/engine/guard_lexer_fuzz -max_total_time=60 SCRATCH relevance/engine/fuzz/corpus
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/exceptions/debuggable_exception.h"
#include "relevance/engine/guard_lexer.h"

namespace {

// Turns each lexeme or lexical error into one string, so that two runs over the same bytes can be
// compared as vectors. The fuzzer entry spends the first input byte on choosing a cut and lexes
// the remaining bytes twice, once uncut and once in two pieces. Lex makes a new collector and
// lexer for each run, so no state passes from one to the other.
class Collector : public GuardLexemeAcceptor {
 public:
  std::vector<std::string> lexemes;

  // The symbol is recorded rather than the pointer; phrases and names arrive without a position,
  // so a shift in theirs alone goes unnoticed.
  void AcceptPhrase(const GuardParsingAction* action) override { Add("p", std::to_string(action->symbol)); }
  void AcceptName(UText name) override { Add("n", name.ToStdString()); }
  void ReportPhraseTooLong() override { Add("PhraseTooLong"); }
  void ReportWordTooLong() override { Add("WordTooLong"); }
  void AcceptOperator(LexemePosition p, const GuardParsingAction* action) override {
    Add("o", At(p) + std::to_string(action->symbol));
  }
  void ReportInvalidOperator(LexemePosition p) override { Add("InvalidOperator", At(p)); }
  void AcceptString(LexemePosition p, UText bytes) override { Add("s", At(p) + bytes.ToStdString()); }
  void ReportStringConstantTooLong(LexemePosition p) override { Add("StringConstantTooLong", At(p)); }
  void ReportUnfinishedStringConstant(LexemePosition p) override { Add("UnfinishedStringConstant", At(p)); }
  void ReportStringEncodingError(LexemePosition p) override { Add("StringEncodingError", At(p)); }
  void AcceptNumeral(LexemePosition p, NumeralValue v) override {
    Add("#", At(p) + std::to_string(v.High()) + ":" + std::to_string(v.Low()));
  }
  void ReportIntegerConstantTooLarge(LexemePosition p) override { Add("IntegerConstantTooLarge", At(p)); }
  void ReportUnexpectedCharacter(LexemePosition p, unsigned char c) override { Add("?", At(p) + std::to_string(c)); }
  void ReportUnfinishedComment(LexemePosition p) override { Add("UnfinishedComment", At(p)); }
  void Begin() override { lexemes.clear(); }
  void End(std::uint32_t count) override { Add("end", std::to_string(count)); }

 private:
  // Offsets count from the start of the text, not of the piece, so a recogniser that lost its
  // place at the cut would show up here, as "0-2" against "3-5" for instance.
  static std::string At(LexemePosition p) { return std::to_string(p.start) + "-" + std::to_string(p.end) + " "; }
  void Add(const char* kind, const std::string& text = "") { lexemes.push_back(kind + (" " + text)); }
};

// Needs cut <= size; at either limit one of the two pieces is empty.
std::vector<std::string> Lex(const char* text, std::size_t size, std::size_t cut) {
  Collector collector;
  GuardLexer lexer(&collector);
  lexer.Reset();
  try {
    lexer.Receive(UText(text, cut));
    lexer.Receive(UText(text + cut, size - cut));
    lexer.End();
  } catch (const DataOverflow&) {
    // An overflow is a result to compare, not a failure: the lexemes before it are kept, so both
    // runs must overflow at the same place in the list.
    collector.lexemes.push_back("DataOverflow");
  }
  return collector.lexemes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // There is no byte to choose the cut from, and the remainder below would divide by zero.
  if (size == 0) return 0;
  // The remainder lies between 0 and size - 1, which is the length of the text. Five bytes
  // starting with 9 give cut 4 and length 4, so the second piece is empty.
  const std::size_t cut = data[0] % size;
  const char* text = reinterpret_cast<const char*>(data) + 1;
  const std::size_t length = size - 1;
  const std::vector<std::string> whole = Lex(text, length, 0);
  // Aborting is how libFuzzer learns of a failure and keeps the input that caused it.
  if (Lex(text, length, cut > length ? length : cut) != whole) std::abort();
  return 0;
}
