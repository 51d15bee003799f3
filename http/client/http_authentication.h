// Answers to the authentication challenges of a 401 or 407 response: only Basic is answered,
// once per exchange and status, with the credentials of the connection settings; Negotiate,
// NTLM and Digest are recognised and passed over. Also the small text functions the
// challenge scan and the header blocks use.
#pragma once

#include <cstdint>

#include "http/client/http_connection_settings.h"
#include "platform/text_range.h"
#include "text/strings/auto_ustring.h"

struct AuthenticationAnswer {
  bool answered = false;
  AutoUString<UTF8> value;  // the Authorization or Proxy-Authorization value
};

// `challenges`: the values of every "www-authenticate:" or "proxy-authenticate:" line of the
// response, each with its line end. Sets the settings' scheme text and the remember flag.
AuthenticationAnswer AnswerAuthenticationChallenge(HttpConnectionSettings& settings, UText challenges,
                                                   bool firstChallenge, std::int32_t status);
// "Basic " and the Base64 of user ":" password.
AutoUString<UTF8> MakeBasicCredentials(const HttpConnectionSettings& settings, UText user, UText password);

// The position after the rest of the line and the CR and LF characters that end it.
const char* SkipToNextLine(const char* position, const char* end);

// Header-field lookup in a block of header lines; the name must match exactly and counts
// only at the start of the block or right after a CR or LF, so that no header's value or
// longer name can stand in for another header.
namespace HeaderBlock {
// The first occurrence of `text` at a line start, searched from `from` (the block's start
// when null); the empty range at the block's end when there is none.
UText FindAtLineStart(UText block, UText text, const char* from = nullptr);
// The same for a field name and its colon, whether `name` ends with the colon or not.
UText FindName(UText block, UText name, const char* from = nullptr);
// From `from` up to the first NUL, CR or LF, or to `end`.
UText RestOfLine(const char* from, const char* end);
// The whole field, name to the end of its last continuation line; empty at the block's end
// when there is none.
UText FindField(UText block, UText name);
// What follows the name's colon (leading blanks and continuation lines kept).
UText FieldValue(UText block, UText name);
}  // namespace HeaderBlock
