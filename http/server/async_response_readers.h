// A response leaves the server as bytes moved, a piece per pump pass, from a reader into a
// writer without blocking. The readers build an HTTP/1.1 response held in memory or taken
// from a file (or a byte range of it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "http/server/connection_socket.h"
#include "http/server/http_header_table.h"
#include "http/server/http_response.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_streams.h"

class AsyncDataWriter {
 public:
  virtual ~AsyncDataWriter() = default;
  // Takes what it can now, advances the range past it and returns the count (0: nothing now).
  virtual std::size_t Write(UText& range) = 0;
};

class AsyncDataReader {
 public:
  virtual ~AsyncDataReader() = default;
  virtual bool AtEnd() = 0;
  // The reader ended before it had handed out every byte its head announced.
  virtual bool EndedShort() { return false; }
  // Offers at most `maximum` next bytes; what the writer does not take is offered again.
  virtual std::size_t ReadInto(AsyncDataWriter& writer, std::size_t maximum) = 0;
};

class AsyncSocketWriter : public AsyncDataWriter {
 public:
  explicit AsyncSocketWriter(ConnectionSocket& socket) : socket_(socket) {}
  std::size_t Write(UText& range) override { return socket_.Write(range); }

 private:
  ConnectionSocket& socket_;
};

// "Date"-style text with the weekday and a "+0000" zone, of seconds since 1970.
std::string ZeroZoneDateText(std::int64_t seconds);

class AsyncHTTPResponseReader : public AsyncDataReader {
 public:
  AsyncHTTPResponseReader(const HTTPResponse& response, UText prefixLines);
  bool AtEnd() override { return position_ >= bytes_.size(); }
  std::size_t ReadInto(AsyncDataWriter& writer, std::size_t maximum) override;

 private:
  std::string bytes_;
  std::size_t position_ = 0;
};

class AsyncHTTPFileReader : public AsyncDataReader {
 public:
  static constexpr std::uint64_t kSizeUnknown = ~std::uint64_t{0};
  // `first` and `last` are inclusive byte positions; `modified` is in microseconds since 1970.
  // `size` is the open file's, when its opener has just read it.
  AsyncHTTPFileReader(std::unique_ptr<UnixPlatform::FileReadingPath> file, std::uint64_t first, std::uint64_t last,
                      std::int64_t modified, const HTTPHeaderTable& extraHeaders, UText prefixLines,
                      std::uint64_t size = kSizeUnknown);
  bool AtEnd() override;
  // The file shrank while it was sent.
  bool EndedShort() override { return ended_ && toSend_ > 0; }
  std::size_t ReadInto(AsyncDataWriter& writer, std::size_t maximum) override;

 private:
  // Reads at a position (no seek per read); false past the end of a file that shrank.
  void Fill(std::size_t room);

  std::unique_ptr<UnixPlatform::FileReadingPath> file_;
  std::uint64_t position_ = 0;
  bool ended_ = false;
  // Buffered bytes are [front_, buffer_.size()).
  std::string buffer_;
  std::size_t front_ = 0;
  std::uint64_t toSend_ = 0;
};
