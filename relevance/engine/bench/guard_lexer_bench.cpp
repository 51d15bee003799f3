// Throughput of the relevance lexer over a typical guard, fed whole and byte by byte.
#include <benchmark/benchmark.h>

#include <string>

#include "relevance/engine/guard_lexer.h"

namespace {

// Measures how many bytes per second the lexer takes in, using one fixed guard text. One benchmark
// hands over the text in a single Receive, the other in one-byte pieces, so comparing them shows
// what resuming between pieces costs. Both run Reset, Receive and End in each iteration, with an
// acceptor that counts the accepted lexemes and ignores the error reports, which keeps the work
// outside the lexer small.
class Counter : public GuardLexemeAcceptor {
 public:
  std::size_t lexemes = 0;
  void AcceptPhrase(const GuardParsingAction*) override { ++lexemes; }
  void AcceptName(UText) override { ++lexemes; }
  void ReportPhraseTooLong() override {}
  void ReportWordTooLong() override {}
  void AcceptOperator(LexemePosition, const GuardParsingAction*) override { ++lexemes; }
  void ReportInvalidOperator(LexemePosition) override {}
  void AcceptString(LexemePosition, UText) override { ++lexemes; }
  void ReportStringConstantTooLong(LexemePosition) override {}
  void ReportUnfinishedStringConstant(LexemePosition) override {}
  void ReportStringEncodingError(LexemePosition) override {}
  void AcceptNumeral(LexemePosition, NumeralValue) override { ++lexemes; }
  void ReportIntegerConstantTooLarge(LexemePosition) override {}
  void ReportUnexpectedCharacter(LexemePosition, unsigned char) override {}
  void ReportUnfinishedComment(LexemePosition) override {}
};

// The text is built on the first call and then shared, so the pieces cut from it stay valid.
const std::string& Guard() {
  static const std::string text =
      "exists file \"/etc/release\" whose (line 1 of it as lowercase contains \"solaris\" and "
      "(size of it > 100 or last modification time of it is greater than (now - 3 * day))) "
      "/* a comment */ and not exists process whose (name of it = \"%41gent\")";
  return text;
}

void WholeText(benchmark::State& state) {
  Counter counter;
  // Lexer and acceptor are built outside the timed loop; Reset makes the one lexer ready for each
  // pass.
  GuardLexer lexer(&counter);
  for (auto _ : state) {
    lexer.Reset();
    lexer.Receive(Guard());
    lexer.End();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * Guard().size()));
}
BENCHMARK(WholeText);

void BytePieces(benchmark::State& state) {
  Counter counter;
  GuardLexer lexer(&counter);
  // Taken once, so the inner loop does not call Guard for each byte.
  const std::string& text = Guard();
  for (auto _ : state) {
    lexer.Reset();
    for (std::size_t i = 0; i < text.size(); ++i) lexer.Receive(UText(text.data() + i, 1));
    lexer.End();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BytePieces);

}  // namespace

BENCHMARK_MAIN();
