#include "http/server/http_request_reading.h"

#include <algorithm>
#include <cstring>
#include <poll.h>

#include "data/binary/binary_primitives.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool DescriptorReadable(int descriptor) {
  pollfd record{descriptor, POLLIN, 0};
  return ::poll(&record, 1, 0) > 0 && (record.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

}  // namespace

ReadingHTTPConnection::ReadingHTTPConnection(ConnectionSocket socket, const HTTPServerConfig& config,
                                             HTTPServerLogger& logger, std::int64_t now, UText initialBytes,
                                             ConnectionStart start)
    : lineMaker_(*this),
      headLimit_(HeadLimit(config)),
      lastActivity_(now),
      creationTime_(now),
      start_(start),
      request_(std::make_shared<HTTPRequestParameters>()),
      config_(config),
      logger_(logger) {
  request_->peer = socket.PeerAddress();
  request_->socket = std::move(socket);
  pendingInitial_ = std::min(initialBytes.Length(), HTTPRequestParameters::kBufferSize);
  if (pendingInitial_) std::memcpy(request_->buffer, initialBytes.begin, pendingInitial_);
}

void ReadingHTTPConnection::FeedPendingInitialData() {
  const std::size_t length = pendingInitial_;
  pendingInitial_ = 0;
  Feed(0, length);
}

void ReadingHTTPConnection::Feed(std::size_t offset, std::size_t length) {
  try {
    HTTPRequestParameters& request = *request_;
    headerEndedInChunk_ = false;
    lineMaker_.Receive(UText(request.buffer + offset, length));
    // A head that ends in bare line feeds is whole once they have come: the client need send
    // nothing more.
    lineMaker_.ReportHeldLineFeed();
    if (headerEndedInChunk_) {
      request.bodyStart = offset + (headerEnd_ - received_);
      request.dataEnd = offset + length;
      request.readPosition = request.bodyStart;
    } else {
      received_ += static_cast<std::uint32_t>(length);
    }
  } catch (...) {
    finished_ = true;
    throw;
  }
}

void ReadingHTTPConnection::ReadAvailable(std::int64_t now) {
  lastActivity_ = now;
  try {
    ConnectionSocket& socket = request_->socket;
    while (!finished_) {
      MutableUText range(request_->buffer, HTTPRequestParameters::kBufferSize);
      const std::size_t count = socket.Read(range);
      if (count) Feed(0, count);
      // Read again only while bytes are known to wait: a read into an empty non-blocking
      // socket would raise. A read that did not fill the buffer most likely took all there
      // was; if more came, the next pass's wait sees it.
      if (count == 0) break;
      if (socket.HasPendingTLSData()) continue;
      if (count < HTTPRequestParameters::kBufferSize || !DescriptorReadable(socket.Descriptor())) break;
    }
  } catch (...) {
    finished_ = true;
    throw;
  }
}

void ReadingHTTPConnection::CheckIdle(std::int64_t now) {
  // Silence past the read timeout ends the connection, and so does a head still incomplete
  // that long after the connection began: a byte now and then does not keep it open.
  std::int64_t headTime = config_.readTimeout;
  if (IsNew() && config_.firstRequestTimeout > 0) headTime = std::min(headTime, config_.firstRequestTimeout);
  if (finished_ || (now - lastActivity_ <= config_.readTimeout && now - creationTime_ <= headTime)) return;
  const std::string text = "Closing HTTP connection on " + IPAddress::Format(request_->peer).ToStdString();
  logger_.LogMessage(UText(text));
  finished_ = true;
}

std::int64_t ReadingHTTPConnection::HeadLimit(const HTTPServerConfig& config) {
  return std::max<std::int64_t>(kHeadLimit, 2 * std::int64_t{config.maxRequestLineLength});
}

void ReadingHTTPConnection::ReceiveText(UText piece) {
  if (finished_) return;
  if (static_cast<std::int64_t>(piece.Length() + line_.size()) > config_.maxRequestLineLength)
    throw HTTPRequestError(414);
  headBytes_ += static_cast<std::int64_t>(piece.Length());
  if (headBytes_ > headLimit_) throw HTTPRequestError(431);
  line_.append(piece.View());
}

void ReadingHTTPConnection::EndOfLine(OffsetRange lineBreak) {
  if (finished_) return;
  // The limit counts what the client sent, line breaks too.
  headBytes_ += static_cast<std::int64_t>(lineBreak.end - lineBreak.start);
  if (headBytes_ > headLimit_) throw HTTPRequestError(431);
  if (!line_.empty()) {
    if (requestLineSeen_)
      HeaderLine();
    else
      RequestLine();
    line_.clear();
    return;
  }
  CommitPendingHeader();
  finished_ = true;
  if (lineBreak.end > 0xFFFFFFFFu) throw RequiredValueWouldOverflow();
  headerEnd_ = static_cast<std::uint32_t>(lineBreak.end);
  headerEndedInChunk_ = true;
}

void ReadingHTTPConnection::RequestLine() {
  const std::size_t first = line_.find(' ');
  if (first == std::string::npos) throw HTTPRequestError(400);
  static constexpr std::pair<std::string_view, HTTPMethod> kAccepted[] = {
      {"GET", HTTPMethod::Get},       {"POST", HTTPMethod::Post},       {"PUT", HTTPMethod::Put},
      {"DELETE", HTTPMethod::Delete}, {"CONNECT", HTTPMethod::Connect},
  };
  const std::string_view word(line_.data(), first);
  const auto* found = std::find_if(std::begin(kAccepted), std::end(kAccepted),
                                   [&](const auto& entry) { return entry.first == word; });
  if (found == std::end(kAccepted)) throw HTTPRequestError(501);
  const std::size_t second = line_.find(' ', first + 1);
  if (second == std::string::npos) throw HTTPRequestError(400);
  request_->method = found->second;
  request_->url.assign(line_, first + 1, second - first - 1);
  requestLineSeen_ = true;
}

void ReadingHTTPConnection::HeaderLine() {
  if (line_.front() == ' ' || line_.front() == '\t') {
    pendingHeader_ += line_;
    HTTPHeaderTable::CheckTextCapacity(pendingHeader_.size());
    return;
  }
  if (headerPending_) CommitPendingHeader();
  pendingHeader_ = line_;
  headerPending_ = true;
}

void ReadingHTTPConnection::CommitPendingHeader() {
  const std::size_t colon = headerPending_ ? pendingHeader_.find(':') : std::string::npos;
  if (colon == std::string::npos || colon == 0) throw HTTPRequestError(400);
  const std::string_view text(pendingHeader_);
  request_->headers.Add(UText(text.substr(0, colon)), UText(Trimmed(text.substr(colon + 1))));
  headerPending_ = false;
}

UText HTTPMethodName(HTTPMethod method) {
  switch (method) {
    case HTTPMethod::Get: return "GET";
    case HTTPMethod::Post: return "POST";
    case HTTPMethod::Put: return "PUT";
    case HTTPMethod::Delete: return "DELETE";
    case HTTPMethod::Head: return "HEAD";
    case HTTPMethod::Connect: return "CONNECT";
    case HTTPMethod::Options: return "OPTIONS";
    default: return "TRACE";
  }
}
