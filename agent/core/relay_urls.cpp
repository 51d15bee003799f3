// The relay addressing state and the URLs built from it.
#include "agent/core/relay_urls.h"

#include "agent/core/client_state.h"
#include "agent/core/event_message_log.h"
#include "agent/core/proxy_settings.h"
#include "data/numerals/numerals.h"
#include "platform/net/ip_address.h"
#include "platform/threads/main_thread.h"
#include "settings/client_option_table.h"
#include "settings/client_settings.h"
#include "settings/registry_setting.h"
#include "text/format/format_message.h"

namespace ClientSettings {

namespace {

namespace Option {
constexpr std::uint32_t DownloadPath = 6, ReportPath = 7, RegistrationPath = 8, GatherPath = 9;
constexpr std::uint32_t ThrottleGroup = 10;
constexpr std::uint32_t RelayServer1 = 13, RelayServer2 = 15, TertiaryRelayList = 17, FailoverRelay = 19,
                        FailoverRelayByAddr = 20, FailoverRelayList = 21;
constexpr std::uint32_t RelaySelectAutomatic = 27;  // boolean
}  // namespace Option

struct Addressing {
  std::string scheme, serverAuthority, serverPortText, currentRelay, controlServer, registrationUrl;
  std::string mastheadGatherUrl, mastheadReportUrl, mastheadActionUrl, mastheadFallbackRelay;
  bool loopbackRelay = false;
  bool localRoot = false;
};

Addressing& State() {
  AssertMainThread();
  static Addressing state;
  return state;
}

// The loopback address in its URL form for the held mode, with the server's port.
std::string LoopbackHost() {
  const Addressing& state = State();
  std::string host = LoopbackAddressText(ProxySettings::GetIPCommunicationsMode(), true);
  if (!state.serverPortText.empty()) host += ":" + state.serverPortText;
  return host;
}

std::string HostPart(bool loopback) { return loopback ? LoopbackHost() : State().currentRelay; }

std::string Prefix() { return State().scheme + "://"; }

ParsedURL Parsed(const std::string& text) { return ParsedURL(UText(text)); }

// The relay lists carry the time stamp of the automatic-selection switch.
void SetRelayOption(std::uint32_t id, UText text) {
  AssertMainThread();
  const UText automatic = BoolClientOptionName(Option::RelaySelectAutomatic);
  const std::int64_t stamp = SettingTimeStamp(automatic);
  SetStringClientOption(id, text);
  if (stamp != kNoEffectiveDate) SetSettingTimeStamp(StringClientOptionName(id), stamp);
}

std::string RelayOption(std::uint32_t id) {
  AssertMainThread();
  return GetStringClientOption(id);
}

}  // namespace

void SetServerFromUrl(UText url) {
  Addressing& state = State();
  const URLInfo info(url);
  if (info.HasScheme()) state.scheme = info.Scheme().ToStdString();
  if (info.HasPort()) state.serverPortText = FormatDecimal32(info.Port(), 1).Text().ToStdString();
  if (info.HasAuthority()) state.serverAuthority = info.Authority().ToStdString();
}

std::string GetScheme() { return State().scheme; }
std::string GetCurrentRelay() { return State().currentRelay; }

void SetCurrentRelay(bool loopback, UText relay) {
  Addressing& state = State();
  state.localRoot = false;
  state.loopbackRelay = loopback;
  state.currentRelay = relay.ToStdString();
  if (GetBoolClientOption(Option::RelaySelectAutomatic)) {
    const auto server = FormatText("{scheme}://{addrport}/{path}", UText(state.scheme), UText(state.currentRelay),
                                   UText(GetDownloadRelayPath()));
    SetRelayServer1(server.AsUText());
    SetRelayServer2(UText());
  }
}

void SetCurrentRelayToServer(bool loopback) {
  const std::string server = State().serverAuthority;
  SetCurrentRelay(loopback, UText(server));
}

void UseLocalRoot() {
  Addressing& state = State();
  state.loopbackRelay = true;
  state.localRoot = true;
  state.currentRelay.clear();
  SetRelayServer1(UText());
  SetRelayServer2(UText());
}

bool IsLocalRelayOrRoot() { return State().localRoot || State().loopbackRelay; }
bool IsLocalRelayOnly() { return State().loopbackRelay && !State().localRoot; }

void SetControlServer(UText server) {
  Addressing& state = State();
  if (!server.IsEmpty()) EmitRelaySelection3(UText("Setting control server"), server);
  state.controlServer = server.ToStdString();
  if (!state.controlServer.empty() && state.controlServer.back() != '/') state.controlServer += '/';
}

std::string GetControlServer() { return State().controlServer; }

void SetMastheadGatherUrl(UText url) { State().mastheadGatherUrl = url.ToStdString(); }
void SetMastheadReportUrl(UText url) { State().mastheadReportUrl = url.ToStdString(); }
void SetMastheadActionUrl(UText url) { State().mastheadActionUrl = url.ToStdString(); }
void SetMastheadFallbackRelay(UText relay) { State().mastheadFallbackRelay = relay.ToStdString(); }
std::string GetMastheadGatherUrl() { return State().mastheadGatherUrl; }
std::string GetMastheadReportUrl() { return State().mastheadReportUrl; }
std::string GetMastheadActionUrl() { return State().mastheadActionUrl; }
std::string GetMastheadFallbackRelay() { return State().mastheadFallbackRelay; }

std::string GetDownloadRelayPath() { return RelayOption(Option::DownloadPath); }
std::string GetReportRelayPath() { return RelayOption(Option::ReportPath); }
std::string GetRegistrationRelayPath() { return RelayOption(Option::RegistrationPath); }
std::string GetGatherRelayPath() { return RelayOption(Option::GatherPath); }

std::string GetRelayServer1() { return RelayOption(Option::RelayServer1); }
std::string GetRelayServer2() { return RelayOption(Option::RelayServer2); }
std::string GetTertiaryRelayList() { return RelayOption(Option::TertiaryRelayList); }
std::string GetFailoverRelay() { return RelayOption(Option::FailoverRelay); }
std::string GetFailoverRelayByAddr() { return RelayOption(Option::FailoverRelayByAddr); }
std::string GetFailoverRelayList() { return RelayOption(Option::FailoverRelayList); }
void SetRelayServer1(UText text) { SetRelayOption(Option::RelayServer1, text); }
void SetRelayServer2(UText text) { SetRelayOption(Option::RelayServer2, text); }
void SetTertiaryRelayList(UText text) { SetRelayOption(Option::TertiaryRelayList, text); }
void SetFailoverRelay(UText text) { SetRelayOption(Option::FailoverRelay, text); }
void SetFailoverRelayByAddr(UText text) { SetRelayOption(Option::FailoverRelayByAddr, text); }
void SetFailoverRelayList(UText text) { SetRelayOption(Option::FailoverRelayList, text); }

ParsedURL BuildRelayRootUrl() { return Parsed(Prefix() + HostPart(IsLocalRelayOrRoot()) + "/"); }

ParsedURL BuildRelayDownloadUrl() {
  return Parsed(Prefix() + HostPart(State().loopbackRelay) + "/" + GetDownloadRelayPath());
}

ParsedURL BuildRelayFolderUrl(UText host) {
  std::string text = Prefix() + host.ToStdString();
  if (!State().serverPortText.empty()) text += ":" + State().serverPortText;
  return Parsed(text + "/" + GetDownloadRelayPath() + "/");
}

ParsedURL BuildLocalDownloadRequestUrl() {
  return Parsed(Prefix() + HostPart(State().loopbackRelay) + "/DownloadRequest");
}

ParsedURL BuildRelayGatherUrl(UText siteUrl) {
  const Addressing& state = State();
  if (!state.controlServer.empty())
    return Parsed(Prefix() + state.controlServer + GetGatherRelayPath() + "?url=" + siteUrl.ToStdString());
  if (!state.mastheadGatherUrl.empty()) return Parsed(state.mastheadGatherUrl + "?url=" + siteUrl.ToStdString());
  return Parsed(siteUrl.ToStdString());
}

ParsedURL BuildReportPostUrl() {
  const Addressing& state = State();
  if (!state.controlServer.empty()) return Parsed(Prefix() + state.controlServer + GetReportRelayPath());
  return Parsed(state.mastheadReportUrl);
}

ParsedURL BuildControlServerUrl() {
  const Addressing& state = State();
  std::string text = Prefix() + (state.controlServer.empty() ? state.serverAuthority : state.controlServer);
  if (!text.empty() && text.back() == '/') text.pop_back();
  return Parsed(text);
}

ParsedURL BuildRegistrationUrl() {
  Addressing& state = State();
  std::string url;
  if (state.localRoot) {
    url = Prefix() + LoopbackHost() + "/" + GetRegistrationRelayPath();
    EmitRelaySelectionMessage(UText("Attempting to register via local root."));
    WriteTextSetting(UText("__Relay_Control_Server1"), UText());
    WriteTextSetting(UText("__Relay_Control_Server2"), UText());
  } else {
    WriteTextSetting(UText("__Relay_Control_Server1"), UText(Prefix() + state.currentRelay));
    WriteTextSetting(UText("__Relay_Control_Server2"), UText());
    if (state.loopbackRelay) {
      url = Prefix() + LoopbackHost() + "/" + GetRegistrationRelayPath();
      EmitRelaySelection3(UText("Attempting to register via local relay to potential parent."), UText(url));
    } else {
      url = Prefix() + state.currentRelay + "/" + GetRegistrationRelayPath();
      EmitRelaySelection3(UText("Attempting to register with parent."), UText(url));
    }
  }
  ParsedURL parsed = Parsed(url);
  state.registrationUrl = parsed.Text();
  return parsed;
}

std::string GetRegistrationUrl() { return State().registrationUrl; }

std::string GetThrottleGroup() {
  AssertMainThread();
  bool exists = false;
  std::string group = GetStringClientOptionIfSet(Option::ThrottleGroup, exists);
  if (exists) return group;
  return FormatSignedDecimal(GetComputerId(), 1).Text().ToStdString();
}

}  // namespace ClientSettings
