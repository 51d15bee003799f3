/*
 * Adds the client's side of a directory request to the base handler's headers, and picks the
 * reply's values out of the response headers by name. Both overrides call HeaderHandler first and
 * then do their own part. A response header that is absent leaves its field as it was, so a size
 * still at 0 can mean either no header or a stated zero.
 */
#include "sites/gather/directory_header_handler.h"

#include "http/client/http_authentication.h"

namespace {

// The value after a listed name at a line start, blanks skipped; null when the name is absent.
bool ValueOf(UText headers, const char* name, UText& value) {
  const UText found = HeaderBlock::FindAtLineStart(headers, UText(name));
  if (found.IsEmpty()) return false;
  // The names are passed with their colon, so the match ends where the value begins. Skipping
  // spaces and tabs only keeps an empty value from running on into the next line.
  const char* at = found.end;
  while (at < headers.end && (*at == ' ' || *at == '\t')) ++at;
  value = HeaderBlock::RestOfLine(at, headers.end);
  return true;
}

void ReadText(UText headers, const char* name, AutoUString<UTF8>& field) {
  UText value;
  if (ValueOf(headers, name, value)) field = AutoUString<UTF8>(value);
}

// Leading decimal digits, wrapping at the field's width; 0 when the value starts otherwise.
template <typename Number>
void ReadNumber(UText headers, const char* name, Number& field) {
  UText value;
  if (!ValueOf(headers, name, value)) return;
  // Cleared only once the header is found. "1204;x" goes 1, 12, 120, 1204 and stops at the
  // semicolon; 4294967296 read into a 32-bit field gives 0.
  field = 0;
  for (const char* at = value.begin; at < value.end && *at >= '0' && *at <= '9'; ++at)
    field = static_cast<Number>(field * 10 + static_cast<Number>(*at - '0'));
}

}  // namespace

DirectoryHeaderHandler::DirectoryHeaderHandler(UText appName, ContentLengthCallback callback,
                                               std::uint32_t siteVersion, bool listValid, UText manyVersion)
    : HeaderHandler(appName), clientSiteVersion(siteVersion), clientManyVersion(manyVersion), storedListValid(listValid) {
  // An inherited member, which the initialiser list cannot name.
  contentLengthCallback = callback;
}

void DirectoryHeaderHandler::WriteRequestHeaders(AutoUString<UTF8>& request) {
  HeaderHandler::WriteRequestHeaders(request);
  request << UText("x_vantor_directory: signed\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n");
  // Version 0 is sent like any other; only kNoSiteVersion leaves the header out.
  if (clientSiteVersion != kNoSiteVersion)
    request << UText("x_vantor_client_site_version: ") << UText(std::to_string(clientSiteVersion)) << UText("\r\n");
  if (!clientManyVersion.IsEmpty())
    request << UText("x_vantor_client_site_many_version: ") << clientManyVersion << UText("\r\n");
  if (storedListValid) request << UText("x_vantor_client_valid: true\r\n");
}

void DirectoryHeaderHandler::ParseResponseHeaderLine(UText headers) {
  HeaderHandler::ParseResponseHeaderLine(headers);
  ReadText(headers, "x-vantor-directory-server-date:", serverDate);
  ReadNumber(headers, "x-vantor-directory-server-site-version:", serverSiteVersion);
  ReadText(headers, "x-tvk-http-local-addr:", localAddress);
  ReadText(headers, "x-tvkgather-diffsite-url:", diffSiteUrl);
  ReadNumber(headers, "x-tvkgather-diffsite-size:", diffSiteSize);
  ReadText(headers, "x-tvkgather-fullsite-url:", fullSiteUrl);
  ReadNumber(headers, "x-tvkgather-fullsite-size:", fullSiteSize);
  ReadText(headers, "x-tvkgather-mdirlist-url:", mailboxListUrl);
  ReadText(headers, "x-tvkgather-alldiffs-url:", allDiffsUrl);
  ReadText(headers, "x-tvkgather-single-fullsite-url:", singleFullSiteUrl);
  ReadNumber(headers, "x-tvkgather-single-fullsite-size:", singleFullSiteSize);
}
