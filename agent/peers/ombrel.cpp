#include "agent/peers/ombrel.h"

#include <net/if.h>

#include <exception>

#include "agent/core/client_log.h"
#include "agent/core/client_options.h"
#include "agent/core/client_state.h"
#include "agent/core/control_manager.h"
#include "agent/core/option_groups.h"
#include "agent/core/proxy_settings.h"
#include "agent/core/relay_urls.h"
#include "agent/peers/ombrel_debug_log.h"
#include "crypto/pkcs7_message_set.h"
#include "data/numerals/numerals.h"
#include "inspectors/os/interface_address_list.h"
#include "platform/exceptions/describe_exception.h"
#include "platform/slot_census.h"
#include "platform/threads/main_thread.h"
#include "settings/client_folders.h"
#include "sites/masthead_reading.h"
#include "text/charset/text_file.h"
#include "text/strings/log_text.h"
#include "uichannel/messages/ui_data.h"
#include "uichannel/messages/ui_message_queue.h"

namespace {

const char* TrueFalse(bool value) { return value ? "True" : "False"; }

FileLocation FolderFromHook(FileLocation (*hook)()) { return hook ? hook() : FileLocation(); }

}  // namespace

Ombrel::Ombrel()
    : relaySender_([this](const OmbrelRelayMessage& answer, UText sent) { OnRelayMessage(answer, sent); },
                   [this](UText line) { DebugLog(line); }) {
  peerHandlers_.downloadRequest = [this](const OmbrelRelayMessage& m, UText from) { ReceivedDownloadRequest(m, from); };
  peerHandlers_.peerDownloading = [this](const OmbrelRelayMessage& m) { ReceivedPeerDownloadingFile(m); };
  peerHandlers_.fileAvailable = [this](const OmbrelRelayMessage& m, UText from) { ReceivedFileAvailableOnPeer(m, from); };
}

OmbrelHooks& Ombrel::Hooks() {
  static OmbrelHooks hooks;
  return hooks;
}

Ombrel& TheOmbrel() {
  static Ombrel ombrel;
  return ombrel;
}

void InstallOmbrelCommandHook() {
  TheControlHooks().ombrelDownloadCommand = [](UText hash) { TheOmbrel().OnDownloadCommand(hash); };
}

void Ombrel::Configure() {
  enabled_ = ClientSettings::GetOmbrelEnabled();
  if (enabled_ && Hooks().hostsRelayService && Hooks().hostsRelayService()) {
    Log(UText("Ombrel: a Relay is installed on this client, disabling ombrel."));
    enabled_ = false;
  }
}

void Ombrel::ReadRefreshableSettings() {
  const ClientSettings::OmbrelSettings& settings = ClientSettings::GetOmbrelSettings();
  passive_ = settings.isPassive;
  priority_ = settings.priority;
  multicastIntervalMs_ = settings.multicastIntervalMilliseconds;
  responseTimeout_ = settings.responseTimeoutSeconds;
  noSpaceAware_ = settings.useNoSpaceDownload;
}

void Ombrel::ConfigurePeerGroup() {
  if (!enabled_) return;
  ClientSettings::RefreshOmbrelSettings();
  const ClientSettings::OmbrelSettings& settings = ClientSettings::GetOmbrelSettings();
  excludedSubnets_ = ClientSettings::GetOmbrelExcludedSubnetList();
  ReadRefreshableSettings();
  clientId_ = static_cast<std::uint64_t>(ClientSettings::GetComputerId());
  peerPort_ = ClientSettings::GetListenPort();
  ipMode_ = ProxySettings::GetIPCommunicationsMode();
  useBroadcast_ = ClientSettings::GetOmbrelUseBroadcast();
  retryLimit_ = ClientSettings::GetDownloadRetryLimit();
  deploymentId_ = 0;
  // The peer cache is what the agent's server offers; the relay exchange's files stay in the
  // download folder, which is not served.
  cacheFolder_ = FolderFromHook(Hooks().peerCacheFolder);
  relayMode_ = ClientSettings::GetOmbrelDisableMulticast();
  ConfigureRelayMode();
  ReadDeploymentId();
  OmbrelDebugLog::Configure(settings.debugOutPath, settings.maxLogSize);
  if (2ull * settings.sendDownloadTimeoutSeconds < settings.waitingRemoteTimeoutSeconds) {
    waitingRemoteTimeout_ = settings.waitingRemoteTimeoutSeconds;
    sendDownloadTimeout_ = settings.sendDownloadTimeoutSeconds;
  } else {
    Log(UText("Ombrel: WaitingRemote and SendDownloadTimeout set to invalid values: ignoring."));
  }
  if (useBroadcast_) BuildBroadcastList();
  LogConfiguration();
}

void Ombrel::RefreshSettings() {
  if (!enabled_) return;
  const ClientSettings::OmbrelSettings& settings = ClientSettings::GetOmbrelSettings();
  ReadRefreshableSettings();
  OmbrelDebugLog::Configure(settings.debugOutPath, settings.maxLogSize);
  relayMode_ = ClientSettings::GetOmbrelDisableMulticast();
  ConfigureRelayMode();
  LogConfiguration();
}

void Ombrel::ConfigureRelayMode() {
  if (!relayMode_) return;
  OmbrelRelayAddress relay;
  if (listenerEnabled_ && ParseRelayAddress(UText(ClientSettings::GetCurrentRelay()), relay)) {
    relayAddress_ = relay.host;
    relayPort_ = relay.port;
    relaySender_.Initialize(UText(relayAddress_), relayPort_, UText(relayPath_),
                            FolderFromHook(Hooks().downloadFolder));
    // The report is a courtesy to the relay: a cache or download folder that fails it stops
    // neither this configuration nor the agent.
    try {
      AnnounceCachedFiles();
    } catch (const std::exception&) {
      Log(UText("Ombrel: The cached files could not be reported to the relay: " + DescribeCurrentException()));
    }
    return;
  }
  Log(UText("Ombrel: Client is running unregistered, enabling multicast until next register."));
  relayMode_ = false;
}

void Ombrel::ReadDeploymentId() {
  try {
    const std::string masthead = ReadFileAsStdString(GetActionMastheadLocation());
    MastheadHeaderSet headers;
    PKCS7MessageSet signers;
    ParseAcceptedMasthead(UText(masthead), headers, signers);
    deploymentId_ = headers.uniqueSiteId;
  } catch (const std::exception&) {
    Log(UText("Ombrel: Unable to retrieve Deployment ID. Continuing without it."));
  }
}

void Ombrel::LogConfiguration() {
  const std::string line = std::string("Ombrel: configure ombrel: Enabled: ") + TrueFalse(enabled_) +
                           "; MulticastDisabled: " + TrueFalse(relayMode_) + "; IsPassive: " + TrueFalse(passive_) +
                           "; Priority: " + std::to_string(priority_) + "; Timeout: " + std::to_string(responseTimeout_);
  Log(UText(line));
  if (!excludedSubnets_.empty()) Log(UText("Ombrel: Excluded Subnet List: " + excludedSubnets_));
}

bool Ombrel::ParseRelayAddress(UText relayText, OmbrelRelayAddress& address) {
  const std::string text = relayText.ToStdString();
  if (text.empty()) {
    Log(UText("Ombrel: Relay address and port are not correctly set; the OptionsManager returned an empty string."));
    return false;
  }
  // "[v6]:port" takes the host from inside the brackets; any other text has exactly one colon.
  std::string host, port;
  const std::size_t colon = text.rfind(':');
  const bool bracketed = text[0] == '[' && colon != std::string::npos && colon > 0 && text[colon - 1] == ']';
  if (bracketed) {
    host = text.substr(1, colon - 2);
  } else if (colon != std::string::npos && text.find(':') == colon) {
    host = text.substr(0, colon);
  } else {
    Log(UText("Ombrel: Relay address and port are not correctly set; this is what the address and port string looks "
              "like: \"" + text + "\"."));
    return false;
  }
  port = text.substr(colon + 1);
  std::uint32_t value = 0;
  const NumeralResult result = ParseDecimal32Strict(UText(port), value);
  if (result != NumeralResult::Success) {
    Log(UText("Ombrel: Invalid relay port value (ReadNumeralResult value = " +
              std::to_string(static_cast<int>(result)) + "); this is what the address and port string looks like: \"" +
              text + "\"."));
    return false;
  }
  address.host = host;
  address.port = value;
  return true;
}

void Ombrel::SelectInterface(UText addressText) {
  if (!enabled_) return;
  interfaceIndex_ = 0;
  interfaceAddress_ = IPAddress();
  interfaceAddress_.isIPv6 = 1;
  interfaceAddress_.valid = 1;
  subnet_.reset();
  if (addressText.IsEmpty()) return;
  try {
    IPAddress wanted = IPAddress::Parse(addressText);
    IPAddress::UnmapIPv4(wanted);
    InterfaceAddressList interfaces;
    interfaces.Load();
    for (InterfaceCursor cursor = InterfaceAddressList::Find(interfaces, FamilyFilter::IPv4OrIPv6); !cursor.AtEnd();
         cursor = InterfaceAddressList::FindIn(cursor, FamilyFilter::IPv4OrIPv6)) {
      const std::uint64_t flags = cursor.entry->flags;
      IPAddress address;
      if (!(flags & InterfaceFlag::Up) || (flags & InterfaceFlag::Loopback) || !(flags & InterfaceFlag::Multicast))
        continue;
      if (!InterfaceEntry::TryGetAddress(cursor, address) || !(address == wanted)) continue;
      const unsigned index = ::if_nametoindex(std::string(cursor.entry->Name().View()).c_str());
      if (index < 1) return;
      interfaceIndex_ = index;
      interfaceAddress_ = address;
      DebugLog(UText("Ombrel: Interface selected is " + std::to_string(index) + " with address " +
                     addressText.ToStdString()));
      try {
        // The interface list knows no IPv6 netmasks: such a subnet has prefix 0, as the
        // network inspectors show it.
        IPAddress mask;
        const unsigned prefix = InterfaceEntry::TryGetNetmask(cursor, mask) ? IPAddress::PrefixLength(mask) : 0;
        subnet_ = Subnet(IPAddress::MaskedByPrefix(address, prefix, false), prefix);
        DebugLog(UText("Ombrel: Interface selected is in the subnet " +
                       FormatCidrText(*subnet_).Text().ToStdString()));
      } catch (const SubnetPrefixLengthTooLarge&) {
        subnet_.reset();
        DebugLog(UText("Ombrel: Due to an unexpected error, it is not possible to retrieve the subnet of the "
                       "selected interface."));
      }
      return;
    }
  } catch (...) {
    // An address or interface list that cannot be read leaves nothing selected.
    interfaceIndex_ = 0;
    subnet_.reset();
  }
}

void Ombrel::BuildBroadcastList() {
  try {
    InterfaceAddressList interfaces;
    interfaces.Load();
    for (InterfaceCursor cursor = InterfaceAddressList::Find(interfaces, FamilyFilter::IPv4); !cursor.AtEnd();
         cursor = InterfaceAddressList::FindIn(cursor, FamilyFilter::IPv4)) {
      const std::uint64_t flags = cursor.entry->flags;
      IPAddress address, broadcast;
      if (!(flags & InterfaceFlag::Up) || !(flags & InterfaceFlag::Broadcast)) continue;
      if (!InterfaceEntry::TryGetAddress(cursor, address) || !InterfaceEntry::TryGetBroadcastAddress(cursor, broadcast))
        continue;
      const std::uint8_t* part = address.Part();
      if (part[0] == 0 && part[1] == 0 && part[2] == 0 && part[3] == 0) continue;
      broadcastAddresses_.push_back(broadcast);
    }
  } catch (...) {
    // An interface list that cannot be read adds nothing.
  }
}

// The module's lines carry what peers and the relay sent (hashes, addresses): escaped and
// bounded, none of it can forge a line of the client log.
void Ombrel::Log(UText text) {
  const AutoUString<UTF8> line = EscapeLogText(text, kLogLineLimit);
  if (IsMainThread()) {
    LogMessage(line.AsUText());
  } else {
    UIMessageQueue& queue = Hooks().logQueue ? *Hooks().logQueue : TheUIMessageQueue();
    UIDataHolder message(new UILogData(line.AsUText(), false));
    queue.Push(message);
  }
  OmbrelDebugLog::Write(text);
}

void Ombrel::DebugLog(UText text) { OmbrelDebugLog::Write(text); }

void Ombrel::OnRelayMessage(const OmbrelRelayMessage& answer, UText sentText) {
  if (!sentText.IsEmpty()) DebugLog(sentText);
  DebugLog(UText(std::string("Ombrel: Received ") + OmbrelMessageCode(answer.kind) + " message from relay " +
                 relayAddress_ + "."));
  switch (answer.kind) {
    case OmbrelRelayMessage::DownloadFromRelay: ReceivedDownloadFromRelay(answer); break;
    case OmbrelRelayMessage::PeerDownloading: ReceivedPeerDownloadingFile(answer); break;
    case OmbrelRelayMessage::FileAvailable: ReceivedFileAvailableOnPeer(answer, UText()); break;
    default: break;
  }
}

// Each member of the table, by name, and whether it is filled.
void CensusOfOmbrelHooks(SlotCensus& census) {
  static_assert(HoldsOnly<OmbrelHooks, void*>(5), "a new member of OmbrelHooks belongs in its census");
  const OmbrelHooks& hooks = Ombrel::Hooks();
  census.Member("OmbrelHooks", "hostsRelayService", hooks.hostsRelayService);
  census.Member("OmbrelHooks", "downloadFolder", hooks.downloadFolder);
  census.Member("OmbrelHooks", "peerCacheFolder", hooks.peerCacheFolder);
  census.Seam("OmbrelHooks", "logQueue");
  census.Member("OmbrelHooks", "cpuBudgetWait", hooks.cpuBudgetWait);
}
