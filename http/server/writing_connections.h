// Sending responses, paced: every pass of the socket pump shares the configured rates among the
// writing connections, tightens them by what each client asked for, and moves as many bytes as
// each connection's throttle allows. A client with a back channel reports arrival times; its
// connection ends only once it has acknowledged every byte.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "http/client/arrival_time_maker.h"
#include "http/server/async_response_readers.h"
#include "http/server/http_request_reading.h"
#include "http/server/server_sockets.h"
#include "http/server/throttle_headers.h"

// Rates in bytes per second, 0 for no limit.
struct ServerRateShares {
  std::uint64_t total = 0;
  std::uint64_t maximum = 0;
  std::uint64_t minimum = 0;
  double fraction = 0;
};

// The configured rates divided among `connections` writers (each share at least 1).
ServerRateShares ShareRates(const HTTPServerConfig& config, std::size_t connections);

struct ConnectionRates {
  bool dynamic = false;
  std::uint64_t total = 0;    // fixed mode
  std::uint64_t maximum = 0;  // dynamic mode
  std::uint64_t minimum = 0;
  double fraction = 1;
  // The server's own share before the client's request tightened it (0 for no limit): what a
  // slow client may ask for does not lower the rate the connection must keep.
  std::uint64_t serverShare = 0;
};

// One connection's rates from the shares, whether it is on loopback, its request and the number
// of writers in each throttle group.
ConnectionRates RatesFor(const ServerRateShares& shares, bool loopback, const ThrottleRequest& request,
                         bool backChannel, const std::map<std::string, std::size_t>& groups);

// A response the server was asked to report on: who asked and for what.
struct ResponseNotice {
  std::string peer;
  std::string url;
  bool operator==(const ResponseNotice&) const = default;
};

// A file transfer that was started.
struct FileServedNotice {
  FileLocation file;
  std::string url;
  std::string peer;
};

// Kept by the writers until the pump hands them on; each Take empties its list.
class ResponseNotices {
 public:
  void Completed(ResponseNotice notice) { completed_.push_back(std::move(notice)); }
  void Failed(ResponseNotice notice) { failed_.push_back(std::move(notice)); }
  void FileServed(FileServedNotice notice) { filesServed_.push_back(std::move(notice)); }
  std::vector<ResponseNotice> TakeCompleted() { return std::exchange(completed_, {}); }
  std::vector<ResponseNotice> TakeFailed() { return std::exchange(failed_, {}); }
  std::vector<FileServedNotice> TakeFilesServed() { return std::exchange(filesServed_, {}); }

 private:
  std::vector<ResponseNotice> completed_;
  std::vector<ResponseNotice> failed_;
  std::vector<FileServedNotice> filesServed_;
};

class WritingHTTPConnection {
 public:
  WritingHTTPConnection(std::shared_ptr<HTTPRequestParameters> request, std::unique_ptr<AsyncDataReader> reader,
                        const HTTPServerConfig& config, const ThrottleRequest& throttle, HTTPServerLogger& logger,
                        MonotonicClock clock);
  WritingHTTPConnection(const WritingHTTPConnection&) = delete;
  WritingHTTPConnection& operator=(const WritingHTTPConnection&) = delete;

  // The most an unpaced response offers the socket in one call: a TLS record, or a larger
  // piece on a plain connection.
  static constexpr std::size_t kTLSPiece = 16384;
  static constexpr std::size_t kPlainPiece = 131072;
  // What an unpaced response may send in one pass, so that one client cannot hold the pump.
  static constexpr std::size_t kMostUnpacedPerPass = 4194304;

  bool BackChannelActive() const;
  void SetRates(const ConnectionRates& rates);
  // No rate applies and no back channel: the response goes as fast as the socket takes it.
  bool Unpaced() const { return unpaced_; }
  bool WantsToWrite(std::int64_t now);
  void WriteStep(std::int64_t now);
  void ReadBackChannel();
  // Ends a response silent for the write timeout, or slower than the configured minimum rate.
  void CheckWriteIdle(std::int64_t now);
  void Finish();
  // After a failure: the connection ends with the response, whatever keep-alive says.
  void Abandon();

  bool Started() const { return started_; }
  void MarkStarted() { started_ = true; }
  // Whether the end of this response goes into the notice lists (off unless its creator asks).
  void SetNotice(bool notice) { notice_ = notice; }
  bool WantsNotice() const { return notice_; }
  // All of the response went out and, with a back channel, was acknowledged (a write timeout can
  // finish a connection before that).
  bool Delivered();

  bool IsFinished() const { return finished_; }
  std::uint64_t BytesSent() const { return bytesSent_; }
  const ThrottleRequest& Throttle() const { return throttle_; }
  const HTTPRequestParameters& Request() const { return *request_; }
  ArrivalTimeMaker& Arrivals() { return arrivals_; }

 private:
  std::shared_ptr<HTTPRequestParameters> request_;
  std::unique_ptr<AsyncDataReader> reader_;
  AsyncSocketWriter writer_;
  const HTTPServerConfig& config_;
  HTTPServerLogger& logger_;
  ThrottleRequest throttle_;
  ArrivalTimeMaker arrivals_;
  void WriteUnpaced(std::int64_t now);
  // Whether the window that ends now carried less than the minimum rate; a window that did
  // not starts the next one.
  bool BelowMinimumRate(std::int64_t now);

  bool dynamic_ = false;
  bool unpaced_ = false;
  // Set once the writers have given the connection its rates.
  bool started_ = false;
  std::uint64_t bytesSent_ = 0;
  std::uint64_t serverShare_ = 0;
  // The rate is kept per window of the grace's length, not on average since the start: what
  // the kernel's buffers took at once must not pay for a reader that then takes a byte now
  // and then.
  std::int64_t windowStart_ = 0;
  std::uint64_t windowStartBytes_ = 0;
  std::int64_t lastActivity_ = 0;
  bool finished_ = false;
  bool notice_ = false;
};

// The server's writing connections, driven by the pump in two steps per pass.
class ResponseWriters {
 public:
  ResponseWriters(const HTTPServerConfig& config, HTTPServerLogger& logger, MonotonicClock clock)
      : config_(config), logger_(logger), clock_(std::move(clock)) {}

  // Takes the response over: throttle request, prelude, security headers, then a writer.
  // With `notice`, its end is recorded in the notice lists.
  void Respond(std::shared_ptr<HTTPRequestParameters> request, HTTPResponse response, bool notice = false);
  void Add(std::unique_ptr<WritingHTTPConnection> connection) { connections_.push_back(std::move(connection)); }

  void PrepareWriters(SocketSet& set);
  void PumpWriters(const SocketSet& set, std::int64_t now);
  // The responses made since the last PrepareWriters write what their throttle allows now,
  // without waiting for the next pass: their sockets are almost always writable, and a small
  // answer then leaves in the pass that read its request.
  void WriteFresh(std::int64_t now);

  std::size_t Count() const { return connections_.size(); }
  const std::list<std::unique_ptr<WritingHTTPConnection>>& Connections() const { return connections_; }
  const MonotonicClock& Clock() const { return clock_; }
  ResponseNotices& Notices() { return notices_; }

 private:
  using ConnectionList = std::list<std::unique_ptr<WritingHTTPConnection>>;
  // After a step: a finished connection, or one that failed with `failure`, leaves the list
  // (noticed when asked).
  ConnectionList::iterator Settle(ConnectionList::iterator it, const std::string* failure);

  const HTTPServerConfig& config_;
  HTTPServerLogger& logger_;
  MonotonicClock clock_;
  ConnectionList connections_;
  ResponseNotices notices_;
};
