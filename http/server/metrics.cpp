/*
 * Collects histogram observations and writes a whole metrics registry as text lines.
 * MetricsRegistry::WriteTo drives the writer: for each family it sends the header, then one call
 * per labelled metric, then the closing empty line. WriteFamilyHeader stores the family name that
 * the later sample lines start with, so it must come before them. A histogram is read through
 * Collect, which copies its state under the same mutex that Observe takes.
 */
#include "http/server/metrics.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "data/numerals/float_text.h"
#include "data/numerals/numerals.h"
#include "text/format/format_message.h"

// One count more than there are bounds: the extra one takes values above the last bound. Reading
// bounds_.size() here relies on bounds_ being declared, and so initialised, before counts_.
Histogram::Histogram(std::vector<double> bounds) : bounds_(std::move(bounds)), counts_(bounds_.size() + 1, 0) {
  for (std::size_t i = 1; i < bounds_.size(); ++i)
    if (bounds_[i - 1] > bounds_[i]) throw InvalidBucketsArgument();
}

void Histogram::Observe(double value) {
  const std::lock_guard<std::mutex> hold(mutex_);
  // Finds the first bound that is not less than the value. With bounds 1 and 5, the value 1 goes
  // to bucket 0, 3 to bucket 1 and 7 to bucket 2, the extra one.
  const auto bucket = std::lower_bound(bounds_.begin(), bounds_.end(), value) - bounds_.begin();
  ++counts_[static_cast<std::size_t>(bucket)];
  sum_ += value;
}

HistogramSnapshot Histogram::Collect() const {
  const std::lock_guard<std::mutex> hold(mutex_);
  HistogramSnapshot snapshot;
  snapshot.buckets.reserve(counts_.size());
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < counts_.size(); ++i) {
    // Counts are stored per bucket and summed only here: 2, 3, 1 become 2, 5, 6, so the last
    // bucket equals the total count.
    total += counts_[i];
    snapshot.buckets.emplace_back(total, i < bounds_.size() ? bounds_[i] : std::numeric_limits<double>::infinity());
  }
  snapshot.count = total;
  snapshot.sum = sum_;
  return snapshot;
}

namespace {

template <typename Metric, typename Write>
void WriteFamilies(const MetricsRegistry::Families<Metric>& families, MetricKind kind, MetricsTextWriter& writer,
                   Write write) {
  for (const auto& family : families) {
    writer.WriteFamilyHeader(family->Name(), family->Help(), static_cast<std::int32_t>(kind));
    // The metrics sit in an unordered map, so their order within a family is not fixed.
    for (const auto& [labels, metric] : family->Metrics()) write(UText(labels), *metric);
    writer.EndFamily();
  }
}

FloatText24 BoundText(double bound) {
  // Catches the infinite bound that Collect gives the last bucket, which is then written as "inf".
  if (std::fabs(bound) > std::numeric_limits<double>::max()) return FloatText24(UText("inf"));
  return FormatDouble(bound, 0.001);
}

}  // namespace

void MetricsRegistry::WriteTo(MetricsTextWriter& writer) const {
  writer.Begin();
  WriteFamilies(counters_, MetricKind::Counter, writer,
                [&](UText labels, const Counter& counter) { writer.WriteCounter(labels, counter); });
  WriteFamilies(gauges_, MetricKind::Gauge, writer,
                [&](UText labels, const Gauge& gauge) { writer.WriteGauge(labels, gauge); });
  WriteFamilies(histograms_, MetricKind::Histogram, writer,
                [&](UText labels, const Histogram& histogram) { writer.WriteHistogram(labels, histogram); });
  writer.End();
}

AutoUString<UTF8> FormatLabelPair(UText name, UText value) {
  // Made for every request: put together as the template {name}="{value}" would.
  std::string text;
  // The 3 stands for the equals sign and the two quotes.
  text.reserve(name.Length() + value.Length() + 3);
  text.append(name.View());
  text.append("=\"");
  text.append(value.View());
  text.push_back('"');
  AutoUString<UTF8> pair;
  pair.AssignUText(UText(text));
  return pair;
}

void MetricsTextWriter::Begin() { receiver_.Begin(UTF8()); }

void MetricsTextWriter::End() { receiver_.End(); }

void MetricsTextWriter::EndFamily() { receiver_.Receive(UText("\n")); }

void MetricsTextWriter::WriteFamilyHeader(UText name, UText help, std::int32_t kind) {
  family_.AssignUText(name);
  receiver_.Receive(FormatText(UText("# HELP {name} {help}{_lf}"), name, help).AsUText());
  UText type;
  switch (static_cast<MetricKind>(kind)) {
    case MetricKind::Counter: type = UText("counter"); break;
    case MetricKind::Gauge: type = UText("gauge"); break;
    case MetricKind::Histogram: type = UText("histogram"); break;
    default: throw UnknownMetricType();
  }
  receiver_.Receive(FormatText(UText("# TYPE {name} {type}{_lf}"), name, type).AsUText());
}

void MetricsTextWriter::Sample(UText suffix, UText labels, UText value) {
  AutoUString<UTF8> name(family_.AsUText());
  name.Append(suffix);
  // Without labels the braces are left out altogether. Where they are wanted they come from
  // {_obrace} and {_cbrace}, since a bare brace opens a field of the template.
  if (labels.IsEmpty())
    receiver_.Receive(FormatText(UText("{name} {value}{_lf}"), name, value).AsUText());
  else
    receiver_.Receive(FormatText(UText("{name}{_obrace}{label}{_cbrace} {value}{_lf}"), name, labels, value).AsUText());
}

void MetricsTextWriter::WriteCounter(UText labels, const Counter& counter) {
  Sample(UText(), labels, FormatDecimal64(counter.Value(), 1).Text());
}

void MetricsTextWriter::WriteGauge(UText labels, const Gauge& gauge) {
  Sample(UText(), labels, FormatSignedDecimal(gauge.Value(), 1).Text());
}

void MetricsTextWriter::WriteHistogram(UText labels, const Histogram& histogram) {
  const HistogramSnapshot snapshot = histogram.Collect();
  for (const auto& [cumulative, bound] : snapshot.buckets) {
    const FloatText24 up = BoundText(bound);
    const auto cc = FormatDecimal64(cumulative, 1);
    // The bound is itself a label, so bucket lines have braces even when the metric has no labels;
    // otherwise its labels follow after a comma, as in name_bucket{le="inf",path="/"} 6.
    if (labels.IsEmpty())
      receiver_.Receive(
          FormatText(UText("{name}_bucket{_obrace}le=\"{up}\"{_cbrace} {cc}{_lf}"), family_, up.Text(), cc.Text())
              .AsUText());
    else
      receiver_.Receive(FormatText(UText("{name}_bucket{_obrace}le=\"{up}\",{label}{_cbrace} {cc}{_lf}"), family_,
                                   up.Text(), labels, cc.Text())
                            .AsUText());
  }
  Sample(UText("_sum"), labels, FormatDouble(snapshot.sum, 0.000001).Text());
  Sample(UText("_count"), labels, FormatDecimal64(snapshot.count, 1).Text());
}
