// Where the agent's parent is (a relay, the server itself, or a relay or server service on
// this computer), the relay-related client settings kept in step with it, and every URL the
// agent builds towards its parent: the relay's root and download folder, a site's gather URL,
// the registration, report post and control server URLs and the local download request.
// Main thread only.
#pragma once

#include <string>

#include "agent/core/parsed_url.h"
#include "platform/text_range.h"

namespace ClientSettings {

// Takes the scheme, the port text and the authority of the deployment server's URL; a URL
// without a scheme or port leaves that one as it was.
void SetServerFromUrl(UText url);
std::string GetScheme();
std::string GetCurrentRelay();

// The relay in use; with "__RelaySelect_Automatic" on, "__RelayServer1" follows it.
void SetCurrentRelay(bool loopback, UText relay);
void SetCurrentRelayToServer(bool loopback);
// The server service on this computer.
void UseLocalRoot();
bool IsLocalRelayOrRoot();
bool IsLocalRelayOnly();

// Held with a trailing "/" when not empty.
void SetControlServer(UText server);
std::string GetControlServer();

// The masthead's fallbacks for when no control server is known.
void SetMastheadGatherUrl(UText url);
void SetMastheadReportUrl(UText url);
void SetMastheadActionUrl(UText url);
void SetMastheadFallbackRelay(UText relay);
std::string GetMastheadGatherUrl();
std::string GetMastheadReportUrl();
std::string GetMastheadActionUrl();
std::string GetMastheadFallbackRelay();

// The relay paths (client options).
std::string GetDownloadRelayPath();
std::string GetReportRelayPath();
std::string GetRegistrationRelayPath();
std::string GetGatherRelayPath();

// The relay lists (client options); the setters give each the time stamp of
// "__RelaySelect_Automatic", so the relay choice and its switch date alike.
std::string GetRelayServer1();
std::string GetRelayServer2();
std::string GetTertiaryRelayList();
std::string GetFailoverRelay();
std::string GetFailoverRelayByAddr();
std::string GetFailoverRelayList();
void SetRelayServer1(UText text);
void SetRelayServer2(UText text);
void SetTertiaryRelayList(UText text);
void SetFailoverRelay(UText text);
void SetFailoverRelayByAddr(UText text);
void SetFailoverRelayList(UText text);

ParsedURL BuildRelayRootUrl();
ParsedURL BuildRelayDownloadUrl();
ParsedURL BuildRelayFolderUrl(UText host);
ParsedURL BuildRelayGatherUrl(UText siteUrl);
// Also writes "__Relay_Control_Server1" and "__Relay_Control_Server2".
ParsedURL BuildRegistrationUrl();
std::string GetRegistrationUrl();
ParsedURL BuildReportPostUrl();
ParsedURL BuildControlServerUrl();
ParsedURL BuildLocalDownloadRequestUrl();

// "_TVKClient_Download_ThrottleGroup" when set, else the computer id in decimal.
std::string GetThrottleGroup();

}  // namespace ClientSettings
