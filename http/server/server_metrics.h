// The five metrics every HTTPS server keeps in its own registry: requests handled, sockets
// accepted, the connections active when the metrics were last written, and the times from
// accept to dispatch and of the handlers, by method, route and content type.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "http/server/metrics.h"
#include "platform/text_range.h"

// Upper bounds in seconds: 0.005 ... 10.
const std::vector<double>& DefaultHistogramBuckets();

struct ServerMetrics {
  // Registered in the server's order; existing families of the same names are reused.
  explicit ServerMetrics(MetricsRegistry& registry);

  Counter& handledRequests;
  Counter& acceptedSockets;
  Gauge& activeConnections;
  HistogramFamily& requestParsingTime;
  HistogramFamily& handlersProcessingTime;
};

// method="...",route="..." and, when the type is not empty, ,contentType="..."; the type comes
// from the client and has its backslashes and quotes escaped so it cannot add labels.
std::string RequestLabelText(UText method, UText route, UText contentType);

// The label series a client's content types may add to a family: beyond them, a request with a
// type the family has no series for is counted under its method and route alone, so that
// clients sending ever new types cannot grow the server without bound.
inline constexpr std::size_t kMostContentTypeSeries = 64;
// RequestLabelText within that bound for `family`.
std::string BoundedRequestLabelText(const HistogramFamily& family, UText method, UText route, UText contentType);

// Observed in the series of the label text, made with the default buckets when new.
void ObserveMicroseconds(HistogramFamily& family, UText labels, std::int64_t microseconds);
