// Reading one request from an accepted connection: the request line and the header lines are
// cut from the arriving bytes and parsed into a shared request record; the bytes after the
// blank line that came in the same read stay in the record's buffer as the start of the body.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "data/streams/line_maker.h"
#include "data/streams/line_receiver.h"
#include "http/server/connection_socket.h"
#include "http/server/http_header_table.h"
#include "http/server/http_server_config.h"
#include "http/server/http_server_logger.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/net/ip_address.h"
#include "relevance/types/version.h"

enum class HTTPMethod : std::uint8_t { Get = 0, Post = 1, Put = 2, Delete = 3, Head = 4, Connect = 5, Trace = 6, Options = 7 };

// The name logs and metrics give the method; codes outside the table read "TRACE".
UText HTTPMethodName(HTTPMethod method);

// A malformed request; the status code picks the answer.
struct HTTPRequestError : DebuggableException {
  explicit HTTPRequestError(int code) : status(code) {}
  int status;
  std::string message;
};

struct HTTPRequestParameters {
  static constexpr std::size_t kBufferSize = 1024;

  ConnectionSocket socket;
  HTTPMethod method = HTTPMethod::Get;
  std::string url;
  HTTPHeaderTable headers;
  char buffer[kBufferSize] = {};
  // Body bytes already received: [bodyStart, dataEnd) of the buffer.
  std::size_t bodyStart = 0;
  std::size_t dataEnd = 0;
  std::size_t readPosition = 0;
  IPAddress peer;
  // Microseconds its answer took, set by whoever answers it; observed when it retires.
  std::int64_t processingTime = 0;
  // The metrics label text it was dispatched under (empty: not observed).
  std::string metricsLabels;
  // The product version its "User-Agent" names, read once when a plain connection needs it.
  std::optional<VersionComponents> clientVersion;
  // The connection ends with the response, whatever keep-alive says.
  bool closeAfterResponse = false;

  UText BufferedBody() const { return UText(buffer + bodyStart, buffer + dataEnd); }
};

enum class ConnectionStart : std::uint8_t {
  New = 0,
  KeptAlive = 1,
};

class ReadingHTTPConnection : private LineReceiver {
 public:
  // The most a request head may hold (request line, header lines and their line breaks) when
  // the line limit is smaller: beyond it the request is answered 431.
  static constexpr std::int64_t kHeadLimit = 65536;
  // The head limit of a configuration: room for at least two lines of the longest length.
  static std::int64_t HeadLimit(const HTTPServerConfig& config);

  // `start`: a connection just accepted, or one kept alive after a request it had answered.
  ReadingHTTPConnection(ConnectionSocket socket, const HTTPServerConfig& config, HTTPServerLogger& logger,
                        std::int64_t now, UText initialBytes, ConnectionStart start = ConnectionStart::KeptAlive);
  ReadingHTTPConnection(const ReadingHTTPConnection&) = delete;
  ReadingHTTPConnection& operator=(const ReadingHTTPConnection&) = delete;
  ~ReadingHTTPConnection() override = default;

  bool HasPendingInitialData() const { return pendingInitial_ > 0; }
  void FeedPendingInitialData();
  // Reads while the socket is known to hold more (TLS bytes pending, or still readable).
  void ReadAvailable(std::int64_t now);
  // Finishes a connection silent for the read timeout, or whose head has not come whole
  // within it (within the first-request time-out for a new connection).
  void CheckIdle(std::int64_t now);
  bool IsNew() const { return start_ == ConnectionStart::New; }
  // Feeds bytes that are already in the request's buffer at [offset, offset + length).
  void Feed(std::size_t offset, std::size_t length);

  bool IsFinished() const { return finished_; }
  const std::shared_ptr<HTTPRequestParameters>& Request() const { return request_; }
  std::int64_t CreationTime() const { return creationTime_; }

 private:
  void Begin(StreamOffset) override {}
  void ReceiveText(UText piece) override;
  void EndOfLine(OffsetRange lineBreak) override;
  void End(StreamOffset) override {}

  void RequestLine();
  void HeaderLine();
  void CommitPendingHeader();

  std::string line_;
  std::string pendingHeader_;
  bool headerPending_ = false;
  LineMaker lineMaker_;
  std::uint32_t received_ = 0;
  // Bytes of the head so far, line breaks included.
  std::int64_t headBytes_ = 0;
  const std::int64_t headLimit_;
  std::uint32_t headerEnd_ = 0;
  bool requestLineSeen_ = false;
  bool finished_ = false;
  bool headerEndedInChunk_ = false;
  std::int64_t lastActivity_ = 0;
  std::int64_t creationTime_ = 0;
  ConnectionStart start_;
  std::size_t pendingInitial_ = 0;
  std::shared_ptr<HTTPRequestParameters> request_;
  const HTTPServerConfig& config_;
  HTTPServerLogger& logger_;
};
