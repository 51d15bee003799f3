// The constants the HTTPS servers start from: the TLS cipher lists with the pattern a
// configured list must match, and the relay-side default locations (fixed paths; callers map
// them through SystemPaths::Map when they use them).
#pragma once

#include <string_view>

#include "platform/text_range.h"

namespace ServerDefaults {

// OpenSSL cipher-string syntax, for TLS 1.2 and below.
inline constexpr UText CipherList(std::string_view("HIGH:!ADH:!AECDH:!kDH:!kECDH:!kRSA:!PSK:!SRP:!SHA1"));
inline constexpr UText AlternativeCipherList(std::string_view("HIGH+aRSA"));
// The five suites of TLS 1.3.
inline constexpr UText TLS13Suites(std::string_view(
    "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_CCM_SHA256:"
    "TLS_AES_128_CCM_8_SHA256"));
// A configured cipher text must match this whole (ECMAScript syntax).
inline constexpr UText CipherListPattern(std::string_view("^[!+_a-zA-Z0-9.@-]+(:[!+_a-zA-Z0-9.@-]+)*$"));

inline constexpr UText RelayDocumentRoot(std::string_view("/var/opt/TVKRelay/wwwroottvk"));
inline constexpr UText RelayLogFile(std::string_view("/var/log/TVKRelay.log"));
inline constexpr UText RelayCertificateFile(std::string_view("/var/opt/TVKRelay/certfile.pem"));
inline constexpr UText RelayPrivateKeyFile(std::string_view("/var/opt/TVKRelay/private.key"));

}  // namespace ServerDefaults
