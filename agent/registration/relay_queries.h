// The small questions the agent asks relays over HTTP: whether a candidate is a relay with
// control serving the same action site, its computer id, whether the relay service on this
// machine counts a computer as a descendant, whether the current relay holds an action's
// downloads, and the notice that an action expired. They share one connection-settings object
// and lend it the agent's client material for each request. Main thread only; none throws for
// a failed transfer.
#pragma once

#include <cstdint>

#include "crypto/transfer_status.h"
#include "data/url/url_info.h"
#include "http/client/client_request_headers.h"
#include "http/client/http_connection_settings.h"
#include "platform/files/file_location.h"
#include "platform/text_range.h"

HttpConnectionSettings& RelayQuerySettings();
// Reconfigures the settings from the agent's proxy settings, with the proxy of the last
// registration and the masthead's TLS version step (kept TLS state when unchanged).
void ConfigureRelayQuerySettings();

// With the client material installed for the request; 27 requests stop reason 31, and 28 is
// retried once without TLS material unless the material demands TLS. The previous bundle is
// back afterwards however the call ends.
HttpResult FetchFromRelay(UText url, ZOZurevaHeaderHandler& handler, UText label,
                          const FileLocation& target = FileLocation(), bool backOffFromSsl = true);

bool GetRelayInfo(UText relay, const URLInfo& gatherUrl);
std::uint64_t GetIdOfRelay(UText relay, const URLInfo& gatherUrl);
bool IsDescendant(std::uint64_t computerId, const URLInfo& relayUrl);
// True when exactly one body byte came; a 507 answer sets `status` to 11.
bool DownloadsAvailable(std::uint64_t actionId, UText baseUrl, std::uint32_t* status);
// False only when no relay is known.
bool NotifyActionExpiration(std::uint64_t actionId);
bool NotifyActionExpiration(std::uint64_t actionId, UText baseUrl);

// Digits with every space ignored; anything else, or more than 64 bits, gives 0.
std::uint64_t ParseDecimalUInt64IgnoringSpaces(UText text);
