#include "http/server/writing_connections.h"

#include <algorithm>
#include <limits>

#include "http/server/http_texts.h"
#include "platform/exceptions/describe_exception.h"

namespace {

std::uint64_t Share(std::uint32_t kibPerSecond, std::size_t connections) {
  if (kibPerSecond == 0) return 0;
  const std::uint64_t bytes = std::uint64_t{kibPerSecond} * 1024;
  return std::max<std::uint64_t>(1, connections ? bytes / connections : bytes);
}

void Tighten(std::uint64_t& rate, std::uint64_t to) {
  if (to != 0 && (rate == 0 || rate > to)) rate = to;
}

std::string PeerText(const HTTPRequestParameters& request) { return IPAddress::Format(request.peer).ToStdString(); }

}  // namespace

ServerRateShares ShareRates(const HTTPServerConfig& config, std::size_t connections) {
  ServerRateShares shares;
  shares.total = Share(config.throttleKBPS, connections);
  shares.maximum = Share(config.dynamicMaxKBPS, connections);
  shares.minimum = Share(config.dynamicMinKBPS, connections);
  shares.fraction = connections ? config.dynamicFraction / static_cast<double>(connections) : config.dynamicFraction;
  return shares;
}

ConnectionRates RatesFor(const ServerRateShares& shares, bool loopback, const ThrottleRequest& request,
                         bool backChannel, const std::map<std::string, std::size_t>& groups) {
  std::uint64_t total = loopback ? 0 : shares.total;
  std::uint64_t maximum = shares.maximum;
  std::uint64_t minimum = shares.minimum;
  double fraction = shares.fraction;
  if (std::uint64_t rate = request.downloadBytesPerSecond) {
    if (!request.group.empty()) {
      const auto found = groups.find(request.group);
      if (found != groups.end()) rate = rate >= found->second ? rate / found->second : 1;
    }
    Tighten(total, rate);
  }
  Tighten(maximum, request.dynamic.maximumBytesPerSecond);
  Tighten(minimum, request.dynamic.minimumBytesPerSecond);
  if (request.dynamic.percentage != 0) {
    const double asked = request.dynamic.percentage / 100.0;
    if (fraction == 0 || fraction > asked) fraction = asked;
  }
  ConnectionRates rates;
  rates.dynamic = backChannel;
  rates.total = total;
  rates.maximum = maximum;
  rates.minimum = minimum;
  rates.fraction = fraction <= 0 || fraction > 1 ? 1 : fraction;
  rates.serverShare = loopback ? 0 : shares.total;
  return rates;
}

WritingHTTPConnection::WritingHTTPConnection(std::shared_ptr<HTTPRequestParameters> request,
                                             std::unique_ptr<AsyncDataReader> reader, const HTTPServerConfig& config,
                                             const ThrottleRequest& throttle, HTTPServerLogger& logger,
                                             MonotonicClock clock)
    : request_(std::move(request)),
      reader_(std::move(reader)),
      writer_(request_->socket),
      config_(config),
      logger_(logger),
      throttle_(throttle),
      arrivals_(clock),
      windowStart_(clock()),
      lastActivity_(windowStart_) {
  arrivals_.Throttle().Begin();
  arrivals_.Begin();
}

bool WritingHTTPConnection::BackChannelActive() const { return config_.sendBackChannel && throttle_.dynamic.enabled; }

void WritingHTTPConnection::SetRates(const ConnectionRates& rates) {
  dynamic_ = rates.dynamic;
  unpaced_ = !rates.dynamic && rates.total == 0;
  serverShare_ = rates.serverShare;
  const auto perMicrosecond = [](std::uint64_t rate) {
    return rate == 0 ? DynamicThrottlePolicy::NoRateLimit : ThrottleRate::PerSecond(static_cast<double>(rate));
  };
  if (dynamic_) {
    arrivals_.Policy().SetMaximumRate(perMicrosecond(rates.maximum));
    arrivals_.Throttle().SetMinimumRate(ThrottleRate::PerSecond(static_cast<double>(rates.minimum)));
    arrivals_.Policy().SetFraction(rates.fraction);
  } else {
    arrivals_.Policy().SetMaximumRate(perMicrosecond(rates.total));
  }
}

bool WritingHTTPConnection::WantsToWrite(std::int64_t now) {
  if (unpaced_) return !reader_->AtEnd();
  TimeDebtDataThrottle& throttle = arrivals_.Throttle();
  if (now + 15000 >= throttle.NextSendTime() && throttle.Allowance() > 0) return !reader_->AtEnd();
  lastActivity_ = now;
  return false;
}

void WritingHTTPConnection::WriteStep(std::int64_t now) {
  if (unpaced_) {
    WriteUnpaced(now);
  } else {
    TimeDebtDataThrottle& throttle = arrivals_.Throttle();
    const std::uint32_t allowance = throttle.Allowance();
    const std::size_t written = reader_->ReadInto(writer_, allowance);
    throttle.Sent(now, static_cast<std::uint32_t>(written), allowance);
    if (written > 0) {
      lastActivity_ = now;
      bytesSent_ += written;
    }
  }
  if (reader_->AtEnd() && !BackChannelActive()) Finish();
}

// Pieces the size of a TLS record (or larger on plain connections) until the socket takes less
// than a piece: the reader holds no more than one piece, and the pump waits only on a full
// socket.
void WritingHTTPConnection::WriteUnpaced(std::int64_t now) {
  const std::size_t piece = request_->socket.Session() ? kTLSPiece : kPlainPiece;
  std::size_t written = 0;
  while (written < kMostUnpacedPerPass && !reader_->AtEnd()) {
    const std::size_t taken = reader_->ReadInto(writer_, piece);
    written += taken;
    if (taken < piece) break;
  }
  if (written > 0) {
    lastActivity_ = now;
    bytesSent_ += written;
  }
}

void WritingHTTPConnection::ReadBackChannel() {
  char buffer[1024];
  MutableUText range(buffer, sizeof buffer);
  const std::size_t count = request_->socket.Read(range);
  // 0 bytes without an exception is a TLS record still incomplete: the peer has not gone.
  if (count > 0) arrivals_.Receive(UText(buffer, count));
  if (reader_->AtEnd() && arrivals_.Policy().AcknowledgedEnd() >= bytesSent_) Finish();
}

bool WritingHTTPConnection::Delivered() {
  return reader_->AtEnd() && !reader_->EndedShort() &&
         (!BackChannelActive() || arrivals_.Policy().AcknowledgedEnd() >= bytesSent_);
}

void WritingHTTPConnection::CheckWriteIdle(std::int64_t now) {
  if (finished_) return;
  if (now - lastActivity_ > config_.writeTimeout) return Finish();
  const std::uint64_t windowBytes = bytesSent_ - windowStartBytes_;
  const std::int64_t window = now - windowStart_;
  if (BelowMinimumRate(now)) {
    logger_.LogMessage(UText("Response to " + PeerText(*request_) + " too slow, " + std::to_string(windowBytes) +
                             " bytes in " + std::to_string(window / 1000000) + " s"));
    // What was sent is half a response: the connection cannot carry another.
    request_->closeAfterResponse = true;
    Finish();
  }
}

bool WritingHTTPConnection::BelowMinimumRate(std::int64_t now) {
  // A back channel paces by the client's acknowledgements, which the client may slow as it likes.
  if (config_.minimumWriteRate == 0 || dynamic_) return false;
  const std::int64_t window = now - windowStart_;
  if (window <= config_.writeRateGrace) return false;
  std::uint64_t rate = config_.minimumWriteRate;
  if (serverShare_ != 0) rate = std::min<std::uint64_t>(rate, serverShare_ / 2);
  const std::uint64_t sent = bytesSent_ - windowStartBytes_;
  if (static_cast<double>(sent) < static_cast<double>(rate) * static_cast<double>(window) / 1e6) return true;
  windowStart_ = now;
  windowStartBytes_ = bytesSent_;
  return false;
}

void WritingHTTPConnection::Abandon() {
  finished_ = true;
  try {
    request_->socket.Close();
  } catch (...) {
    // The descriptor is gone whatever close said.
  }
}

void WritingHTTPConnection::Finish() {
  if (finished_) return;
  arrivals_.Throttle().End();
  arrivals_.End();
  if (logger_.WantsMessages()) logger_.LogMessage(UText("Closing HTTP connection on " + PeerText(*request_)));
  // A response cut short leaves the client waiting for the rest: only the end of the connection
  // tells it, and nothing further may follow on it.
  bool close = !config_.useKeepAlive || request_->closeAfterResponse || !Delivered();
  if (!close) {
    const UText connection = request_->headers.FirstValue("Connection");
    close = UTextEqualsIgnoringCase(connection, "Close") || request_->method != HTTPMethod::Get;
  }
  if (close) request_->socket.Close();
  finished_ = true;
}

void ResponseWriters::Respond(std::shared_ptr<HTTPRequestParameters> request, HTTPResponse response, bool notice) {
  const ThrottleRequest throttle = ParseThrottleHeaders(request->headers, request->peer);
  std::string prelude;
  WritePrelude(prelude, config_, throttle, static_cast<std::int64_t>(std::time(nullptr)));
  AddSecurityHeaders(response.headers, config_);
  auto reader = std::make_unique<AsyncHTTPResponseReader>(response, UText(prelude));
  auto connection = std::make_unique<WritingHTTPConnection>(std::move(request), std::move(reader), config_, throttle,
                                                            logger_, clock_);
  connection->SetNotice(notice);
  Add(std::move(connection));
}

namespace {

// What every writer's rates are worked out from in one pass: the shares and the group counts.
struct RateBasis {
  ServerRateShares shares;
  std::map<std::string, std::size_t> groups;
};

RateBasis BasisOf(const HTTPServerConfig& config, const std::list<std::unique_ptr<WritingHTTPConnection>>& list) {
  RateBasis basis{ShareRates(config, list.size()), {}};
  for (const auto& connection : list)
    if (!connection->Throttle().group.empty()) ++basis.groups[connection->Throttle().group];
  return basis;
}

void GiveRates(WritingHTTPConnection& connection, const RateBasis& basis) {
  const bool loopback = IPAddress::IsLoopback(connection.Request().peer);
  connection.SetRates(
      RatesFor(basis.shares, loopback, connection.Throttle(), connection.BackChannelActive(), basis.groups));
  connection.MarkStarted();
}

}  // namespace

void ResponseWriters::PrepareWriters(SocketSet& set) {
  const std::int64_t now = clock_();
  const RateBasis basis = BasisOf(config_, connections_);
  for (const auto& connection : connections_) {
    GiveRates(*connection, basis);
    const int descriptor = connection->Request().socket.Descriptor();
    if (connection->BackChannelActive()) set.AddForReading(descriptor);
    if (connection->WantsToWrite(now)) set.AddForWriting(descriptor);
  }
}

namespace {
ResponseNotice NoticeOf(const WritingHTTPConnection& connection) {
  return {PeerText(connection.Request()), connection.Request().url};
}
}  // namespace

ResponseWriters::ConnectionList::iterator ResponseWriters::Settle(ConnectionList::iterator it,
                                                                  const std::string* failure) {
  WritingHTTPConnection& connection = **it;
  if (failure) {
    logger_.LogMessage(UText("PumpSockets write error with client " + PeerText(connection.Request()) + ": " + *failure));
    connection.Abandon();
    if (connection.WantsNotice()) notices_.Failed(NoticeOf(connection));
    return connections_.erase(it);
  }
  if (!connection.IsFinished()) return ++it;
  // A write timeout before the last byte arrived is a failed transfer, not a finished one.
  if (connection.WantsNotice())
    (connection.Delivered() ? notices_.Completed(NoticeOf(connection)) : notices_.Failed(NoticeOf(connection)));
  return connections_.erase(it);
}

void ResponseWriters::PumpWriters(const SocketSet& set, std::int64_t now) {
  for (auto it = connections_.begin(); it != connections_.end();) {
    WritingHTTPConnection& connection = **it;
    const int descriptor = connection.Request().socket.Descriptor();
    try {
      // Without a back channel, what the client sends now is its next request: it waits for
      // the reading connection that follows this response.
      if (connection.BackChannelActive() &&
          (set.IsReadable(descriptor) || connection.Request().socket.HasPendingTLSData()))
        connection.ReadBackChannel();
      if (!connection.IsFinished() && set.IsWritable(descriptor)) connection.WriteStep(now);
      connection.CheckWriteIdle(now);
    } catch (...) {
      const std::string failure = DescribeCurrentException();
      it = Settle(it, &failure);
      continue;
    }
    it = Settle(it, nullptr);
  }
}

void ResponseWriters::WriteFresh(std::int64_t now) {
  if (std::all_of(connections_.begin(), connections_.end(), [](const auto& c) { return c->Started(); })) return;
  const RateBasis basis = BasisOf(config_, connections_);
  for (auto it = connections_.begin(); it != connections_.end();) {
    WritingHTTPConnection& connection = **it;
    if (connection.Started()) {
      ++it;
      continue;
    }
    try {
      GiveRates(connection, basis);
      if (connection.WantsToWrite(now)) connection.WriteStep(now);
    } catch (...) {
      const std::string failure = DescribeCurrentException();
      it = Settle(it, &failure);
      continue;
    }
    it = Settle(it, nullptr);
  }
}
