// The fixed texts of the server's answers: reason phrases, the short status texts, the HTTP
// date, and the writer of a whole response header block with the no-cache headers and the
// agent's client status header.
#pragma once

#include <ctime>
#include <cstdint>

#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"

// "Not Found" for 404; the empty text for a code without a phrase.
UText ReasonPhrase(std::int32_t code);
// "404 Not Found"; the codes without a short text of their own read "Internal Error".
AutoUString<UTF8> StatusText(std::int32_t code);

// "Sun, 06 Nov 1994 08:49:37 GMT" in http form, "06 Nov 1994 08:49:37 +0000" otherwise, of
// the current UTC time.
AutoUString<UTF8> HttpDate(bool httpForm);
AutoUString<UTF8> HttpDateAt(std::time_t seconds, bool httpForm);
// Of a broken-down UTC time; empty when a field is out of range.
AutoUString<UTF8> HttpDateOf(const std::tm& utc, bool httpForm);

// The connection side of WriteResponseHeaderBlock.
class ResponseClient {
 public:
  virtual ~ResponseClient() = default;
  // False when the text could not be written.
  virtual bool WriteClient(UText) { return true; }
  virtual void Completed(std::int32_t /*statusCode*/, UText /*text*/) {}
};

// The agent's client protocol marks a successful answer with this header ("1", else "0").
inline constexpr UText kClientStatusHeaderName(std::string_view("x-vantor-zozureva-status"));

inline constexpr UText kPlainTextContentTypeHeader(std::string_view("Content-Type: text/plain; charset=utf-8\r\n"));
inline constexpr UText kHTMLContentTypeHeader(std::string_view("Content-Type: text/html; charset=utf-8\r\n"));

// Writes the header block and then the body to `client`. `extraHeaders` are whole header
// lines, each ended by CR LF, written as they are; one of them named "Date" stands in for
// the generated date. False, after Completed(0, why), when a write fails.
bool WriteResponseHeaderBlock(ResponseClient& client, UText body, UText extraHeaders, std::int32_t statusCode,
                              bool withoutStatusLine, UText contentTypeHeader, bool failure);
