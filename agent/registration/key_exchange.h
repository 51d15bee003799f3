// After each registration: the automatic key exchange when the agent has no client certificate
// or a new computer id, otherwise the refresh triggers (custom CA installed or removed, the
// certificate's trust, a validity length other than the masthead's, expiry close, a new host
// name), several of which first ask whether every relay up to the server is recent enough.
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "http/client/http_connection_settings.h"
#include "platform/files/file_location.h"

struct MastheadCertificateSettings {
  std::int64_t maxValidity = 0;    // microseconds; 0 when the masthead has none
  std::int64_t refreshBefore = 0;  // microseconds
  bool useCustomCa = false;
};
// Zero intervals and false when the masthead cannot be read.
MastheadCertificateSettings ReadMastheadCertificateSettings(const FileLocation& masthead);

// True when the whole relay chain runs at least `version` (dotted).
bool QueryRelayChainVersion(HttpConnectionSettings& settings, const std::string& version,
                            std::optional<bool> useCustomCa);
bool CustomCaRefreshAllowed(HttpConnectionSettings& settings, std::optional<bool> useCustomCa);
bool ValidityChangeAllowed(HttpConnectionSettings& settings, std::int64_t certificateValidity,
                           std::int64_t mastheadValidity);
bool HostnameChangeAllowed(HttpConnectionSettings& settings, const std::string& oldName, const std::string& newName);

// The local time the expiry trigger compares with; tests set their own.
using KeyExchangeClock = std::int64_t (*)();
void SetKeyExchangeClock(KeyExchangeClock clock);

bool CertificateRefreshNeeded(HttpConnectionSettings& settings);
void AutomaticKeyExchange(std::uint64_t computerId, HttpConnectionSettings& settings, bool idChanged);

// Installs AutomaticKeyExchange as registration's key-exchange hook.
void InstallKeyExchangeHook();
