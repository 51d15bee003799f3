#include "agent/registration/relay_selection.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <set>

#include "agent/core/client_log.h"
#include "agent/core/client_options.h"
#include "agent/core/clock_shift_tracker.h"
#include "agent/core/control_manager.h"
#include "agent/core/evaluation_manager.h"
#include "agent/core/event_message_log.h"
#include "agent/core/option_groups.h"
#include "agent/core/power_save.h"
#include "agent/core/proxy_settings.h"
#include "agent/core/relay_selection_triggers.h"
#include "agent/core/relay_urls.h"
#include "agent/core/selected_relay.h"
#include "agent/probes/relay_records.h"
#include "agent/registration/register_once.h"
#include "agent/registration/relay_queries.h"
#include "data/url/url_info.h"
#include "settings/client_settings.h"
#include "settings/debug_messages.h"
#include "settings/settings_notices.h"
#include "settings/settings_roots.h"
#include "text/charset/client_transcode.h"
#include "text/charset/text_encoding.h"
#include "text/charset/text_file.h"

namespace {

constexpr std::int64_t kSecond = 1000000;
constexpr std::int64_t kDelayedStartWait = 60 * kSecond;
constexpr std::uint16_t kDefaultRootPort = 80;

RelaySelectionClock clockFunction = SystemTimeMicroseconds;

std::int64_t AgentIPListChange(std::int64_t now) { return RelaySelectionTriggers::Instance().OnIPListChanged(now); }
IPListChangeSource ipListChangeSource = AgentIPListChange;

std::uint32_t ipChangeResets = 0;
std::uint32_t tunnelFirst = 0, tunnelSecond = 0;
bool tunnelSet = false;

void Message(const std::string& text) { EmitRelaySelectionMessage(UText(text)); }
void LogLine(const std::string& text) { LogMessage(UText(text)); }

// The text of a relevance expression is exactly "True".
bool Holds(const char* expression) {
  std::string result;
  return EvaluateClientRelevanceAsText(UText(expression), result) && result == "True";
}

// A ";"-list entry or setting as a server URL: kept when it has a scheme.
std::string ServerUrlFor(const std::string& address) {
  if (address.find("://") != std::string::npos) return address;
  return ClientSettings::GetScheme() + "://" + address + "/";
}

// Whether a relay URL can be made from a list entry: it names a host, and a port only as a
// number up to 65535.
bool NamesARelay(const std::string& entry) {
  try {
    // The URL's parts point into its text, which must outlive them.
    const std::string text = ServerUrlFor(entry);
    const URLInfo url{UText(text)};
    if (!url.HasAuthority() || url.Host().IsEmpty()) return false;
    if (url.HasPort()) url.Port();
    return true;
  } catch (...) {
    return false;
  }
}

// The selector tries an entry no relay URL can be made from in vain and goes on to the next:
// said once for the setting's value, naming the entries.
void TellUnusableRelayEntries(const char* setting, const std::string& text) {
  std::string bad;
  std::size_t count = 0;
  for (SeparatedList list(TrimBlanks(text), ';'); !list.IsEmpty(); list.DropFirst()) {
    const std::string entry = TrimBlanks(list.First());
    // The selector goes no further than an empty entry.
    if (entry.empty()) break;
    if (!NamesARelay(entry)) bad += (count++ == 0 ? "\"" : ", \"") + entry + "\"";
  }
  if (count == 0) return;
  SettingsNotices::SayUnusable(UText(setting), UText(text), "a list of relay addresses",
                               (count == 1 ? "the entry " + bad + " names no relay and is passed over"
                                           : "the entries " + bad + " name no relay and are passed over"));
}

// The authority of a relay URL ("host:port"), or the text itself when it is no URL.
std::string AddressPortOf(const std::string& text) {
  const URLInfo url{UText(text)};
  if (url.HasAuthority() && !url.Authority().IsEmpty()) return url.Authority().ToStdString();
  return text;
}

HostEntry LoopbackRecord(const std::string& hostText, std::uint16_t port) {
  HostEntry record;
  record.name = AutoUString<UTF8>(UText(hostText));
  record.address = IPAddress::Loopback(CachedIPCommunicationsMode());
  record.portNumber = port;
  return record;
}

RetryBackoff LocalProbeSchedule() { return RetryBackoff(30 * kSecond, 120 * kSecond, 120 * kSecond); }

// The registration list's age turns the descendant check on.
bool RegistrationListIsRecent() {
  bool exists = false;
  const std::string location =
      ClientRegisterSettingsStore().GetText(UText("RegistrationList Location"), exists);
  if (!exists || location.empty()) return false;
  struct stat status {};
  if (::stat(location.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  std::int64_t maxAge = 259200;
  std::string ageText;
  if (ClientSettings::ReadTextSetting(UText("_MastrelServer_ClientRegister_IsDescendantExpirationAge"), ageText)) {
    std::int64_t age = 0;
    const auto [end, error] = std::from_chars(ageText.data(), ageText.data() + ageText.size(), age);
    if (error == std::errc() && end == ageText.data() + ageText.size()) maxAge = std::max<std::int64_t>(age, 3600);
  }
  return static_cast<std::int64_t>(status.st_mtime) * kSecond >= RelaySelectionNow() - maxAge * kSecond;
}

// A manual selection waits this long for each probe reply.
constexpr std::int64_t kManualReplyWait = 30000;

// The probe's settings from the client options; the hop limit and the reply wait are the
// caller's, as manual and automatic selection differ in them.
RelayProbeParameters ProbeParameters(std::uint32_t maxTTL, std::int64_t replyWaitMicroseconds) {
  RelayProbeParameters parameters;
  parameters.maxTTL = static_cast<std::uint8_t>(maxTTL);
  parameters.pingDelayMicroseconds = GetUIntClientOption(33);
  parameters.minimalRepetitions = GetBoolClientOption(13);
  parameters.replyWaitMicroseconds = replyWaitMicroseconds;
  parameters.mode = CachedIPCommunicationsMode();
  return parameters;
}

// The first value of an evaluated expression parsed as one address; false when there is none.
bool EvaluateAddress(const char* expression, IPAddress& address) {
  std::string text;
  if (!EvaluateClientRelevanceAsText(UText(expression), text) || text.empty()) return false;
  address = IPAddress::Parse(UText(text));
  return true;
}

bool SameAddress(const IPAddress& a, const IPAddress& b) {
  return a.isIPv6 == b.isIPv6 && std::equal(a.address, a.address + 16, b.address) &&
         std::equal(a.zone, a.zone + IPAddress::ZoneCapacity, b.zone);
}

// The affiliation name becomes a DNS label of the content encoding: one that encoding cannot
// carry is reported, and the search goes on with the name as given.
void ReportAffiliationNotInContentEncoding(const std::string& name) {
  if (GetDebugMessageLevel() <= 299) return;
  bool representable = false;
  try {
    TextEncoding encoding(ClientTranscode::Instance().QvfEncodingName(), InvalidCharacterAction::Stop);
    ByteString converted;
    representable = encoding.FromUTF8(UText(name), converted).IsSuccess();
  } catch (const std::exception&) {
  }
  if (!representable)
    Message("The specified affiliation service name can't be used because it contains characters invalid in the "
            "QVF encoding.");
}

}  // namespace

void SetRelaySelectionClock(RelaySelectionClock clock) { clockFunction = clock ? clock : SystemTimeMicroseconds; }
std::int64_t RelaySelectionNow() { return clockFunction(); }

void StopInterruptor::CheckInterrupt() {
  if (ControlManager::Instance().IsStopping()) throw StopRequest();
}

HttpConnectionSettings DirectConnectionSettings() { return MakeClientHttpConnectionSettings(true); }

bool RegisterVia(bool sendRelayControlHeader, std::uint16_t minHops, std::uint16_t maxHops, bool& rejectRelay,
                 bool& forwardRegistration, bool& badResponse, RegistrationMeasureLog* measureLog,
                 HttpConnectionSettings& connectionSettings) {
  const std::string url = ClientSettings::BuildRegistrationUrl().Text();
  const bool registered = RegisterOnce(ClockShiftTracker::Instance(), sendRelayControlHeader, url, rejectRelay,
                                       forwardRegistration, badResponse, minHops, maxHops, measureLog,
                                       connectionSettings);
  if (registered) {
    Message("Selection Complete");
    AutoProxy::StoreServer(connectionSettings.proxyHost.AsUText(), connectionSettings.proxyPort);
  } else {
    Message("Failed registration attempt");
  }
  return registered;
}

void DetectLocalServices(bool& isRoot, bool& hasLocalRelay) {
  isRoot = false;
  hasLocalRelay = false;
  const bool useMastheadRoot = ClientSettings::GetRelaySelectUseMastheadApexrel();
  if (Holds("exists main gather service")) {
    isRoot = true;
    Message("Exists main gather service.");
    if (useMastheadRoot)
      Message(
          "The setting _TVKClient_RelaySelect_UseMastheadApexrel is set to true. Using the root server from the "
          "masthead during relay selection.");
    return;
  }
  if (useMastheadRoot) {
    Message(
        "The setting _TVKClient_RelaySelect_UseMastheadApexrel can be set only on a Root Server. Resetting it to "
        "false.");
    ClientSettings::SetRelaySelectUseMastheadApexrel(false);
  }
  if (Holds("exists relay service")) {
    hasLocalRelay = true;
    Message("Exists relay service.");
  }
}

void HasPontrelService(bool& isRoot, bool& hasLocalRelay, bool& hasPontrel) {
  DetectLocalServices(isRoot, hasLocalRelay);
  hasPontrel = Holds("exists pontrel service");
}

void InstallRelaySelectionHooks() {
  TheRegistrationHooks().hasPontrelService = [] {
    bool isRoot = false, hasLocalRelay = false, hasPontrel = false;
    HasPontrelService(isRoot, hasLocalRelay, hasPontrel);
    return hasLocalRelay || hasPontrel;
  };
  // A new registration: the evaluation cycle under way does not count as a completed one, and
  // power save reads its settings again.
  TheRegistrationHooks().relaySelected = [] {
    EvaluationManager::Instance().DisturbCycle();
    ClientSettings::LoadResourceSettings();
  };
  ThePowerSaveHooks().relaySelectionRunning = [] {
    const RelaySelector::State state = RelaySelector::Instance().GetState();
    return state != RelaySelector::NotStarted && state != RelaySelector::Finished;
  };
}

void SetIPListChangeSource(IPListChangeSource source) { ipListChangeSource = source ? source : AgentIPListChange; }

void RelayIPChangeWatch::ResetCount() { ipChangeResets = 0; }
void RelayIPChangeWatch::ResetCountAtStart() { ResetCount(); }
std::uint32_t RelayIPChangeWatch::Count() { return ipChangeResets; }

std::uint32_t SetRouteTunnelRedirectionPorts(std::uint32_t first, std::uint32_t second) {
  tunnelSet = first != 0 && second != 0;
  tunnelFirst = tunnelSet ? first : 0;
  tunnelSecond = tunnelSet ? second : 0;
  return tunnelFirst;
}

void BuildRouteList(const std::string& targetUrlText, RelayRouteList& routes) {
  std::string target = targetUrlText;
  if (tunnelSet) {
    const URLInfo url{UText(target)};
    if (url.HasPort() && url.Port() == tunnelFirst && UTextEqualsIgnoringCase(url.Scheme(), UText("http")))
      target = "https://" + url.Host().ToStdString() + ":" + std::to_string(tunnelSecond) +
               std::string(url.AuthorityEnd(), url.Text().end);
  }
  const URLInfo url{UText(target)};
  if (!url.HasScheme()) return;
  routes.SetBuilt(true);
  routes.Clear();
  const std::string& proxy = ProxySettings::GetServer();
  if (proxy.empty()) {
    routes.Add(":");
    return;
  }
  const std::string proxyRoute = proxy + ":" + std::to_string(ProxySettings::GetPort());
  const std::uint32_t tryDirect = GetUIntClientOption(68);
  if (tryDirect == 2) routes.Add(":");
  routes.Add(proxyRoute);
  if (tryDirect == 1) routes.Add(":");
}

std::vector<HostCandidate> ResolveAddressList(const std::string& addressText, Interruptor& interruptor,
                                              const std::string& rootUrl) {
  const std::string domain = UrlHostDomain(rootUrl);
  const std::string label = UrlHostDnsLabel(rootUrl);
  const std::string service = domain.empty() ? label : label + "." + domain;
  std::vector<ServiceURLRecord> records;
  SeparatedList list(addressText, ';');
  for (; !list.IsEmpty(); list.DropFirst()) {
    const std::string entry = TrimBlanks(list.First());
    // An entry that names no relay is passed over (told once where the list is read).
    if (entry.empty() || !NamesARelay(entry)) continue;
    ServiceURLRecord record;
    record.url = ServerUrlFor(entry);
    // Every configured relay ranks alike: priority 1, weight 0, no name, no TTL record.
    record.priority = 1;
    records.push_back(record);
  }
  if (records.empty()) return {};
  std::string buffer(32768, '\0');
  MutableUText free(buffer.data(), buffer.size());
  MakeDNSReplyFromServiceURLs(free, UText(service), records, 80, UText(), IANANamedTextEncoding("UTF-8"));
  buffer.resize(static_cast<std::size_t>(free.begin - buffer.data()));
  return ResolveHostCandidates(UText(service), UText(), UText(buffer), RelaySelectionNow(),
                               CachedIPCommunicationsMode(), interruptor);
}

bool AttemptSelect(bool useLocalRelay, bool checkLoop, const HostEntry& host, const std::string& rootUrl,
                   bool& rejectRelay, bool& forwardRegistration, bool& badResponse,
                   RegistrationMeasureLog* measureLog, HttpConnectionSettings& connectionSettings) {
  const std::string text = HostPortText(host);
  EmitRelaySelection3(UText("Attempt to select"), UText(text));
  const URLInfo root{UText(rootUrl)};
  if (useLocalRelay && checkLoop && GetRelayInfo(UText(text), root)) {
    Message("Recent relay checking for loop.");
    const std::uint64_t id = GetIdOfRelay(UText(text), root);
    Message("ID of potential relay is " + std::to_string(id));
    if (id == 0) {
      Message("Rejecting relay because it would introduce a loop.");
      return false;
    }
    if (IsDescendant(id, root)) {
      Message("This relay is a descendant.  Rejecting.");
      Message("Rejecting relay because it would introduce a loop.");
      return false;
    }
    Message("This relay is not a descendant.  Accepting.");
  }
  ClientSettings::SetCurrentRelay(useLocalRelay, UText(text));
  const bool registered = RegisterVia(useLocalRelay, host.distanceLow, host.distanceHigh, rejectRelay,
                                      forwardRegistration, badResponse, measureLog, connectionSettings);
  if (registered) RecordSelectedRelay(UText(rootUrl), host);
  return registered;
}

bool TryAddressList(const std::string& addressText, bool useLocalRelay, bool checkLoop, const std::string& rootUrl,
                    bool& rejectRelay, bool& badResponse, RegistrationMeasureLog* measureLog) {
  const std::string first = ServerUrlFor(SeparatedList(addressText, ';').First());
  const URLInfo url{UText(first)};
  if (!url.HasAuthority() || url.Host().IsEmpty()) return false;
  StopInterruptor interruptor;
  const std::vector<HostCandidate> candidates = ResolveAddressList(addressText, interruptor, rootUrl);
  if (candidates.empty()) return false;
  const std::uint32_t manualTTL = GetUIntClientOption(32);
  HostEntry chosen;
  try {
    chosen = MakeRelayHostProbe(candidates, ProbeParameters(manualTTL, kManualReplyWait))->SelectNext();
  } catch (...) {
    // No probe (no raw sockets, no answer): the first candidate as the list gives it.
    chosen = ToHostEntry(candidates.front());
  }
  HttpConnectionSettings settings = MakeClientHttpConnectionSettings(useLocalRelay);
  bool forwardRegistration = false;
  const bool registered = AttemptSelect(useLocalRelay, checkLoop, chosen, rootUrl, rejectRelay, forwardRegistration,
                                        badResponse, measureLog, settings);
  if (registered && manualTTL != 0) RecordSelectedRelay(UText(rootUrl), chosen);
  return registered;
}

bool RegisterWithRoot(const std::string& rootUrl, bool& rejectRelay, bool& badResponse,
                      RegistrationMeasureLog* measureLog, HttpConnectionSettings& connectionSettings) {
  bool forwardRegistration = false;
  if (!RegisterVia(true, 255, 255, rejectRelay, forwardRegistration, badResponse, measureLog, connectionSettings))
    return false;
  const std::uint32_t manualTTL = GetUIntClientOption(32);
  if (manualTTL == 0) return true;
  HostEntry measured;
  try {
    StopInterruptor interruptor;
    const URLInfo root{UText(rootUrl)};
    const std::vector<HostCandidate> candidates =
        ResolveAddressList(root.Authority().ToStdString(), interruptor, rootUrl);
    if (!candidates.empty())
      measured = MakeRelayHostProbe(candidates, ProbeParameters(manualTTL, kManualReplyWait))->SelectNext();
  } catch (...) {
    // The root is registered with; only its distance stays unknown.
    measured = HostEntry();
  }
  RecordSelectedRelay(UText(rootUrl), measured);
  return true;
}

std::string RelaySelectedLine(const HostEntry& record, bool useLocalRelay, unsigned ipMode) {
  std::string line = useLocalRelay ? "Using localhost. Parent Relay selected: " : "Relay selected: ";
  if (IPAddress::IsLoopback(record.address))
    line += "localhost";
  else
    line += record.name.AsUText().ToStdString() + " at: " + FormatAddressPort(record.address, record.portNumber);
  line += " on: ";
  line += record.address.IsIPv6() ? "IPV6 " : "IPV4 ";
  line += "(Using setting ";
  switch (ipMode) {
    case IPv4Only:
      line += "OnlyIPV4)";
      break;
    case IPv6Only:
      line += "OnlyIPV6)";
      break;
    case IPv6ThenIPv4:
      line += "IPV6ThenIPV4)";
      break;
    default:
      line += "IPV4ThenIPV6)";
      break;
  }
  return line;
}

void RemoveOwnAddresses(std::vector<HostCandidate>& candidates, const std::vector<IPAddress>& own) {
  std::erase_if(candidates, [&](const HostCandidate& candidate) {
    for (const IPAddress& address : own)
      if (SameAddress(address, candidate.Address)) return true;
    return false;
  });
}

void AdjustForGateway(std::vector<HostCandidate>& candidates, const IPAddress& gateway, const IPAddress& mask) {
  if (gateway.IsIPv6() || mask.IsIPv6()) return;
  for (HostCandidate& candidate : candidates) {
    if (candidate.Address.IsIPv6()) continue;
    bool outside = false;
    for (int i = 12; i < 16; ++i)
      if (((candidate.Address.address[i] ^ gateway.address[i]) & mask.address[i]) != 0) outside = true;
    if (outside) {
      if (candidate.Floor == 0 && candidate.Distance > 1) {
        candidate.Floor = 1;
        candidate.Hops[0] = gateway;
      }
    } else if (candidate.Distance != 0) {
      candidate.Distance = 0;
      candidate.Floor = 0;
    }
  }
}

// --- The inner selector ---------------------------------------------------------------------

InnerRelaySelector& InnerRelaySelector::Instance() {
  static InnerRelaySelector selector;
  return selector;
}

void InnerRelaySelector::Initialise(bool useLocalRelay, const std::string& rootUrl,
                                    const FileLocation& registrationListFolder) {
  useLocalRelay_ = useLocalRelay;
  rootUrl_ = rootUrl;
  automaticProduced_ = false;
  affiliationsExhausted_ = false;
  routesTried_ = 0;
  candidate_ = HostEntry();
  ipListStamp_ = ipListChangeSource(RelaySelectionNow());
  const bool useMastheadRoot = ClientSettings::GetRelaySelectUseMastheadApexrel();
  const bool automaticWanted = ClientSettings::GetRelaySelectAutomatic();
  automatic_ = !useMastheadRoot && automaticWanted &&
               (!useLocalRelay_ || ClientSettings::GetRelayEnableAutomaticSelection());
  checkLoop_ = RegistrationListIsRecent();
  failoverText_ = TrimBlanks(ClientSettings::GetFailoverRelayList());
  const char* failoverSetting = "_TVKClient_RelaySelect_FailoverRelayList";
  if (failoverText_.empty()) {
    failoverText_ = TrimBlanks(ClientSettings::GetFailoverRelay());
    failoverSetting = "_TVKClient_RelaySelect_FailoverRelay";
  }
  TellUnusableRelayEntries(failoverSetting, failoverText_);
  failoverList_ = SeparatedList(failoverText_, ';');
  TheRelayRouteList().SetBuilt(false);
  currentAffiliation_.clear();
  RelaySelectionTriggers::Instance().SetCurrentRelayAffiliation(UText());

  if (automatic_) {
    const std::string setting = ClientSettings::GetRegisterAffiliationSeekList();
    std::string seek = setting;
    for (char& c : seek) c = c == '.' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    seek = TrimBlanks(seek);
    seekList_ = SeparatedList(seek.empty() ? "*" : seek, ';');
    Message(setting.empty() ? "Initializing automatic selection."
                            : "Initializing automatic selection with affiliations " + setting);
    registrationList_ = ReadFileIfReadable(FileLocation(registrationListFolder, UText("Relays.dat"))).value_or("");
    InitialiseAutomatic();
    return;
  }
  Message(automaticWanted
              ? "Initializing manual selection for local relay without relay enable automatic selection setting."
              : "Initializing manual selection.");
  state_ = useMastheadRoot ? Root : Primary;
  TellUnusableRelayEntries("__RelayServer1", ClientSettings::GetRelayServer1());
  TellUnusableRelayEntries("__RelayServer2", ClientSettings::GetRelayServer2());
  TellUnusableRelayEntries("_TVKClient_RelaySelect_TertiaryRelayList", ClientSettings::GetTertiaryRelayList());
  manualList_ = SeparatedList(TrimBlanks(ClientSettings::GetTertiaryRelayList()), ';');
}

void InnerRelaySelector::InitialiseAutomatic() {
  candidate_ = HostEntry();
  currentAffiliation_ = seekList_.First();
  const bool unaffiliated = currentAffiliation_.empty() || currentAffiliation_ == "*";
  Message(unaffiliated ? "Seeking unaffiliated relay." : "Seeking '" + currentAffiliation_ + "' affiliated relay.");
  try {
    const std::string domain = UrlHostDomain(rootUrl_);
    if (!unaffiliated) ReportAffiliationNotInContentEncoding(currentAffiliation_);
    const std::string label = unaffiliated ? UrlHostDnsLabel(rootUrl_) : currentAffiliation_;
    const std::string service = domain.empty() ? label : label + "." + domain;
    std::set<std::string> unresolved;
    StopInterruptor interruptor;
    std::vector<HostCandidate> candidates =
        ParseDNSReplyIntoHostCandidates(UText(service), UText(), UText(registrationList_), RelaySelectionNow(),
                                        CachedIPCommunicationsMode(), unresolved, interruptor);
    if (GetDebugMessageLevel() > 299) {
      for (const std::string& name : unresolved) Message("The hostname '" + name + "' cannot be resolved");
      for (const HostCandidate& c : candidates)
        Message("  host: " + c.Name.AsUText().ToStdString() + " priority:" + std::to_string(c.Priority) +
                " weight:" + std::to_string(c.Weight));
    }
    std::vector<IPAddress> own;
    for (const LocalAddress& local : RelaySelectionTriggers::Instance().IPList().Addresses())
      own.push_back(local.address);
    RemoveOwnAddresses(candidates, own);
    IPAddress gateway, mask;
    if (EvaluateAddress("addresses of gateway lists of adapters of network", gateway) &&
        EvaluateAddress("subnet masks of adapters whose (exists address of gateway lists of it) of network", mask))
      AdjustForGateway(candidates, gateway, mask);
    if (candidates.empty()) {
      Message("Empty host list. Possible name resolution problem.");
      probe_.reset();
      state_ = Starting;
      return;
    }
    RelayProbeParameters parameters =
        ProbeParameters(GetUIntClientOption(31), static_cast<std::int64_t>(GetUIntClientOption(34)) * 1000);
    const HostEntry& previous = PreviousRelayRecord();
    if (!previous.name.AsUText().IsEmpty()) parameters.hint = previous;
    probe_ = MakeRelayHostProbe(std::move(candidates), parameters);
    state_ = Starting;
  } catch (const std::exception& error) {
    EmitDebugMessage(UText(std::string("InnerRelaySelector: automatic selection failed: ") + error.what()));
    probe_.reset();
    state_ = Failover;
  }
}

bool InnerRelaySelector::RunDistanceLoop(bool attemptsRemain, bool& attempted, RegistrationMeasureLog* measureLog) {
  attempted = false;
  HttpConnectionSettings settings = DirectConnectionSettings();
  for (;;) {
    if (ControlManager::Instance().IsStopping()) break;
    if (!candidate_.name.AsUText().IsEmpty()) {
      attempted = true;
      bool rejectRelay = false, forwardRegistration = false, badResponse = false;
      try {
        if (AttemptSelect(useLocalRelay_, checkLoop_, candidate_, rootUrl_, rejectRelay, forwardRegistration,
                          badResponse, measureLog, settings)) {
          Message("Registration ok.");
          return true;
        }
        Message("Registration error.");
        if (attemptsRemain && !rejectRelay) return false;
        if (forwardRegistration && !attemptsRemain) ++routesTried_;
        if (badResponse && useLocalRelay_) {
          useLocalRelay_ = false;
          return false;
        }
        candidate_ = HostEntry();
        return false;
      } catch (const std::exception& error) {
        EmitDebugMessage(UText(std::string("InnerRelaySelector: attempt failed: ") + error.what()));
        candidate_ = HostEntry();
      }
    }
    if (!probe_) break;
    try {
      candidate_ = probe_->SelectNext();
    } catch (const NoMoreHosts&) {
      break;
    } catch (const std::exception& error) {
      if (IsVerbose())
        Message(std::string("error in DoSelectionLoop around SelectHost (") + error.what() + ")");
      break;
    } catch (...) {
      if (IsVerbose()) Message("Unknown error in DoSelectionLoop around SelectHost");
      break;
    }
    automaticProduced_ = true;
    Message("Selection loop: host: " + candidate_.name.AsUText().ToStdString() +
            " - Min distance: " + std::to_string(candidate_.distanceLow) +
            " - Max distance: " + std::to_string(candidate_.distanceHigh) + ".");
  }
  candidate_ = HostEntry();
  seekList_.DropFirst();
  if (!seekList_.IsEmpty()) {
    InitialiseAutomatic();
    affiliationsExhausted_ = false;
  } else {
    affiliationsExhausted_ = true;
  }
  return false;
}

void InnerRelaySelector::CheckIPListChange() {
  if (!GetBoolClientOption(39)) return;
  const std::int64_t change = ipListChangeSource(RelaySelectionNow());
  if (change == ipListStamp_) return;
  ipListStamp_ = change;
  if (ipChangeResets <= 4) {
    ++ipChangeResets;
    throw ResetRelaySelection();
  }
}

void InnerRelaySelector::Close() {
  probe_.reset();
  registrationList_.clear();
  state_ = NotStarted;
  currentAffiliation_.clear();
  RelaySelectionTriggers::Instance().SetCurrentRelayAffiliation(UText());
}

void InnerRelaySelector::GiveUpSource(State next) {
  TheRelayRouteList().SetBuilt(false);
  if (state_ == Root) {
    Message("Finished (no relay selected).");
    state_ = Finished;
    return;
  }
  if (state_ == Manual || state_ == Failover) {
    SeparatedList& list = state_ == Manual ? manualList_ : failoverList_;
    list.DropFirst();
    if (!TrimBlanks(list.First()).empty()) return;
  }
  state_ = next;
}

RetryDecision DecideAfterFailure(bool attemptsRemain, bool rejectRelay, bool badResponse, bool useLocalRelay) {
  if (attemptsRemain) {
    if (!rejectRelay) return RetryDecision::Stay;
    if (badResponse && useLocalRelay) return RetryDecision::StayWithoutLocalRelay;
    return RetryDecision::GiveUp;
  }
  if (badResponse && useLocalRelay) return RetryDecision::StayWithoutLocalRelay;
  if (rejectRelay) return RetryDecision::GiveUp;
  return RetryDecision::NextRoute;
}

void InnerRelaySelector::AfterFailure(bool attemptsRemain, bool rejectRelay, bool badResponse, State next) {
  switch (DecideAfterFailure(attemptsRemain, rejectRelay, badResponse, useLocalRelay_)) {
    case RetryDecision::Stay:
      break;
    case RetryDecision::StayWithoutLocalRelay:
      useLocalRelay_ = false;
      break;
    case RetryDecision::NextRoute:
      if (!TheRelayRouteList().Advance()) GiveUpSource(next);
      break;
    case RetryDecision::GiveUp:
      GiveUpSource(next);
      break;
  }
}

bool InnerRelaySelector::TryFamily(const std::string& addressText, bool& rejectRelay, bool& badResponse,
                                   RegistrationMeasureLog* measureLog) {
  const bool registered =
      TryAddressList(addressText, useLocalRelay_, checkLoop_, rootUrl_, rejectRelay, badResponse, measureLog);
  if (!registered) Message("Failed registration attempt");
  return registered;
}

bool InnerRelaySelector::SelectRoot(bool& rejectRelay, bool& badResponse, RegistrationMeasureLog* measureLog) {
  Message(useLocalRelay_ ? "Going indirect to root." : "Going direct.");
  ClientSettings::SetCurrentRelayToServer(useLocalRelay_);
  HttpConnectionSettings settings = MakeClientHttpConnectionSettings(useLocalRelay_);
  return RegisterWithRoot(rootUrl_, rejectRelay, badResponse, measureLog, settings);
}

void InnerRelaySelector::Skip(const char* source, const std::string& why) {
  if (IsVerbose()) Message(std::string("InnerRelaySelector ") + source + " skipped: " + why);
}

bool InnerRelaySelector::Step(bool attemptsRemain, bool& attempted, RegistrationMeasureLog* measureLog) {
  attempted = true;
  for (;;) {
    bool rejectRelay = false, badResponse = false;
    switch (state_) {
      case NotStarted:
        throw RelaySelectorNotStarted();
      case Starting: {
        Message("InnerRelaySelector Starting.");
        CheckIPListChange();
        if (RunDistanceLoop(attemptsRemain, attempted, measureLog)) {
          Message("Finished (selected nearby relay).");
          probe_.reset();
          RelaySelectionTriggers::Instance().SetCurrentRelayAffiliation(UText(currentAffiliation_));
          state_ = Finished;
          return true;
        }
        if (routesTried_ >= GetUIntClientOption(38) || affiliationsExhausted_) {
          probe_.reset();
          state_ = Failover;
        }
        return false;
      }
      case Primary:
      case Secondary: {
        const bool primary = state_ == Primary;
        Message(primary ? "InnerRelaySelector PRIMARY." : "InnerRelaySelector SECONDARY.");
        const std::string server = primary ? ClientSettings::GetRelayServer1() : ClientSettings::GetRelayServer2();
        const char* name = primary ? "PRIMARY" : "SECONDARY";
        if (automaticProduced_ || automatic_ || server.empty()) {
          Skip(name, automaticProduced_ || automatic_
                         ? "automatic relay selection active."
                         : std::string("missing ") + (primary ? "__RelayServer1" : "__RelayServer2") +
                               " option setting");
          state_ = primary ? Secondary : Manual;
          continue;
        }
        CheckIPListChange();
        if (!TheRelayRouteList().IsBuilt()) BuildRouteList(server, TheRelayRouteList());
        if (TryFamily(AddressPortOf(server), rejectRelay, badResponse, measureLog)) {
          Message(primary ? "Finished (selected primary)." : "Finished (selected secondary).");
          state_ = Finished;
          return true;
        }
        AfterFailure(attemptsRemain, rejectRelay, badResponse, primary ? Secondary : Manual);
        return false;
      }
      case Manual: {
        Message("InnerRelaySelector MANUAL.");
        if (automaticProduced_ || automatic_ || manualList_.IsEmpty()) {
          Skip("MANUAL", automaticProduced_ || automatic_ ? "automatic relay selection active."
                                                          : "manual address list empty.");
          state_ = Failover;
          continue;
        }
        if (!NamesARelay(manualList_.First())) {
          GiveUpSource(Failover);
          continue;
        }
        CheckIPListChange();
        const std::string url = ServerUrlFor(manualList_.First());
        if (!TheRelayRouteList().IsBuilt()) BuildRouteList(url, TheRelayRouteList());
        if (TryFamily(AddressPortOf(url), rejectRelay, badResponse, measureLog)) {
          Message("Finished (manual select).");
          state_ = Finished;
          return true;
        }
        AfterFailure(attemptsRemain, rejectRelay, badResponse, Failover);
        return false;
      }
      case Failover: {
        Message("InnerRelaySelector FAILOVER.");
        if (failoverList_.IsEmpty()) {
          Message("InnerRelaySelector FAILOVER skipped: failover address list empty.");
          state_ = Root;
          continue;
        }
        CheckIPListChange();
        Message("InnerRelaySelector::ATTEMPT_FAILOVER on relay: " + failoverText_);
        if (!TheRelayRouteList().IsBuilt()) BuildRouteList(ServerUrlFor(failoverText_), TheRelayRouteList());
        if (TryFamily(failoverText_, rejectRelay, badResponse, measureLog)) {
          Message("Finished (selected failover).");
          state_ = Finished;
          return true;
        }
        AfterFailure(attemptsRemain, rejectRelay, badResponse, Root);
        return false;
      }
      case Root: {
        Message("InnerRelaySelector ROOT.");
        CheckIPListChange();
        bool registered = false;
        const std::string fallback = ClientSettings::GetMastheadFallbackRelay();
        if (!fallback.empty()) {
          Message("InnerRelaySelector ROOT: Fallback Relay selected.");
          const std::string url = ServerUrlFor(fallback);
          if (!TheRelayRouteList().IsBuilt()) BuildRouteList(url, TheRelayRouteList());
          registered = TryFamily(AddressPortOf(url), rejectRelay, badResponse, measureLog);
        } else {
          Message("InnerRelaySelector ROOT: ROOT selected.");
          if (!TheRelayRouteList().IsBuilt()) BuildRouteList(rootUrl_, TheRelayRouteList());
          registered = SelectRoot(rejectRelay, badResponse, measureLog);
        }
        if (registered) {
          Message("Finished (selected root).");
          state_ = Finished;
          return true;
        }
        AfterFailure(attemptsRemain, rejectRelay, badResponse, Finished);
        return false;
      }
      case Finished:
        Message("InnerRelaySelector FINISHED.");
        throw RelaySelectorFinished();
      default:
        attempted = false;
        return false;
    }
  }
}

// --- The outer selector ---------------------------------------------------------------------

RelaySelector& RelaySelector::Instance() {
  static RelaySelector selector;
  return selector;
}

RelaySelector::RelaySelector() : localProbeBackoff_(LocalProbeSchedule()), attemptBackoff_(LocalProbeSchedule()) {}

void RelaySelector::Start(const std::string& rootUrl, const FileLocation& registrationListFolder,
                          bool tryCurrentRelayFirst, bool delayed) {
  DetectLocalServices(isRoot_, hasLocalRelay_);
  rootUrl_ = rootUrl;
  registrationListFolder_ = registrationListFolder;
  useLocalRelay_ = false;
  tryCurrentRelayFirst_ = tryCurrentRelayFirst;
  localProbeBackoff_ = LocalProbeSchedule();
  localProbeCount_ = 0;
  ResetAttempts();
  startTime_ = RelaySelectionNow();
  state_ = delayed ? DelayedStart : Begin;
}

void RelaySelector::ResetAttempts() {
  attemptsLeft_ = ClientSettings::GetRegisterAttemptCount() - 1;
  forceStep_ = false;
  const std::int64_t minimum = static_cast<std::int64_t>(ClientSettings::GetRegisterAttemptMinDelaySeconds()) * kSecond;
  const std::int64_t maximum = std::max<std::int64_t>(
      static_cast<std::int64_t>(ClientSettings::GetRegisterAttemptMaxDelaySeconds()) * kSecond, minimum);
  attemptBackoff_ = RetryBackoff(minimum, maximum, maximum);
}

bool RelaySelector::AttemptDue() const { return attemptBackoff_.NextAttemptTime() < RelaySelectionNow(); }

std::uint16_t RelaySelector::RootPort() const {
  const URLInfo url{UText(rootUrl_)};
  if (!url.HasPort() || url.Port() > 65535 || url.Port() == 0) return kDefaultRootPort;
  return static_cast<std::uint16_t>(url.Port());
}

bool RelaySelector::Run(bool& finished, RegistrationMeasureLog* measureLog) {
  finished = false;
  if (state_ == NotStarted || state_ == Finished) return false;
  if (!forceStep_ && !AttemptDue()) return false;
  const bool attemptsRemain = attemptsLeft_ != 0;
  const bool forced = forceStep_;
  forceStep_ = false;
  bool attempted = false;
  bool registered = false;
  try {
    registered = Step(attemptsRemain, attempted, measureLog);
    finished = state_ == Finished;
  } catch (const RelaySelectorNotStarted&) {
    LogLine("ERROR: Unable to start relay selection.");
    finished = true;
  } catch (const RelaySelectorFinished&) {
    LogLine("ERROR: Attempt to use finished relay selector.");
    finished = true;
  } catch (const ResetRelaySelection&) {
    Message("IP address changed while performing relay selection.");
    ResetAttempts();
    finished = true;
  } catch (const RelaySelectionInDmzNotReady&) {
    Message("Unable to register with the parent relay until it estabilishes a connection.");
    finished = true;
  } catch (...) {
    LogLine("ERROR: Unexpected exception during relay selection.");
    finished = true;
  }
  if (finished && state_ != Finished) {
    ResetAndCloseRelaySelection();
    return false;
  }
  if (!registered) {
    if (!attempted) return false;
    if (attemptsLeft_ == 0) {
      ResetAttempts();
    } else if (!forced) {
      --attemptsLeft_;
      attemptBackoff_.ScheduleNext(RelaySelectionNow());
    }
    return false;
  }
  if (TheRegistrationHooks().relaySelected) TheRegistrationHooks().relaySelected();
  try {
    const HostEntry& selected = SelectedRelayRecord();
    if (!selected.name.AsUText().IsEmpty())
      LogLine(RelaySelectedLine(selected, useLocalRelay_, CachedIPCommunicationsMode()));
  } catch (const std::exception&) {
    // The line is only a report.
  }
  return true;
}

bool RelaySelector::SelectLocalRoot(bool& rejectRelay, RegistrationMeasureLog* measureLog) {
  Message("Main Relay");
  HttpConnectionSettings settings = DirectConnectionSettings();
  ClientSettings::UseLocalRoot();
  bool forwardRegistration = false, badResponse = false;
  const bool registered =
      RegisterVia(true, 255, 255, rejectRelay, forwardRegistration, badResponse, measureLog, settings);
  if (registered)
    RecordSelectedRelay(UText(rootUrl_),
                        LoopbackRecord(URLInfo(UText(rootUrl_)).Host().ToStdString(), RootPort()));
  return registered;
}

bool RelaySelector::SelectThroughLocalRelay(bool& localSettled, bool& attempted, bool& rejectRelay,
                                            RegistrationMeasureLog* measureLog) {
  Message("For agent with local relay.");
  attempted = false;
  if (localProbeCount_ <= 2 && localProbeBackoff_.NextAttemptTime() < RelaySelectionNow()) {
    ++localProbeCount_;
    const unsigned mode = CachedIPCommunicationsMode();
    const IPAddress loopback = IPAddress::Loopback(mode);
    const std::string probe = FormatAddressPort(loopback, RootPort());
    if (GetRelayInfo(UText(probe), URLInfo(UText(rootUrl_)))) {
      useLocalRelay_ = true;
      localSettled = true;
    } else if (localProbeCount_ <= 2) {
      localProbeBackoff_.ScheduleNext(RelaySelectionNow());
      return false;
    } else {
      localSettled = true;
    }
  }
  bool forwardRegistration = false, badResponse = false;
  if (useLocalRelay_) {
    if (!ClientSettings::GetTVKRelayDMZChildEnable()) return false;
    const std::string parent = ClientSettings::GetTVKRelayDMZParentRelay();
    if (parent.empty()) throw RelaySelectionInDmzNotReady();
    HostEntry record;
    record.address = IPAddress::Parse(UText(parent));
    record.portNumber = RootPort();
    const std::string addressPort = FormatAddressPort(record.address, record.portNumber);
    record.name = AutoUString<UTF8>(UText(addressPort));
    ClientSettings::SetCurrentRelay(true, UText(addressPort));
    attempted = true;
    HttpConnectionSettings settings = DirectConnectionSettings();
    const bool registered =
        RegisterVia(true, 255, 255, rejectRelay, forwardRegistration, badResponse, measureLog, settings);
    if (registered) RecordSelectedRelay(UText(rootUrl_), record);
    return registered;
  }
  const std::string fallback = ClientSettings::GetMastheadFallbackRelay();
  if (!fallback.empty()) {
    Message("Local relay not responding, going for fallback relay.");
    ClientSettings::SetCurrentRelayToServer(false);
    attempted = true;
    Message("RelaySelector: Fallback Relay selected.");
    const std::string url = ServerUrlFor(fallback);
    if (!TheRelayRouteList().IsBuilt()) BuildRouteList(url, TheRelayRouteList());
    return TryAddressList(AddressPortOf(url), false, false, rootUrl_, rejectRelay, badResponse, measureLog);
  }
  Message("Local relay not responding, going direct.");
  ClientSettings::SetCurrentRelayToServer(false);
  attempted = true;
  HttpConnectionSettings settings = DirectConnectionSettings();
  return RegisterWithRoot(rootUrl_, rejectRelay, badResponse, measureLog, settings);
}

RelaySelector::CurrentRelayOutcome RelaySelector::StepCurrentRelay(bool attemptsRemain, bool& attempted,
                                                                    RegistrationMeasureLog* measureLog) {
  const HostEntry selected = SelectedRelayRecord();
  if (!tryCurrentRelayFirst_ || selected.name.AsUText().IsEmpty() || ClientSettings::GetRelaySelectUseMastheadApexrel())
    return CurrentRelayOutcome::NotTried;
  try {
    Message("Skipping relay select. Registering with current relay.");
    ClientSettings::SetCurrentRelay(useLocalRelay_, UText(HostPortText(selected)));
    attempted = true;
    HttpConnectionSettings settings = MakeStoredProxyConnectionSettings();
    bool rejectRelay = false, forwardRegistration = false, badResponse = false;
    if (RegisterVia(useLocalRelay_, 255, 255, rejectRelay, forwardRegistration, badResponse, measureLog, settings)) {
      state_ = Finished;
      return CurrentRelayOutcome::Registered;
    }
    if (attemptsRemain && !rejectRelay) {
      state_ = CurrentRelay;
    } else if (badResponse && hasLocalRelay_) {
      hasLocalRelay_ = false;
      state_ = CurrentRelay;
    } else {
      state_ = PrepareInner;
    }
    return CurrentRelayOutcome::Failed;
  } catch (const std::exception& error) {
    EmitDebugMessage(UText(std::string("RelaySelector: current relay attempt failed: ") + error.what()));
    return CurrentRelayOutcome::NotTried;
  }
}

bool RelaySelector::Step(bool attemptsRemain, bool& attempted, RegistrationMeasureLog* measureLog) {
  switch (state_) {
    case NotStarted:
      throw RelaySelectorNotStarted();
    case Finished:
      throw RelaySelectorFinished();
    default:
      break;
  }
  if (state_ > Finished) return false;
  if (state_ == DelayedStart) {
    const std::int64_t now = RelaySelectionNow();
    // A clock set back before the start begins at once.
    if (startTime_ <= now && now < startTime_ + kDelayedStartWait) return false;
    state_ = Begin;
  }
  if (state_ == Begin) {
    if (isRoot_ && !ClientSettings::GetRelaySelectUseMastheadApexrel()) {
      bool rejectRelay = false;
      const bool registered = SelectLocalRoot(rejectRelay, measureLog);
      attempted = true;
      if (registered || !attemptsRemain || rejectRelay) state_ = Finished;
      return registered;
    }
    ClientSettings::WriteTextSetting(UText("__Relay_Control_Apexrel"), UText(rootUrl_));
    state_ = LocalRelay;
  }
  if (state_ == LocalRelay) {
    if (hasLocalRelay_) {
      bool localSettled = false, rejectRelay = false;
      const bool registered = SelectThroughLocalRelay(localSettled, attempted, rejectRelay, measureLog);
      if (registered) {
        state_ = Finished;
        return true;
      }
      if (!localSettled) return false;
      if (attempted) {
        state_ = !attemptsRemain || rejectRelay ? Finished : LocalRelay;
        return false;
      }
    } else {
      Message("For agent only.");
    }
    state_ = CurrentRelay;
  }
  if (state_ == CurrentRelay) {
    switch (StepCurrentRelay(attemptsRemain, attempted, measureLog)) {
      case CurrentRelayOutcome::Registered:
        return true;
      case CurrentRelayOutcome::Failed:
        return false;
      case CurrentRelayOutcome::NotTried:
        state_ = PrepareInner;
        break;
    }
  }
  if (state_ == PrepareInner) {
    InnerRelaySelector::Instance().Initialise(useLocalRelay_, rootUrl_, registrationListFolder_);
    state_ = InnerRunning;
  }
  InnerRelaySelector& inner = InnerRelaySelector::Instance();
  if (inner.Step(attemptsRemain, attempted, measureLog)) {
    state_ = Finished;
    return true;
  }
  state_ = inner.GetState() == InnerRelaySelector::Finished ? Finished : InnerRunning;
  return false;
}

HttpConnectionSettings MakeClientHttpConnectionSettingsFor(const RelaySelector& selector) {
  return MakeClientHttpConnectionSettings(selector.UsesLocalRelay());
}

void ResetAndCloseRelaySelection() {
  RelaySelector::Instance().SetState(RelaySelector::NotStarted);
  InnerRelaySelector::Instance().Close();
}

bool BeginRelaySelect(const std::string& rootUrl, const FileLocation& registrationListFolder,
                      bool tryCurrentRelayFirst, RegistrationMeasureLog* measureLog, bool delayed,
                      bool& stepRunning) {
  if (TheRegistrationHooks().resetReportPostTimer) TheRegistrationHooks().resetReportPostTimer();
  RelaySelector& selector = RelaySelector::Instance();
  for (;;) {
    if (ControlManager::Instance().IsStopping()) {
      LogRegistrationFailed();
      return false;
    }
    const RelaySelector::State state = selector.GetState();
    if (delayed || state == RelaySelector::NotStarted || state == RelaySelector::Finished) {
      if (delayed) Message("Initiating delayed registration");
      LogLine("Beginning Relay Select");
      AutoProxy::Load();
      selector.Start(rootUrl, registrationListFolder, tryCurrentRelayFirst, delayed);
    }
    const bool setRunning = !stepRunning;
    if (setRunning) stepRunning = true;
    bool finished = false;
    if (selector.Run(finished, measureLog)) {
      if (setRunning) stepRunning = false;
      return true;
    }
    RelaySelectionTriggers::Instance().SetLocalAddress(UText("0.0.0.0"));
    if (ControlManager::Instance().IsStopping() ||
        (!finished && RelaySelectionTriggers::Instance().IsUnregistered())) {
      if (setRunning) stepRunning = false;
      return !ControlManager::Instance().IsStopping();
    }
    if (setRunning) stepRunning = false;
    ControlManager::Instance().WaitForWork(120000, 250, 1);
    delayed = false;
    tryCurrentRelayFirst = false;
  }
}
