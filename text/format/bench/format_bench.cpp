// Cost of formatting a typical log line, and of a clock-form interval text.
#include <benchmark/benchmark.h>

#include "text/format/date_time_text.h"
#include "text/format/format_message.h"

// Times FormatText with three arguments and FormatTimeInterval with a fixed value, passing the
// start of the finished text to DoNotOptimize so that the work cannot be dropped as unused.
static void BM_FormatLogLine(benchmark::State& state) {
  for (auto _ : state) {
    AutoUString<UTF8> line =
        FormatText("Sending key exchange request to {relay} ({attempt} of {count})", UText("relay.example:52311"),
                   UText("2"), UText("5"));
    benchmark::DoNotOptimize(line.AsUText().begin);
  }
}
BENCHMARK(BM_FormatLogLine);

static void BM_FormatTimeInterval(benchmark::State& state) {
  for (auto _ : state) {
    // 3 days plus 3723 seconds: "3 days, 01:02:03" unless an override rewords it.
    AutoUString<UTF8> text = FormatTimeInterval(3 * 86400000000LL + 3723000000LL);
    benchmark::DoNotOptimize(text.AsUText().begin);
  }
}
BENCHMARK(BM_FormatTimeInterval);

BENCHMARK_MAIN();
