// Files of the document root, served to peers and relays: a request path mapped onto the
// folder without any way out of it, and the file sent whole or as the byte range the client's
// "Range" header asks for, through a writing connection like every other response.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include "http/server/async_response_readers.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_location.h"

class HTTPServer;
struct HTTPRequestParameters;

// A range the server does not serve: its first position past its last, an empty suffix, or
// several ranges at once.
struct InvalidRange : DebuggableException {};

// The number of file responses under way, changed only under its lock.
struct FileResponseCount {
  std::mutex lock;
  std::uint32_t count = 0;
};

// A file reader that counts as one running file response while it lives.
class AsyncCountingHTTPFileReader : public AsyncHTTPFileReader {
 public:
  // The count has already been raised for this reader.
  AsyncCountingHTTPFileReader(FileResponseCount& count, std::unique_ptr<UnixPlatform::FileReadingPath> file,
                              std::uint64_t first, std::uint64_t last, std::int64_t modified,
                              const HTTPHeaderTable& extraHeaders, UText prefixLines, std::uint64_t size = kSizeUnknown)
      : AsyncHTTPFileReader(std::move(file), first, last, modified, extraHeaders, prefixLines, size), count_(count) {}
  ~AsyncCountingHTTPFileReader() override;

 private:
  FileResponseCount& count_;
};

// Inclusive positions, or (when `suffix` is not 0) the last `suffix` bytes of the file.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t suffix = 0;
};

// The range of a "Range" value: only "bytes=" (this case) with a '-' after it counts, else the
// whole file. Raises InvalidRange, NotANumeral or NumeralTooLarge.
ByteRange ParseByteRange(UText value);
// The range as positions in a file of `size` bytes; none when it starts past the end (the
// answer is then 416). An empty file is sent whole.
std::optional<ByteRange> RangeWithin(const ByteRange& range, std::uint64_t size);

// The answer for a request no handler takes: 501 unless the server serves files, 405 for any
// method but GET, else the document root's file.
void GenericFileRequest(HTTPServer& server, const std::shared_ptr<HTTPRequestParameters>& request);

// Maps the URL path onto the document root: 400 for a component that would leave it, 404 for
// one that cannot name a file or is a symbolic link. Failures of the file response itself
// propagate.
void ServeDocumentRootFile(HTTPServer& server, const std::shared_ptr<HTTPRequestParameters>& request,
                           UText urlPath);

// Closes the files the calling pump thread keeps open for requests to come that it has not
// served for a second; the pump calls it on every pass.
void CloseIdleServedFiles();

// Answers with the file (404, 403, 500 or 503 when it cannot, 416 for a range it does not
// serve); with `report`, the transfer goes into the files-served notices.
void RespondWithFile(HTTPServer& server, const std::shared_ptr<HTTPRequestParameters>& request,
                     const FileLocation& file, bool report = false);
