// Feeds a connection's bytes to the server's request reader in reads of sizes the input
// chooses, then what follows the first head to the reader of the kept-alive connection, as the
// server hands it on, and checks that both requests come out as they do in whole reads of the
// buffer's size: any failure is an HTTPRequestError, never a crash or a sanitizer report. The
// URL, the log line, the content length and the error page are made of what was read.
//   cmake --preset fuzz && cmake --build --preset fuzz --target request_reading_fuzz
//   build/fuzz/http/server/request_reading_fuzz -max_total_time=60 SCRATCH http/server/fuzz/corpus
//
// The first byte chooses the line limit (bit 0: 100 bytes, else the default) and, in its other
// bits, how many of the next bytes give the read sizes in turn (below 128: 1 to 16 bytes; from
// 128: up to the whole buffer); the rest is what the client sends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/url/url_info.h"
#include "http/server/http_request_reading.h"
#include "http/server/http_response.h"
#include "http/server/http_server_logger.h"
#include "http/server/http_status_line.h"
#include "http/server/request_log.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

class QuietLogger : public HTTPServerLogger {
 public:
  void LogError(UText) override {}
  void LogMessage(UText) override {}
  void LogDetail(UText) override {}
};

struct Outcome {
  int status = -1;  // -1: not finished, 0: read whole, else the refusal
  int method = 0;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;

  bool operator==(const Outcome& other) const {
    // A line that passes both limits in one read is refused for its length, in two reads it
    // may be for the head's: either way it is refused.
    const auto tooLarge = [](int status) { return status == 414 || status == 431; };
    if (tooLarge(status) && tooLarge(other.status)) return true;
    return status == other.status && method == other.method && url == other.url && headers == other.headers;
  }
};

// What the server makes of a request it has read.
void UseRequest(const HTTPRequestParameters& request) {
  const URLInfo url{UText(request.url)};
  if (url.HasPath()) (void)url.Path();
  (void)RedactURL(UText(request.url));
  (void)RequestLogLine(1'700'000'000, request.method, UText(request.url), request.peer);
  try {
    (void)ContentLengthOf(request.headers);
  } catch (const std::exception&) {
  }
  (void)request.headers.FirstValue("Connection");
}

class Reads {
 public:
  Reads(UText stream, UText sizes) : stream_(stream), sizes_(sizes) {}

  // The next read, empty at the end of the stream.
  UText Next() {
    std::size_t length = HTTPRequestParameters::kBufferSize;
    if (sizes_.Length()) {
      const unsigned char size = static_cast<unsigned char>(sizes_.begin[turn_++ % sizes_.Length()]);
      length = size < 128 ? 1 + size % 16 : (size - 127) * 8;
    }
    length = std::min({length, HTTPRequestParameters::kBufferSize, static_cast<std::size_t>(stream_.end - at_)});
    const UText read(at_, length);
    at_ += length;
    if (at_ != stream_.end && at_[-1] == '\n' && at_[0] == '\r') cutBetweenLFAndCR_ = true;
    return read;
  }
  // A read may end a line at its last LF (a head of bare line feeds is answered without waiting
  // for another byte), so a CR in the next read does not join that break as it does in one read.
  bool CutBetweenLFAndCR() const { return cutBetweenLFAndCR_; }

 private:
  UText stream_;
  UText sizes_;
  const char* at_ = stream_.begin;
  std::size_t turn_ = 0;
  bool cutBetweenLFAndCR_ = false;
};

Outcome Read(ReadingHTTPConnection& reading, Reads& reads, bool initialData) {
  Outcome outcome;
  try {
    if (initialData && reading.HasPendingInitialData()) reading.FeedPendingInitialData();
    while (!reading.IsFinished()) {
      const UText read = reads.Next();
      if (read.IsEmpty()) return outcome;
      std::memcpy(reading.Request()->buffer, read.begin, read.Length());
      reading.Feed(0, read.Length());
    }
  } catch (const HTTPRequestError& error) {
    Check(reading.IsFinished());
    outcome.status = error.status;
    (void)ErrorPage(error.status);
    return outcome;
  }
  const HTTPRequestParameters& request = *reading.Request();
  outcome.status = 0;
  outcome.method = static_cast<int>(request.method);
  outcome.url = request.url;
  request.headers.ForEachValue([&](UText name, UText value) { outcome.headers.emplace_back(name.ToStdString(), value.ToStdString()); });
  Check(request.bodyStart <= request.dataEnd && request.dataEnd <= HTTPRequestParameters::kBufferSize);
  UseRequest(request);
  return outcome;
}

struct Requests {
  Outcome first;
  Outcome second;
  bool comparable = true;
};

// The first request of a new connection and the next one on it.
Requests Connection(const HTTPServerConfig& config, UText stream, UText sizes) {
  QuietLogger logger;
  Reads reads(stream, sizes);
  Requests requests;
  ReadingHTTPConnection first(ConnectionSocket(), config, logger, 0, UText(), ConnectionStart::New);
  requests.first = Read(first, reads, false);
  if (requests.first.status == 0) {
    ReadingHTTPConnection second(ConnectionSocket(), config, logger, 0, first.Request()->BufferedBody());
    requests.second = Read(second, reads, true);
  }
  requests.comparable = !reads.CutBetweenLFAndCR();
  return requests;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  HTTPServerConfig config;
  config.maxRequestLineLength = data[0] & 1 ? 100 : 32768;
  config.readTimeout = 60'000'000;
  const std::size_t count = std::min<std::size_t>((data[0] >> 1) % 16, size - 1);
  const char* bytes = reinterpret_cast<const char*>(data);
  const UText sizes(bytes + 1, count);
  const UText stream(bytes + 1 + count, bytes + size);
  const Requests whole = Connection(config, stream, UText());
  const Requests pieces = Connection(config, stream, sizes);
  if (!whole.comparable || !pieces.comparable) return 0;
  Check(whole.first == pieces.first);
  Check(whole.second == pieces.second);
  return 0;
}
