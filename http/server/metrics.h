// The metrics registry of the HTTPS server: counters, gauges and histograms grouped in named
// families and keyed by label text, and the writer of the whole registry as one sample per
// line of plain UTF-8 text. Counter and gauge updates take no lock and allocate nothing, so
// they may run on any thread at any time; registering and writing are serialised by the owner.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/exceptions/exception_pl.h"
#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"
#include "text/strings/text_receiver.h"

struct InvalidBucketsArgument : ExceptionPL {
  InvalidBucketsArgument() : ExceptionPL(UText("Invalid buckets argument for histogram metric")) {}
};
struct UnknownMetricType : ExceptionPL {
  UnknownMetricType() : ExceptionPL(UText("Unknown metric type")) {}
};

class Counter {
 public:
  void Increment() { Add(1); }
  void Add(std::uint64_t amount) { value_.fetch_add(amount, std::memory_order_seq_cst); }
  std::uint64_t Value() const { return value_.load(std::memory_order_seq_cst); }

 private:
  std::atomic<std::uint64_t> value_{0};
};

class Gauge {
 public:
  void Increment() { Add(1); }
  void Decrement() { Subtract(1); }
  void Add(std::int64_t amount) { value_.fetch_add(amount, std::memory_order_seq_cst); }
  void Subtract(std::int64_t amount) { value_.fetch_sub(amount, std::memory_order_seq_cst); }
  void Set(std::int64_t value) { value_.store(value, std::memory_order_seq_cst); }
  std::int64_t Value() const { return value_.load(std::memory_order_seq_cst); }

 private:
  std::atomic<std::int64_t> value_{0};
};

struct HistogramSnapshot {
  std::uint64_t count = 0;
  double sum = 0.0;
  // (cumulative count, upper bound) per bucket; the last bound is positive infinity.
  std::vector<std::pair<std::uint64_t, double>> buckets;
};

class Histogram {
 public:
  // The bounds must not decrease; InvalidBucketsArgument when one exceeds its successor.
  explicit Histogram(std::vector<double> bounds);

  // Counts the value in the first bucket whose bound is not below it (the last bucket when
  // every bound is) and adds it to the sum.
  void Observe(double value);
  HistogramSnapshot Collect() const;

 private:
  std::vector<double> bounds_;
  std::vector<std::uint64_t> counts_;
  double sum_ = 0.0;
  mutable std::mutex mutex_;
};

enum class MetricKind : std::int32_t { Counter = 0, Gauge = 1, Histogram = 2 };

template <typename Metric>
class MetricFamily {
 public:
  MetricFamily(UText name, UText help) : name_(name), help_(help) {}

  UText Name() const { return name_.AsUText(); }
  UText Help() const { return help_.AsUText(); }
  // The metric of the label text, made from `arguments` when there is none yet.
  template <typename... Arguments>
  Metric& FindOrAdd(UText labels, Arguments&&... arguments) {
    // Found without a copy of the label text: requests look their metrics up this way.
    auto found = metrics_.find(labels.View());
    if (found != metrics_.end()) return *found->second;
    auto made = std::make_unique<Metric>(std::forward<Arguments>(arguments)...);
    Metric& metric = *made;
    metrics_.emplace(std::string(labels.View()), std::move(made));
    return metric;
  }
  struct LabelHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  using LabelMap = std::unordered_map<std::string, std::unique_ptr<Metric>, LabelHash, std::equal_to<>>;
  const LabelMap& Metrics() const { return metrics_; }

 private:
  LabelMap metrics_;
  AutoUString<UTF8> name_;
  AutoUString<UTF8> help_;
};

using CounterFamily = MetricFamily<Counter>;
using GaugeFamily = MetricFamily<Gauge>;
using HistogramFamily = MetricFamily<Histogram>;

class MetricsTextWriter;

class MetricsRegistry {
 public:
  template <typename Metric>
  using Families = std::vector<std::unique_ptr<MetricFamily<Metric>>>;

  Families<Counter>& CounterFamilies() { return counters_; }
  Families<Gauge>& GaugeFamilies() { return gauges_; }
  Families<Histogram>& HistogramFamilies() { return histograms_; }

  // The family of that exact name, appended with the help text when there is none (a later
  // help text for an existing name is ignored).
  CounterFamily& Counters(UText name, UText help) { return FindOrAppend(counters_, name, help); }
  GaugeFamily& Gauges(UText name, UText help) { return FindOrAppend(gauges_, name, help); }
  HistogramFamily& Histograms(UText name, UText help) { return FindOrAppend(histograms_, name, help); }

  // Every family in registration order, counters first, then gauges, then histograms.
  void WriteTo(MetricsTextWriter& writer) const;

 private:
  template <typename Metric>
  static MetricFamily<Metric>& FindOrAppend(Families<Metric>& families, UText name, UText help) {
    for (auto& family : families)
      if (UTextEquals(family->Name(), name)) return *family;
    families.push_back(std::make_unique<MetricFamily<Metric>>(name, help));
    return *families.back();
  }

  Families<Counter> counters_;
  Families<Gauge> gauges_;
  Families<Histogram> histograms_;
};

// `name="value"`; nothing is escaped.
AutoUString<UTF8> FormatLabelPair(UText name, UText value);

class MetricsTextWriter {
 public:
  explicit MetricsTextWriter(UTextReceiver<UTF8>& receiver) : receiver_(receiver) {}

  void Begin();
  void End();
  // The help and type lines; the name becomes the current family's. UnknownMetricType for a
  // kind other than the three, after the help line.
  void WriteFamilyHeader(UText name, UText help, std::int32_t kind);
  void WriteCounter(UText labels, const Counter& counter);
  void WriteGauge(UText labels, const Gauge& gauge);
  // All lines from one snapshot, so buckets, sum and count agree.
  void WriteHistogram(UText labels, const Histogram& histogram);
  // The empty line after a family.
  void EndFamily();

 private:
  void Sample(UText suffix, UText labels, UText value);

  UTextReceiver<UTF8>& receiver_;
  AutoUString<UTF8> family_;
};
