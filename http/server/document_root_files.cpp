#include "http/server/document_root_files.h"

#include <ctime>
#include <string>
#include <string_view>

#include "data/numerals/numerals.h"
#include "data/url/url_encoding.h"
#include "data/url/url_info.h"
#include "http/server/http_request_reading.h"
#include "http/server/http_server.h"
#include "platform/exceptions/describe_exception.h"
#include "platform/files/file_error.h"
#include "platform/files/file_status.h"
#include "relevance/datetime/date_time.h"
#include "settings/stopwatch.h"
#include "text/strings/text_range_utilities.h"
#include "text/strings/utf8_validity.h"

namespace {

void Answer(HTTPServer& server, const std::shared_ptr<HTTPRequestParameters>& request, std::int32_t status) {
  server.Writers().Respond(request, ErrorPage(status));
}

std::uint64_t RangePosition(UText text) {
  std::uint64_t value = 0;
  ThrowNumeralResult(ParseDecimal64(TrimWhitespace(text), value));
  return value;
}

// One decoded path component added to `location`; false when it must be answered 400.
bool AppendComponent(FileLocation& location, UText component) {
  const std::string name = UrlDecodeToString(component);
  if (name == ".." || name.find('\\') != std::string::npos || name.find('/') != std::string::npos) return false;
  if (name.empty() || name == ".") return true;
  // Names that are not UTF-8 cannot be the file names this server writes.
  if (!IsValidUTF8(UText(name))) throw IllegalFileName();
  location = FileLocation::ChildNamed(location, UText(name));
  return true;
}

}  // namespace

AsyncCountingHTTPFileReader::~AsyncCountingHTTPFileReader() {
  std::lock_guard<std::mutex> hold(count_.lock);
  --count_.count;
}

ByteRange ParseByteRange(UText value) {
  ByteRange range;
  constexpr std::string_view kPrefix = "bytes=";
  const std::string_view text = value.View();
  if (!text.starts_with(kPrefix) || text.size() == kPrefix.size()) return range;
  const std::size_t dash = text.find('-', kPrefix.size());
  if (dash == std::string_view::npos) return range;
  range.first = RangePosition(UText(text.substr(kPrefix.size(), dash - kPrefix.size())));
  const UText after = TrimWhitespace(UText(text.substr(dash + 1)));
  if (!after.IsEmpty()) range.last = RangePosition(after);
  if (range.first >= range.last) throw InvalidRange();
  return range;
}

void GenericFileRequest(HTTPServer& server, const std::shared_ptr<HTTPRequestParameters>& request) {
  Stopwatch stopwatch;
  stopwatch.Start();
  if (!server.Configuration().serveFiles) {
    Answer(server, request, 501);
  } else if (request->method == HTTPMethod::Get) {
    const URLInfo url(UText(request->url));
    ServeDocumentRootFile(server, request, url.HasPath() ? url.Path() : UText());
  } else {
    Answer(server, request, 405);
  }
  request->processingTime = stopwatch.Elapsed();
}

void ServeDocumentRootFile(HTTPServer& server, const std::shared_ptr<HTTPRequestParameters>& request,
                           UText urlPath) {
  FileLocation location = server.Configuration().documentRoot;
  try {
    std::string_view rest = urlPath.View();
    for (;;) {
      const std::size_t slash = rest.find('/');
      if (!AppendComponent(location, UText(rest.substr(0, slash)))) {
        Answer(server, request, 400);
        return;
      }
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
  } catch (const IllegalFileName&) {
    Answer(server, request, 404);
    return;
  } catch (...) {
    Answer(server, request, 400);
    return;
  }
  RespondWithFile(server, request, location);
}

void RespondWithFile(HTTPServer& server, const std::shared_ptr<HTTPRequestParameters>& request,
                     const FileLocation& file, bool report) {
  const HTTPServerConfig& config = server.Configuration();
  FileStatus status;
  // A symbolic link is not served, wherever it points.
  if (FileStatus::LStat(status, file) != 0 || status.kind != FileStatus::Plain || !S_ISREG(status.target.st_mode)) {
    Answer(server, request, 404);
    return;
  }
  auto opened = std::make_unique<UnixPlatform::FileReadingPath>();
  try {
    opened->OpenRegularFile(file, &status.target);
  } catch (const FileNotFoundError&) {
    Answer(server, request, 404);
    return;
  } catch (const DirectoryNotFoundError&) {
    Answer(server, request, 404);
    return;
  } catch (const FilePermissionError&) {
    Answer(server, request, 403);
    return;
  } catch (...) {
    server.Logger().LogMessage(UText("Error opening " + file.DisplayText() + ": " + DescribeCurrentException()));
    Answer(server, request, 500);
    return;
  }

  const ThrottleRequest throttle = ParseThrottleHeaders(request->headers, request->peer);
  const ByteRange range = ParseByteRange(request->headers.FirstValue("Range"));
  const std::int64_t now = WallClockMicroseconds();
  const std::int64_t modified = std::min(status.ModificationTime(), now);
  std::string prelude;
  WritePrelude(prelude, config, throttle, now / 1000000);
  HTTPHeaderTable headers;
  AddSecurityHeaders(headers, config);
  if (config.securityHeaders) {
    const UText type = server.ContentTypes().Lookup(file);
    if (!type.IsEmpty()) headers.Add("Content-Type", type);
  }

  std::unique_ptr<AsyncDataReader> reader;
  if (config.maxFileResponses != 0) {
    FileResponseCount& count = server.FileResponses();
    std::unique_lock<std::mutex> hold(count.lock);
    if (count.count >= config.maxFileResponses) {
      hold.unlock();
      Answer(server, request, 503);
      return;
    }
    ++count.count;
    hold.unlock();
    try {
      reader = std::make_unique<AsyncCountingHTTPFileReader>(count, std::move(opened), range.first, range.last,
                                                             modified, headers, UText(prelude));
    } catch (...) {
      std::lock_guard<std::mutex> again(count.lock);
      --count.count;
      throw;
    }
  } else {
    reader = std::make_unique<AsyncHTTPFileReader>(std::move(opened), range.first, range.last, modified, headers,
                                                   UText(prelude));
  }
  ResponseWriters& writers = server.Writers();
  writers.Add(std::make_unique<WritingHTTPConnection>(request, std::move(reader), config, throttle, server.Logger(),
                                                      writers.Clock()));
  if (report) writers.Notices().FileServed({file, request->url, IPAddress::Format(request->peer).ToStdString()});
}
