#include "http/server/metrics.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/peer.h"

namespace {

// Collects the text and counts the calls of a text receiver.
class RecordingReceiver : UTextReceiver<UTF8> {
 public:
  UTextReceiver<UTF8>& AsReceiver() { return *this; }
  std::string text;
  int begins = 0;
  int ends = 0;
  int pieces = 0;

 private:
  void Begin(const UTF8&) override { ++begins; }
  void Receive(UText piece) override {
    ++pieces;
    text.append(piece.begin, piece.Length());
  }
  void End() override { ++ends; }
};

std::string Written(const MetricsRegistry& registry) {
  RecordingReceiver receiver;
  MetricsTextWriter writer(receiver.AsReceiver());
  registry.WriteTo(writer);
  EXPECT_EQ(receiver.begins, 1);
  EXPECT_EQ(receiver.ends, 1);
  return receiver.text;
}

TEST(MetricsText, CounterFamilyExample) {
  MetricsRegistry registry;
  registry.Counters(UText("requests"), UText("Requests seen")).FindOrAdd(UText()).Add(5);
  EXPECT_EQ(Written(registry), "# HELP requests Requests seen\n# TYPE requests counter\nrequests 5\n\n");
}

TEST(MetricsText, EmptyRegistryWritesNothingBetweenBeginAndEnd) {
  MetricsRegistry registry;
  RecordingReceiver receiver;
  MetricsTextWriter writer(receiver.AsReceiver());
  registry.WriteTo(writer);
  EXPECT_EQ(receiver.begins, 1);
  EXPECT_EQ(receiver.ends, 1);
  EXPECT_EQ(receiver.pieces, 0);
}

TEST(MetricsText, LinesOfEachKind) {
  MetricsRegistry registry;
  registry.Counters(UText("empty_family"), UText(""));
  GaugeFamily& gauges = registry.Gauges(UText("g"), UText("A gauge"));
  gauges.FindOrAdd(UText()).Set(-3);
  // A later registration under the same name keeps the first help text and metric.
  registry.Gauges(UText("g"), UText("ignored")).FindOrAdd(UText()).Decrement();
  HistogramFamily& histograms = registry.Histograms(UText("h"), UText("H"));
  histograms.FindOrAdd(UText(), std::vector<double>{});
  Histogram& labelled = histograms.FindOrAdd(UText("k=\"a\"b\nc\""), std::vector<double>{1, 2});
  labelled.Observe(1);
  labelled.Observe(1.5);
  labelled.Observe(3);
  const std::string text = Written(registry);

  // Numbers as the system's float text writes them (integral values with one decimal).
  // Families in registration order: counters, gauges, histograms; label map order is free.
  EXPECT_EQ(text.substr(0, text.find("# HELP h H")),
            "# HELP empty_family \n# TYPE empty_family counter\n\n"
            "# HELP g A gauge\n# TYPE g gauge\ng -4\n\n");
  EXPECT_NE(text.find("h_bucket{le=\"inf\"} 0\nh_sum 0.0\nh_count 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("h_bucket{le=\"1.0\",k=\"a\"b\nc\"} 1\n"
                      "h_bucket{le=\"2.0\",k=\"a\"b\nc\"} 2\n"
                      "h_bucket{le=\"inf\",k=\"a\"b\nc\"} 3\n"
                      "h_sum{k=\"a\"b\nc\"} 5.500000\n"
                      "h_count{k=\"a\"b\nc\"} 3\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");

  MetricsRegistry labelledGauge;
  labelledGauge.Gauges(UText("g"), UText("x")).FindOrAdd(FormatLabelPair(UText("method"), UText("GET")).AsUText()).Set(-3);
  EXPECT_EQ(Written(labelledGauge), "# HELP g x\n# TYPE g gauge\ng{method=\"GET\"} -3\n\n");
}

TEST(MetricsText, LabelPairsAreNotEscaped) {
  EXPECT_EQ(FormatLabelPair(UText("route"), UText("/a\"b\\")).AsUText().ToStdString(), "route=\"/a\"b\\\"");
  EXPECT_EQ(FormatLabelPair(UText("n"), UText()).AsUText().ToStdString(), "n=\"\"");
}

TEST(MetricsText, UnknownKindFailsAfterTheHelpLine) {
  RecordingReceiver receiver;
  MetricsTextWriter writer(receiver.AsReceiver());
  writer.Begin();
  try {
    writer.WriteFamilyHeader(UText("x"), UText("y"), 3);
    FAIL();
  } catch (const UnknownMetricType& failure) {
    EXPECT_EQ(failure.GetMessage().ToStdString(), "Unknown metric type");
  }
  EXPECT_EQ(receiver.text, "# HELP x y\n");
}

TEST(Histogram, BucketsAndCumulativeCounts) {
  Histogram histogram({1, 2});
  histogram.Observe(1);
  histogram.Observe(1.5);
  histogram.Observe(3);
  const HistogramSnapshot snapshot = histogram.Collect();
  EXPECT_EQ(snapshot.count, 3u);
  EXPECT_DOUBLE_EQ(snapshot.sum, 5.5);
  ASSERT_EQ(snapshot.buckets.size(), 3u);
  const std::uint64_t cumulative[] = {1, 2, 3};
  const double bounds[] = {1, 2, std::numeric_limits<double>::infinity()};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(snapshot.buckets[i].first, cumulative[i]);
    EXPECT_EQ(snapshot.buckets[i].second, bounds[i]);
  }

  // No bounds: one bucket for everything.
  Histogram single({});
  single.Observe(-1e300);
  single.Observe(7);
  EXPECT_EQ(single.Collect().buckets.size(), 1u);
  EXPECT_EQ(single.Collect().buckets[0].first, 2u);
}

TEST(Histogram, BoundsMustNotDecrease) {
  EXPECT_NO_THROW(Histogram({0.1, 0.1, 0.5}));
  EXPECT_NO_THROW(Histogram({0.5}));
  try {
    Histogram({0.5, 0.1});
    FAIL();
  } catch (const InvalidBucketsArgument& failure) {
    EXPECT_EQ(failure.GetMessage().ToStdString(), "Invalid buckets argument for histogram metric");
  }
  // Equal bounds: a value on them counts in the first of them.
  Histogram equal({0.1, 0.1, 0.5});
  equal.Observe(0.1);
  EXPECT_EQ(equal.Collect().buckets[0].first, 1u);
}

TEST(MetricsText, ReadByThePrometheusParser) {
  ASSERT_TRUE(TestPeer::Available("/usr/bin/python3"));
  MetricsRegistry registry;
  registry.Counters(UText("vantor_http_server_handled_requests_count"), UText("Number of requests handled by the HTTP Server"))
      .FindOrAdd(UText())
      .Add(7);
  registry.Gauges(UText("vantor_http_server_active_connections"), UText("Number of currently active connections"))
      .FindOrAdd(UText())
      .Set(2);
  HistogramFamily& times = registry.Histograms(UText("vantor_http_server_handlers_processing_time"),
                                               UText("Processing times per HTTP Server handler"));
  const std::vector<double> bounds = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};
  const AutoUString<UTF8> get = FormatLabelPair(UText("method"), UText("GET"));
  AutoUString<UTF8> labels(get);
  labels.Append(UText(",")).Append(FormatLabelPair(UText("route"), UText("/data")).AsUText());
  Histogram& timing = times.FindOrAdd(labels.AsUText(), bounds);
  for (double seconds : {0.001, 0.02, 0.02, 0.3, 4.0, 11.0}) timing.Observe(seconds);
  times.FindOrAdd(get.AsUText(), bounds).Observe(0.5);

  const std::string script = R"(
import sys
from prometheus_client.parser import text_string_to_metric_families
for family in text_string_to_metric_families(open(sys.argv[1]).read()):
    print(family.name, family.type, family.documentation, sep='|')
    series = {}
    for s in family.samples:
        key = tuple(sorted((k, v) for k, v in s.labels.items() if k != 'le'))
        series.setdefault(key, []).append(s)
    for key, samples in sorted(series.items()):
        if family.type != 'histogram':
            print(' ', dict(key), samples[0].value)
            continue
        buckets = [s for s in samples if s.name.endswith('_bucket')]
        counts = [b.value for b in buckets]
        les = [float(b.labels['le']) for b in buckets]
        assert counts == sorted(counts), counts
        assert les == sorted(les) and les[-1] == float('inf'), les
        total = [s.value for s in samples if s.name.endswith('_count')]
        sums = [s.value for s in samples if s.name.endswith('_sum')]
        assert total == [counts[-1]], (total, counts)
        print(' ', dict(key), len(buckets), [int(c) for c in counts], round(sums[0], 6), int(total[0]))
)";
  const std::string text = Written(registry);
  char name[] = "/tmp/tvk_metrics_XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ::close(fd);
  std::ofstream(std::string(name) + ".py") << script;
  const std::string parsed =
      TestPeer::RunWithInputFile("/usr/bin/python3 '" + std::string(name) + ".py' \"$IN\" 2>&1", text);
  std::remove(name);
  std::remove((std::string(name) + ".py").c_str());
  EXPECT_EQ(parsed,
            "vantor_http_server_handled_requests_count|counter|Number of requests handled by the HTTP Server\n"
            "  {} 7.0\n"
            "vantor_http_server_active_connections|gauge|Number of currently active connections\n"
            "  {} 2.0\n"
            "vantor_http_server_handlers_processing_time|histogram|Processing times per HTTP Server handler\n"
            "  {'method': 'GET'} 12 [0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1] 0.5 1\n"
            "  {'method': 'GET', 'route': '/data'} 12 [1, 1, 3, 3, 3, 3, 4, 4, 4, 5, 5, 6] 15.341 6\n")
      << text;
}

TEST(Metrics, UpdatesFromManyThreadsWhileWriting) {
  MetricsRegistry registry;
  Counter& counter = registry.Counters(UText("c"), UText("c")).FindOrAdd(UText());
  Gauge& gauge = registry.Gauges(UText("g"), UText("g")).FindOrAdd(UText());
  Histogram& histogram = registry.Histograms(UText("h"), UText("h")).FindOrAdd(UText(), std::vector<double>{0.5});
  constexpr int kThreads = 4;
  constexpr int kRounds = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        counter.Increment();
        gauge.Increment();
        gauge.Add(2);
        gauge.Subtract(3);
        gauge.Increment();
        histogram.Observe(i % 2 ? 1.0 : 0.25);
      }
    });
  // The registry is written while the updates run; every snapshot is consistent.
  for (int i = 0; i < 20; ++i) {
    const HistogramSnapshot snapshot = histogram.Collect();
    EXPECT_EQ(snapshot.count, snapshot.buckets.back().first);
    Written(registry);
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter.Value(), std::uint64_t{kThreads} * kRounds);
  EXPECT_EQ(gauge.Value(), std::int64_t{kThreads} * kRounds);
  const HistogramSnapshot snapshot = histogram.Collect();
  EXPECT_EQ(snapshot.count, std::uint64_t{kThreads} * kRounds);
  EXPECT_EQ(snapshot.buckets[0].first, std::uint64_t{kThreads} * kRounds / 2);
  EXPECT_DOUBLE_EQ(snapshot.sum, kThreads * (kRounds / 2) * 1.25);
}

}  // namespace
