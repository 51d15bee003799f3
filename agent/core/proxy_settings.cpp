/*
 * Holds the proxy configuration in two main-thread records: the manual proxy, filled from the
 * client options, and the detected proxy, which is mirrored in the global option section.
 * ProxySettings::Refresh re-reads the options and compares each with the held value; the getters
 * only hand out what the last refresh left, so they give defaults until one has run. On the
 * detected side Load copies the section into memory and StoreServer writes both.
 * PasswordSettings::Refresh keeps no values, only whether its last pass succeeded.
 */
#include "agent/core/proxy_settings.h"

#include "agent/core/client_log.h"
#include "platform/exceptions/describe_exception.h"
#include "platform/net/socket_system.h"
#include "platform/threads/main_thread.h"
#include "settings/client_option_rows.h"
#include "settings/client_option_table.h"
#include "settings/client_settings.h"
#include "settings/settings_roots.h"
#include "text/format/format_message.h"

namespace {

namespace Option {
constexpr std::uint32_t User = 1, Password = 2, Server = 3, IPCommunicationsMode = 38;  // texts
constexpr std::uint32_t Port = 25, AutoDetectTryDirect = 67;                           // numbers
constexpr std::uint32_t AutoDetect = 36;                                               // boolean
// The password-valued texts, in the order they are refreshed.
constexpr std::uint32_t Passwords[] = {48, 49, 50, 51, 52, 47, 2};
}  // namespace Option

struct ProxyState {
  std::string user, password, extraCredential, server;
  AddressFamilyMode mode = IPv4ThenIPv6;
  std::uint16_t port = 0;
  bool autoDetect = false;
  // Starts true so that the very first failure is logged; a later success arms the message again.
  bool passwordReadSucceeded = true;
  std::string refusedPort;  // the out-of-range port text last logged
  std::uint64_t changes = 0;
};

struct AutoProxyState {
  std::string server;
  std::uint16_t port = 0;
  bool changed = false;
};

// Built at the first call. Since the state is reached only through this function, its thread
// assertion covers the getters as well.
ProxyState& Proxy() {
  AssertMainThread();
  static ProxyState state;
  return state;
}

AutoProxyState& Detected() {
  AssertMainThread();
  static AutoProxyState state;
  return state;
}

bool refreshSucceeded = true;

// Stores the value only when it differs and tells whether it did. Callers write it to the left of
// "|| changed": the other way round, an earlier change would short-circuit the call and leave the
// later values stale.
template <typename Value>
bool Take(Value& held, Value value) {
  if (held == value) return false;
  held = std::move(value);
  return true;
}

std::string GlobalText(const char* name) { return GetSettingString(GlobalOptionsSection(), UText(name), UText()); }

// The stored port text when it is a number past 65535, else "". Such a port names no port at
// all: bounded, it would send the agent to another one. The option table is not asked, as it
// would store the bounded value in the setting's place.
std::string OutOfRangePort() {
  std::string text;
  if (!ClientSettings::ReadTextSetting(UText(kUIntOptionDefinitions[Option::Port].name), text)) return std::string();
  // Leading spaces are skipped; a text of spaces alone, or one that does not go on with a digit,
  // yields "" and is left to the option table.
  std::size_t at = text.find_first_not_of(' ');
  if (at == std::string::npos) return std::string();
  std::uint64_t number = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    number = number * 10 + static_cast<std::uint64_t>(text[at] - '0');
    // Leaving at the first value past the limit also keeps the sum from overflowing on a long row
    // of digits. "70000" is returned at its fifth digit, while "65535" and "8080x" run out of
    // digits and give "".
    if (number > 65535) return text;
  }
  return std::string();
}

}  // namespace

namespace ProxySettings {

bool Refresh() {
  ProxyState& state = Proxy();
  bool changed = Take(state.user, GetStringClientOption(Option::User));
  try {
    // The option is read before Take runs, so when the read throws, the held password stays and
    // "changed" keeps the result for the user name.
    changed = Take(state.password, GetStringClientOption(Option::Password)) || changed;
    state.passwordReadSucceeded = true;
  } catch (...) {
    if (state.passwordReadSucceeded) {
      state.passwordReadSucceeded = false;
      LogMessage(FormatText("Error reading proxy password setting: {msg}", UText(DescribeCurrentException())).AsUText());
    }
  }
  state.extraCredential.clear();
  const std::string refusedPort = OutOfRangePort();
  // Logged once per distinct text. A valid port sets refusedPort back to "", so the same bad text
  // is logged again if it returns later.
  if (!refusedPort.empty() && refusedPort != state.refusedPort)
    LogMessage(UText("Proxy port '" + refusedPort + "' is out of range (0 to 65535); no proxy is used"));
  state.refusedPort = refusedPort;
  const bool noProxy = !refusedPort.empty();
  // A refused port takes the server away too: with "70000" stored, the held server becomes "" and
  // the port 0, whatever the server option says.
  changed = Take(state.server, noProxy ? std::string() : GetStringClientOption(Option::Server)) || changed;
  const std::string mode = GetStringClientOption(Option::IPCommunicationsMode);
  TellStringOptionNotTaken(Option::IPCommunicationsMode, UText(mode), ParseIPCommunicationsMode);
  changed = Take(state.mode, ParseIPCommunicationsMode(UText(mode))) || changed;
  changed = Take(state.port, noProxy ? std::uint16_t{0}
                                     : static_cast<std::uint16_t>(GetUIntClientOption(Option::Port) & 0xFFFF)) ||
            changed;
  changed = Take(state.autoDetect, GetBoolClientOption(Option::AutoDetect)) || changed;
  // Goes up by one per refresh, however many values changed in it.
  if (changed) ++state.changes;
  return changed;
}

std::uint64_t ChangeCount() { return Proxy().changes; }

const std::string& GetUser() { return Proxy().user; }
const std::string& GetPassword() { return Proxy().password; }
const std::string& GetExtraCredential() { return Proxy().extraCredential; }
const std::string& GetServer() { return Proxy().server; }
std::uint16_t GetPort() { return Proxy().port; }
AddressFamilyMode GetIPCommunicationsMode() { return Proxy().mode; }
bool GetAutoDetect() { return Proxy().autoDetect; }
std::int32_t GetAuthMode() { return 0; }

}  // namespace ProxySettings

namespace AutoProxy {

void Load() {
  AutoProxyState& state = Detected();
  state.server = GlobalText("AutoProxyServer");
  // Loading leaves the changed flag alone: only StoreServer raises it.
  state.port = static_cast<std::uint16_t>(GetSettingUIntInRange(GlobalOptionsSection(), UText("AutoProxyPort"), 0, 65535, 0));
}

void StoreServer(UText server, std::uint16_t port) {
  AutoProxyState& state = Detected();
  // Two empty servers are tested apart from two equal ones, so going from a held server to an
  // empty one passes both tests and is recorded as a change.
  const bool bothEmpty = state.server.empty() && server.IsEmpty();
  const bool same = !state.server.empty() && !server.IsEmpty() && UTextEqualsIgnoringCase(UText(state.server), server);
  if (bothEmpty || same) return;
  state.changed = true;
  state.server = server.ToStdString();
  state.port = port;
  GlobalOptionsSection().SetText(UText("AutoProxyServer"), server);
  GlobalOptionsSection().SetUInt32(UText("AutoProxyPort"), port);
}

const std::string& GetServer() { return Detected().server; }
std::uint16_t GetPort() { return Detected().port; }

// Reading clears the flag, so one change is reported to one caller only; a second caller gets
// false until StoreServer records another.
bool TakeChanged() {
  AutoProxyState& state = Detected();
  const bool changed = state.changed;
  state.changed = false;
  return changed;
}

void ReadRawLists(std::string& proxyList, std::string& bypassList) {
  AssertMainThread();
  proxyList = GlobalText("AutoProxyRawProxyList");
  bypassList = GlobalText("AutoProxyRawBypassList");
}

void WriteRawLists(UText proxyList, UText bypassList) {
  AssertMainThread();
  GlobalOptionsSection().SetText(UText("AutoProxyRawProxyList"), proxyList);
  GlobalOptionsSection().SetText(UText("AutoProxyRawBypassList"), bypassList);
}

bool GetConfig(std::string& proxyList, std::string& bypassList, bool& tryDirectAboveOne, bool& tryDirectOne) {
  ReadRawLists(proxyList, bypassList);
  const std::uint32_t tryDirect = GetUIntClientOption(Option::AutoDetectTryDirect);
  // The option gives three cases: 0 leaves both flags false, 1 sets only tryDirectOne, and 2 or
  // more sets only tryDirectAboveOne.
  tryDirectAboveOne = tryDirect > 1;
  tryDirectOne = tryDirect == 1;
  return Proxy().autoDetect;
}

}  // namespace AutoProxy

void PasswordSettings::Refresh() {
  AssertMainThread();
  try {
    // The texts are dropped, as all that counts here is whether reading them throws.
    for (const std::uint32_t id : Option::Passwords) GetStringClientOption(id);
    refreshSucceeded = true;
  } catch (...) {
    if (refreshSucceeded) {
      refreshSucceeded = false;
      LogMessage(FormatText("Refresh of password settings failed: {msg}", UText(DescribeCurrentException())).AsUText());
    }
  }
}
