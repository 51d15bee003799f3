// The daily request log: one line per dispatched request in the configured folder's file of
// the day, with the values of secret-looking query fields masked, and a once-a-day pass that
// deletes the days past the retention. Logging never touches the request: its failures are
// dropped.
#pragma once

#include <cstdint>
#include <string>

#include "http/server/http_request_reading.h"
#include "http/server/http_server_config.h"
#include "platform/net/ip_address.h"
#include "platform/text_range.h"

// Appends the request's line; nothing when no folder is configured or it is not a folder.
void LogRequest(const HTTPServerConfig& configuration, HTTPMethod method, UText url, const IPAddress& peer);
// While held (on the calling thread), the lines of LogRequest wait, up to 16 kB, for
// WriteHeldRequestLogLines and go out in one write: a pump writes those of its pass before the
// pass's responses. Releasing writes what waits.
void HoldRequestLogLines(bool hold);
void WriteHeldRequestLogLines();
// The line without its ending, for the moment `nowSeconds` (since 1970) in local time.
std::string RequestLogLine(std::int64_t nowSeconds, HTTPMethod method, UText url, const IPAddress& peer);

// Deletes the day files older than the retention, or dated after today; at most once a day
// in the process.
void CleanUpRequestLogs(const HTTPServerConfig& configuration, const FileLocation& folder);
// The next CleanUpRequestLogs runs whatever the time of the last (for tests).
void ForgetRequestLogCleanUp();

// The URL with the values of secret query fields replaced by "XXXXX", the query re-encoded; a
// URL that cannot be taken apart has its whole query replaced. Never throws.
std::string RedactURL(UText url);
// Names holding "password", and a few exact names, any case.
bool IsSecretField(UText name);
// '+' as a blank, then the escapes decoded.
std::string DecodeFormComponent(UText text);
