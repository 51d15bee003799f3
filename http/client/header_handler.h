// The header handler of a request-path exchange: the caller's hook into the exchange. The
// transfer engine has it append request headers, then hands it the header section of every
// response read, lower-cased. The base knows the headers every exchange shares (status line,
// body length, back-channel request) and writes the ones every request carries (throttling,
// User-Agent). Subclasses live with the callers; the plain GET/POST/PUT entry points use
// ReplaceRequestHeaderHandler.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"

class HeaderHandler {
 public:
  using ContentLengthCallback = void (*)(std::uint64_t length);

  explicit HeaderHandler(UText appName);
  virtual ~HeaderHandler() = default;

  // The whole section of one response: status line and header lines with their CR LF or LF
  // ends. A name counts only at the start of the section or right after a CR or LF.
  virtual void ParseResponseHeaderLine(UText headers);
  // Appends header lines to `request`, which holds the request line and the common headers.
  virtual void WriteRequestHeaders(AutoUString<UTF8>& request);
  // Once the headers are complete, before the empty line that ends them.
  virtual void Finish(AutoUString<UTF8>& request, int descriptor);

  bool bodyComplete = false;        // the last "content-length:" gave 0 or no number
  std::uint64_t contentLength = 0;  // from the last "content-length:"; 0 when absent or invalid
  AutoUString<UTF8> appName;
  ContentLengthCallback contentLengthCallback = nullptr;  // each non-zero "content-length:"
  std::uint32_t httpStatus = 0;                           // of the last status line; 0 before one
  std::uint32_t downloadBytesPerSecond = 0;               // 0: no download-rate headers
  bool dynamicThrottle = false;
  std::uint32_t dynamicMaxBytesPerSecond = 0;
  std::uint32_t dynamicMinBytesPerSecond = 0;
  std::uint32_t dynamicPercentage = 0;
  AutoUString<UTF8> throttleGroup;  // empty: no group header
  bool sendBackChannel = false;     // the last section held "x-tvk-sendbackchannel:"
  bool verifyDownloadServer = false;  // a server outside the deployment: download trust applies
  // Set by the exchange when such a server's certificate failed that check: why, in the TLS
  // library's words ("certificate has expired").
  AutoUString<UTF8> certificateFailure;

  // The rate the throttle headers ask the server to keep to; 0 when they ask none.
  std::uint64_t RequestedBytesPerSecond() const;

  // What the caller accepts as the body of a 200 response, set before the request: at most
  // `bodyLimit` bytes (none: any length); with `bodyLengthExact`, a "content-length:" other
  // than `bodyLimit` is refused before a byte of the body is read. A refused body fails the
  // request (RESPONSE TOO LARGE) and sets `bodyRefused`. The body of any other status is cut at
  // the bound and its connection closed.
  std::optional<std::uint64_t> bodyLimit;
  bool bodyLengthExact = false;
  bool bodyRefused = false;
  // The longest the whole request may take, its pass after a time-out, redirects and challenges
  // included (none: only the inactivity and trickle checks bound it). Past it the request ends
  // as timed out, however steadily the server still sends.
  std::optional<std::chrono::milliseconds> timeLimit;
};

// The handler of the plain GET, POST and PUT entry points: the caller's own request headers in
// place of the base's, and the value of one response header the caller names, plus the relay's
// "transient-result:".
class ReplaceRequestHeaderHandler : public HeaderHandler {
 public:
  // `captureName` in lower case with its colon; `replacementHeaders` complete lines with CR LF.
  ReplaceRequestHeaderHandler(UText replacementHeaders, UText captureName);

  void ParseResponseHeaderLine(UText headers) override;
  void WriteRequestHeaders(AutoUString<UTF8>& request) override;

  AutoUString<UTF8> captureName;
  AutoUString<UTF8> replacementHeaders;
  AutoUString<UTF8> capturedValue;  // the last value seen in any response of the exchange
  AutoUString<UTF8> transientResult;
};
