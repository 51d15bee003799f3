/*
 * Binds a server's metrics to its registry and builds the label texts that select a series within
 * a family. A request's labels come from BoundedRequestLabelText, and the resulting text goes to
 * ObserveMicroseconds, which finds or makes the series and records the time in seconds.
 */
#include "http/server/server_metrics.h"

namespace {

// The series without labels is the one filed under the empty label text.
Counter& UnlabelledCounter(MetricsRegistry& registry, UText name, UText help) {
  return registry.Counters(name, help).FindOrAdd(UText());
}

// For example, a"b becomes a\"b, so the quote cannot end the label value early.
std::string EscapedLabelValue(UText value) {
  std::string escaped;
  for (char c : value.View()) {
    if (c == '\\' || c == '"') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace

const std::vector<double>& DefaultHistogramBuckets() {
  static const std::vector<double> buckets{0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};
  return buckets;
}

// The members are references into the registry, which therefore has to outlive this object.
ServerMetrics::ServerMetrics(MetricsRegistry& registry)
    : handledRequests(UnlabelledCounter(registry, "vantor_http_server_handled_requests_count",
                                        "Number of requests handled by the HTTP Server")),
      acceptedSockets(UnlabelledCounter(registry, "vantor_http_server_accepted_sockets_count",
                                        "Number of accepted sockets by the HTTP Server")),
      activeConnections(registry
                            .Gauges("vantor_http_server_active_connections",
                                    "Number of currently active connections in the HTTP Server")
                            .FindOrAdd(UText())),
      requestParsingTime(
          registry.Histograms("vantor_http_server_request_parsing_time", "Accept times per HTTP Server route")),
      handlersProcessingTime(registry.Histograms("vantor_http_server_handlers_processing_time",
                                                 "Processing times per HTTP Server handler")) {}

std::string RequestLabelText(UText method, UText route, UText contentType) {
  std::string text(FormatLabelPair("method", method).AsUText().View());
  text += ',';
  text += FormatLabelPair("route", route).AsUText().View();
  if (!contentType.IsEmpty()) {
    text += ',';
    text += FormatLabelPair("contentType", UText(EscapedLabelValue(contentType))).AsUText().View();
  }
  return text;
}

// With 63 series in the family a new content type still gets its own, the 64th; from then on a new
// one falls back to method and route, while known label texts keep their series. The size counts
// all the family's series, those without a content type included.
std::string BoundedRequestLabelText(const HistogramFamily& family, UText method, UText route, UText contentType) {
  std::string labels = RequestLabelText(method, route, contentType);
  if (contentType.IsEmpty() || family.Metrics().size() < kMostContentTypeSeries ||
      family.Metrics().contains(labels))
    return labels;
  return RequestLabelText(method, route, UText());
}

// 1,500,000 microseconds are observed as 1.5, which the default buckets first count under the
// bound 2.5.
void ObserveMicroseconds(HistogramFamily& family, UText labels, std::int64_t microseconds) {
  family.FindOrAdd(labels, DefaultHistogramBuckets()).Observe(static_cast<double>(microseconds) / 1000000.0);
}
