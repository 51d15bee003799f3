// The agent's view of its proxy configuration, held in memory so the request code reads it
// cheaply: the manual proxy from the client options, the proxy that automatic detection found
// (kept in the global option store) with its raw lists, and the periodic re-reading of the
// password-valued settings. Passwords are only read, compared and handed on, never logged.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/net/ip_address.h"
#include "platform/text_range.h"

namespace ProxySettings {

// Re-reads the manual proxy options; true when any held value changed. A password that
// cannot be read is logged once per run of failures.
bool Refresh();
// How many refreshes found a change, so that a reader learns of one another reader's refresh
// took first.
std::uint64_t ChangeCount();
const std::string& GetUser();
const std::string& GetPassword();
// The platform credential source's third text: always empty here.
const std::string& GetExtraCredential();
const std::string& GetServer();
std::uint16_t GetPort();
AddressFamilyMode GetIPCommunicationsMode();
bool GetAutoDetect();
// Always 0 on this platform.
std::int32_t GetAuthMode();

}  // namespace ProxySettings

namespace AutoProxy {

// Reads "AutoProxyServer" and "AutoProxyPort" (0 to 65535, else 0).
void Load();
// Records a detected proxy unless the server is the held one (ASCII case ignored; both
// empty counts as the same); the port alone is no change.
void StoreServer(UText server, std::uint16_t port);
const std::string& GetServer();
std::uint16_t GetPort();
// The changed flag, cleared.
bool TakeChanged();
void ReadRawLists(std::string& proxyList, std::string& bypassList);
void WriteRawLists(UText proxyList, UText bypassList);
// The raw lists and the try-direct flags of "_TVKClient_Comm_ProxyAutoDetectTryDirect"
// (above 1 / exactly 1); answers the auto-detection switch of the last refresh.
bool GetConfig(std::string& proxyList, std::string& bypassList, bool& tryDirectAboveOne, bool& tryDirectOne);

}  // namespace AutoProxy

namespace PasswordSettings {

// Reads every password-valued option once, so a setting that cannot be decoded is found;
// a failure is logged once per run of failures and never raised.
void Refresh();

}  // namespace PasswordSettings
