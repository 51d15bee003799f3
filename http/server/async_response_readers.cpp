#include "http/server/async_response_readers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "http/server/http_texts.h"
#include "platform/files/raise_file_error.h"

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
  // Every response names the current second and most the same few files' times: the last
  // texts made on this thread are kept.
  struct Made {
    std::int64_t seconds = 0;
    std::string text;
  };
  thread_local Made made[4];
  thread_local unsigned next = 0;
  for (const Made& entry : made)
    if (!entry.text.empty() && entry.seconds == seconds) return entry.text;
  std::string text(HttpDateAt(static_cast<std::time_t>(seconds), true).AsUText().View());
  if (text.size() > 4 && text.compare(text.size() - 4, 4, " GMT") == 0) text.replace(text.size() - 4, 4, " +0000");
  made[next] = Made{seconds, text};
  next = (next + 1) % 4;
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
                                         const HTTPHeaderTable& extraHeaders, UText prefixLines,
                                         std::uint64_t size)
    : file_(std::move(file)) {
  if (size == kSizeUnknown) {
    struct stat64 status;
    if (::fstat64(file_->descriptor, &status) != 0) RaiseReadingError(file_->location, errno);
    size = static_cast<std::uint64_t>(status.st_size);
  }
  std::uint64_t u = first, w = last;
  if (size > 0) {
    u = std::min(first, size - 1);
    w = std::min(last, size - 1);
  }
  const bool partial = size > 0 && !(u == 0 && last >= size - 1);
  if (partial) {
    buffer_ = "HTTP/1.1 206 Partial Content\r\n";
    toSend_ = w - u + 1;
    position_ = u;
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

bool AsyncHTTPFileReader::AtEnd() { return front_ >= buffer_.size() && (toSend_ == 0 || ended_); }

void AsyncHTTPFileReader::Fill(std::size_t room) {
  buffer_.erase(0, front_);
  front_ = 0;
  const std::size_t held = buffer_.size();
  buffer_.resize(held + room);
  ssize_t got;
  do {
    got = ::pread64(file_->descriptor, buffer_.data() + held, room, static_cast<off64_t>(position_));
  } while (got < 0 && errno == EINTR);
  if (got < 0) {
    buffer_.resize(held);
    RaiseReaderError(file_->location, errno);
  }
  // Nothing where bytes were announced: the file is shorter now, and the response ends here.
  if (got == 0) ended_ = true;
  const auto count = static_cast<std::size_t>(got);
  position_ += count;
  toSend_ -= count;
  buffer_.resize(held + count);
}

std::size_t AsyncHTTPFileReader::ReadInto(AsyncDataWriter& writer, std::size_t maximum) {
  const std::size_t buffered = buffer_.size() - front_;
  // The buffer is topped up to `maximum` and no further: a piece the writer did not take is
  // offered again, as long as before.
  if (buffered < maximum && toSend_ > 0 && !ended_)
    Fill(static_cast<std::size_t>(std::min<std::uint64_t>(maximum - buffered, toSend_)));
  const std::size_t taken = Offer(writer, buffer_, front_, maximum);
  front_ += taken;
  return taken;
}
