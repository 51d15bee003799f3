#include "http/server/async_response_readers.h"

#include <algorithm>

#include "http/server/http_texts.h"

namespace {

void AppendHeaderLines(std::string& out, const HTTPHeaderTable& table) {
  table.ForEachValue([&](UText name, UText value) {
    out.append(name.View());
    out.append(": ");
    out.append(value.View());
    out.append("\r\n");
  });
}

std::size_t Offer(AsyncDataWriter& writer, const std::string& bytes, std::size_t from, std::size_t maximum) {
  const std::size_t count = std::min(maximum, bytes.size() - from);
  UText range(bytes.data() + from, count);
  return writer.Write(range);
}

}  // namespace

std::string ZeroZoneDateText(std::int64_t seconds) {
  std::string text(HttpDateAt(static_cast<std::time_t>(seconds), true).AsUText().View());
  if (text.size() > 4 && text.compare(text.size() - 4, 4, " GMT") == 0) text.replace(text.size() - 4, 4, " +0000");
  return text;
}

AsyncHTTPResponseReader::AsyncHTTPResponseReader(const HTTPResponse& response, UText prefixLines) {
  bytes_ = "HTTP/1.1 " + std::to_string(response.status) + " ";
  bytes_.append(ReasonPhrase(response.status).View());
  bytes_.append("\r\n");
  bytes_.append(prefixLines.View());
  AppendHeaderLines(bytes_, response.headers);
  if (!response.headers.Contains("Content-Length"))
    bytes_.append("Content-Length: " + std::to_string(response.body.Size()) + "\r\n");
  bytes_.append("\r\n");
  bytes_.append(response.body.AsUText().View());
}

std::size_t AsyncHTTPResponseReader::ReadInto(AsyncDataWriter& writer, std::size_t maximum) {
  const std::size_t taken = Offer(writer, bytes_, position_, maximum);
  position_ += taken;
  return taken;
}

AsyncHTTPFileReader::AsyncHTTPFileReader(std::unique_ptr<UnixPlatform::FileReadingPath> file, std::uint64_t first,
                                         std::uint64_t last, std::int64_t modified,
                                         const HTTPHeaderTable& extraHeaders, UText prefixLines)
    : file_(std::move(file)) {
  reader_.Open(*file_, 0);
  const std::uint64_t size = reader_.size;
  std::uint64_t u = first, w = last;
  if (size > 0) {
    u = std::min(first, size - 1);
    w = std::min(last, size - 1);
  }
  const bool partial = size > 0 && !(u == 0 && last >= size - 1);
  if (partial) {
    buffer_ = "HTTP/1.1 206 Partial Content\r\n";
    toSend_ = w - u + 1;
    reader_.position = u;
  } else {
    buffer_ = "HTTP/1.1 200 OK\r\n";
    toSend_ = size;
  }
  buffer_.append(prefixLines.View());
  if (partial)
    buffer_ += "Content-Range: bytes " + std::to_string(u) + "-" + std::to_string(w) + "/" + std::to_string(size) + "\r\n";
  buffer_ += "Content-Length: " + std::to_string(toSend_) + "\r\n";
  const std::int64_t seconds = modified >= 0 ? modified / 1000000 : -((-modified + 999999) / 1000000);
  buffer_ += "Last-Modified: " + ZeroZoneDateText(seconds) + "\r\n";
  // The head is kept whole, however long: cut, it would lose its blank line.
  AppendHeaderLines(buffer_, extraHeaders);
  buffer_ += "\r\n";
}

bool AsyncHTTPFileReader::AtEnd() {
  if (front_ < buffer_.size()) return false;
  return toSend_ == 0 || !reader_.HasMore();
}

std::size_t AsyncHTTPFileReader::ReadInto(AsyncDataWriter& writer, std::size_t maximum) {
  const std::size_t buffered = buffer_.size() - front_;
  if (buffered < maximum && toSend_ > 0 && reader_.HasMore()) {
    buffer_.erase(0, front_);
    front_ = 0;
    const std::size_t held = buffer_.size();
    buffer_.resize(held + maximum);
    MutableUText room(buffer_.data() + held, maximum);
    reader_.ReadSome(room);
    std::size_t n = static_cast<std::size_t>(room.begin - (buffer_.data() + held));
    if (n >= toSend_) {
      n = static_cast<std::size_t>(toSend_);
      toSend_ = 0;
    } else {
      toSend_ -= n;
    }
    buffer_.resize(held + n);
  }
  const std::size_t taken = Offer(writer, buffer_, front_, maximum);
  front_ += taken;
  return taken;
}
