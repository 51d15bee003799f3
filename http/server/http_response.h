// HTTPResponse: the answer a handler or the dispatcher gives a request (status, body, headers)
// before the response writer turns it into bytes, with the builders of the common answers:
// plain responses carrying the client status header, bodies of fixed content types, the
// HTML error page and the redirect to HTTPS.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <utility>

#include "http/server/http_header_table.h"
#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"

namespace ContentTypes {
inline constexpr UText OctetStream(std::string_view("application/octet-stream"));
inline constexpr UText PlainText(std::string_view("text/plain; charset=UTF-8"));
inline constexpr UText XML(std::string_view("application/xml"));
inline constexpr UText JSON(std::string_view("application/json"));
inline constexpr UText HTML(std::string_view("text/html; charset=UTF-8"));
}  // namespace ContentTypes

struct HTTPResponse {
  std::int32_t status = 200;
  AutoUString<UTF8> body;  // bytes, sent as they are
  HTTPHeaderTable headers;

  HTTPResponse() = default;
  HTTPResponse(std::int32_t statusCode, UText bodyBytes) : status(statusCode), body(bodyBytes) {}

  // Adds the value under the name, within the header size limit.
  HTTPResponse& AddHeader(UText name, UText value) {
    headers.Add(name, value);
    return *this;
  }
  HTTPResponse& AddHeaders(std::initializer_list<std::pair<UText, UText>> pairs) {
    for (const auto& [name, value] : pairs) AddHeader(name, value);
    return *this;
  }
  // "x-vantor-zozureva-status": "1" for status 200, "0" for every other status.
  HTTPResponse& AddClientStatusHeader();
};

HTTPResponse MakeResponse(std::int32_t status);
HTTPResponse MakeResponse(std::int32_t status, UText body);

// The content-typed builders and the error page carry no client status header.
HTTPResponse OctetStreamResponse(UText bytes);
HTTPResponse TextResponse(std::int32_t status, UText text);
HTTPResponse TextResponse(UText text);
HTTPResponse XMLResponse(std::int32_t status, UText text);
HTTPResponse JSONResponse(std::int32_t status, UText text);
// {"error":"<message>"} with the message escaped as the JSON writer escapes strings.
HTTPResponse JSONErrorResponse(std::int32_t status, UText message);
// "<!DOCTYPE html>...<h1>404 -- Not Found</h1></body></html>" as text/html.
HTTPResponse ErrorPage(std::int32_t status);

// The error page of 301 with "Location" set to `url` with the scheme "https" and the
// authority `host` (a host and an optional ":" port).
HTTPResponse HTTPSRedirect(UText url, UText host);
// The same for a request's URL and headers, with the first value of its "Host" header.
HTTPResponse HTTPSRedirectFor(UText requestURL, const HTTPHeaderTable& requestHeaders);
