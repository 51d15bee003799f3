// The base header handler and the handler of the plain request entry points.
#include "http/client/header_handler.h"

#include "data/numerals/numerals.h"
#include "http/client/http_authentication.h"
#include "platform/version_resource.h"
#include "text/format/format_message.h"
#include "text/strings/text_range_utilities.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

const char* SkipBlanks(const char* at, const char* end) {
  while (at < end && IsBlank(*at)) ++at;
  return at;
}

// The status code of a status line, read from just after "http/"; the line's end bounds it.
bool ParseStatusCode(const char* at, const char* end, std::uint32_t& status) {
  // Without this bound, a status line that lacks a code could take its number from the next
  // header. For "1.1 404 Not Found" the loop passes "1.1" and the text parsed is "404".
  end = HeaderBlock::RestOfLine(at, end).end;
  while (at < end && !IsBlank(*at)) ++at;  // the version
  at = SkipBlanks(at, end);
  const char* stop = at;
  while (stop < end && *stop != ' ' && *stop != '\r' && *stop != '\n') ++stop;
  return ParseDecimal32Strict(UText(at, stop), status) == NumeralResult::Success;
}

// The value after a name found at a line start, blanks skipped, up to the line's end; false
// when the name starts no line.
bool ValueAfter(UText headers, UText name, UText& value) {
  const UText found = HeaderBlock::FindName(headers, name);
  if (found.IsEmpty()) return false;
  // Line breaks are not blanks, so a name with nothing after it gives an empty value, not the next
  // line's text.
  value = HeaderBlock::RestOfLine(SkipBlanks(found.end, headers.end), headers.end);
  return true;
}

}  // namespace

HeaderHandler::HeaderHandler(UText name) : appName(name) {}

// A block without a length or status leaves those fields as they were, but sendBackChannel is set
// anew on each call.
void HeaderHandler::ParseResponseHeaderLine(UText headers) {
  UText value;
  if (ValueAfter(headers, UText("content-length:"), value)) {
    // Blanks may also follow the number.
    std::uint64_t length = 0;
    // Zero and an unreadable number end alike: length 0, the body marked complete and no callback.
    if (ParseDecimal64(TrimWhitespace(value), length) != NumeralResult::Success || length == 0) {
      contentLength = 0;
      bodyComplete = true;
    } else {
      contentLength = length;
      // The callback can already read contentLength, but httpStatus and sendBackChannel still hold
      // their values from before this block.
      if (contentLengthCallback) contentLengthCallback(length);
    }
  }
  const UText version = HeaderBlock::FindAtLineStart(headers, UText("http/"));
  std::uint32_t status = 0;
  if (!version.IsEmpty() && ParseStatusCode(version.end, headers.end, status)) httpStatus = status;
  // Presence alone decides; the header's value is not looked at.
  sendBackChannel = !HeaderBlock::FindName(headers, UText("x-tvk-sendbackchannel:")).IsEmpty();
}

void HeaderHandler::WriteRequestHeaders(AutoUString<UTF8>& request) {
  if (downloadBytesPerSecond != 0) {
    request << UText("x-tvk-download-bytespersecond:") << UInt64ToText(downloadBytesPerSecond) << UText("\r\n");
    // The group goes out only along with a nonzero fixed limit.
    if (!throttleGroup.IsEmpty())
      request << UText("x-tvk-download-throttlegroup:") << throttleGroup << UText("\r\n");
  }
  // Independent of the fixed limit above, so one request can carry both sets of headers.
  if (dynamicThrottle) {
    request << FormatText(UText("x-tvk-dynamic-enabled: 1{_crlf}x-tvk-dynamic-maxbytespersecond:{max}{_crlf}"
                                "x-tvk-dynamic-minbytespersecond:{min}{_crlf}x-tvk-dynamic-percentage:{per}{_crlf}"),
                          UInt64ToText(dynamicMaxBytesPerSecond), UInt64ToText(dynamicMinBytesPerSecond),
                          UInt64ToText(dynamicPercentage));
  }
  request << UText("User-Agent: ")
          << FormatText(UText("({appname} {version})"), appName.AsUText(), UText(kProductVersion)) << UText("\r\n");
}

void HeaderHandler::Finish(AutoUString<UTF8>&, int) {}

// Gives the smaller nonzero rate, 0 meaning none requested. A fixed 5000 with a dynamic minimum of
// 2000 gives 2000, as does a fixed 0; a minimum of 0 leaves 5000. The dynamic maximum plays no
// part.
std::uint64_t HeaderHandler::RequestedBytesPerSecond() const {
  std::uint64_t rate = downloadBytesPerSecond;
  if (dynamicThrottle && dynamicMinBytesPerSecond != 0 && (rate == 0 || dynamicMinBytesPerSecond < rate))
    rate = dynamicMinBytesPerSecond;
  return rate;
}

ReplaceRequestHeaderHandler::ReplaceRequestHeaderHandler(UText replacement, UText capture)
    : HeaderHandler(UText("Vantor GetPostHTTP")), captureName(capture), replacementHeaders(replacement) {}

void ReplaceRequestHeaderHandler::ParseResponseHeaderLine(UText headers) {
  HeaderHandler::ParseResponseHeaderLine(headers);
  UText value;
  // A block without the captured name keeps the value from an earlier one.
  if (!captureName.IsEmpty() && ValueAfter(headers, captureName.AsUText(), value)) capturedValue = value;
  if (ValueAfter(headers, UText("transient-result:"), value)) transientResult = value;
}

// The base version is not called, so throttle settings on this handler add no headers. Replacement
// text is written as it stands and must bring its own line ends and any User-Agent.
void ReplaceRequestHeaderHandler::WriteRequestHeaders(AutoUString<UTF8>& request) {
  if (replacementHeaders.IsEmpty())
    request << UText("User-Agent: Vantor GetPostHTTP\r\n");
  else
    request << replacementHeaders;
}
