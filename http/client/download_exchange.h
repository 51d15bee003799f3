// The download client's HTTP exchange: a handler names the URL, adds its request lines and
// consumes the final response; Transfer runs exchanges on fresh sockets until no retry is asked
// for; HttpExchange runs request cycles on one socket (challenges answered, redirects followed)
// under a watchdog. Failures are the Http_err family.
#pragma once

#include <cstdint>
#include <string>

#include "data/streams/message_receiver.h"
#include "http/client/http_connection_settings.h"
#include "platform/net/socket.h"
#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"

class HttpHandlerBase {
 public:
  HttpHandlerBase() = default;
  virtual ~HttpHandlerBase() = default;
  HttpHandlerBase(const HttpHandlerBase&) = delete;
  HttpHandlerBase& operator=(const HttpHandlerBase&) = delete;

  virtual AutoUString<UTF8> GetURL() = 0;
  virtual void WriteRequestHeaders(MessageReceiver& headers) = 0;
  virtual void ReceiveResponseHeaders(UText headers) = 0;
  virtual void SetStatus(std::int32_t status) = 0;
  virtual void SetContentLength(std::uint64_t length) = 0;
  virtual void HeadersComplete() = 0;
  virtual void SetFlags(std::uint8_t flags) { flags_ = flags; }
  virtual std::uint8_t Flags() { return flags_; }
  virtual void BodyBegin() = 0;
  virtual void ReceiveBody(UText bytes) = 0;
  virtual void BodyEnd() = 0;
  virtual void Progress(UText phrase) = 0;
  // Throws to abandon the transfer.
  virtual void Poll() = 0;
  // The rate the request asks the server to keep to (its throttle headers); 0 when it asks none.
  virtual std::uint64_t RequestedBytesPerSecond() { return 0; }

  void Transfer(HttpConnectionSettings& settings, std::uint64_t timeout, bool outsideServer);

 private:
  std::uint8_t flags_ = 0;
};

class HttpHandler : public HttpHandlerBase {
 public:
  explicit HttpHandler(UText url, UText agentText = UText()) : url_(url), agentText_(agentText) {}

  AutoUString<UTF8> GetURL() override { return url_; }
  void WriteRequestHeaders(MessageReceiver& headers) override;
  void ReceiveResponseHeaders(UText) override {}
  void SetStatus(std::int32_t status) override { status_ = status; }
  void SetContentLength(std::uint64_t length) override {
    contentLength_ = length;
    lengthKnown_ = true;
  }
  void HeadersComplete() override { headersComplete_ = true; }
  void BodyBegin() override {}
  void ReceiveBody(UText) override {}
  void BodyEnd() override {}
  void Progress(UText) override {}
  void Poll() override {}

  std::int32_t Status() const { return status_; }
  std::uint64_t ContentLength() const { return contentLength_; }
  bool LengthKnown() const { return lengthKnown_; }
  bool HeadersAreComplete() const { return headersComplete_; }

 private:
  AutoUString<UTF8> url_;
  AutoUString<UTF8> agentText_;
  std::int32_t status_ = 0;
  std::uint64_t contentLength_ = 0;
  bool lengthKnown_ = false;
  bool headersComplete_ = false;
};

struct ExchangeTarget {
  std::string host;
  std::uint16_t port = 80;
  std::string path = "/";
  bool tls = false;
};

// One exchange; `status` receives the last response's status, `retry` asks the driver for a new
// socket (an https redirect through a proxy needs a new tunnel).
void HttpExchange(ExchangeTarget& target, HttpConnectionSettings& settings, HttpHandlerBase& handler,
                  std::int32_t& status, bool tunnelMode, Socket& socket, bool outsideServer, bool& retry);
