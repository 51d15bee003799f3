// Small readers of an HTTP message head held as bytes: the status code and reason phrase of
// a status line, the first line of a head and what follows it, and the Content-Length of a
// header table.
#pragma once

#include <cstdint>

#include "http/server/http_header_table.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/text_range.h"

// A status line that does not start with "HTTP/" or is too short to hold one.
struct NoHTTPStatusCode : DebuggableException {};

// The decimal status code after the version; NoHTTPStatusCode without "HTTP/" (any case) or
// for a line of 4 bytes or less, the numeral failures for a missing or too large code.
std::uint32_t StatusCodeOf(UText line);
// The text after the code up to the line's end; empty without "HTTP/".
UText ReasonPhraseOf(UText line);
// The text up to the first CR or LF.
UText LineOf(UText head);
// The rest after the first line break (CR LF and LF CR count as one); empty without a break.
UText AfterLineBreak(UText head);
// "Content-Length" read as unsigned 64-bit decimal; the numeral failures when absent or bad.
std::uint64_t ContentLengthOf(const HTTPHeaderTable& headers);
