#include "agent/registration/download_decision.h"

#include <algorithm>
#include <cstring>

#include "agent/core/client_options.h"
#include "agent/core/event_message_log.h"
#include "agent/core/relay_selection_triggers.h"
#include "agent/core/relay_urls.h"
#include "agent/registration/relay_queries.h"
#include "data/net/subnet.h"
#include "data/url/url_info.h"
#include "http/client/http_connection_settings.h"
#include "text/strings/text_range_utilities.h"

namespace {

// The entries of a ";" list, each trimmed.
std::vector<std::string> SplitList(UText list) {
  std::vector<std::string> entries;
  const std::string text = TrimWhitespace(list).ToStdString();
  if (text.empty()) return entries;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(';', start);
    entries.push_back(TrimWhitespace(UText(text.substr(start, end - start))).ToStdString());
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return entries;
}

bool DirectEnabledNow(const DownloadDecision& d) {
  if (d.recoveryAttempts == 0) return d.directEnabled != 0;
  return d.recoveryUrl.empty() && d.directEnabled != 0;
}

bool DomainListMatches(const DownloadDecision& d, UText url) {
  if (d.directDomainList.empty() || (d.recoveryAttempts != 0 && !d.recoveryUrl.empty())) return false;
  std::string host;
  try {
    const URLInfo info(url);
    host = info.Host().ToStdString();
  } catch (const std::exception&) {
    return false;
  }
  if (host.empty()) return false;
  for (const std::string& entry : SplitList(UText(d.directDomainList)))
    if (HostPatternMatches(UText(entry), UText(host))) return true;
  return false;
}

std::string Form(const std::string& base, bool idForm, std::uint64_t id, UText name, UText hash, UText algorithm) {
  if (idForm) return base + "/" + std::to_string(id) + "/" + name.ToStdString();
  return base + "/" + algorithm.ToStdString() + "/" + hash.ToStdString();
}

std::string Redirected(const std::string& url) { return ApplyTunnelRedirection(UText(url)).AsUText().ToStdString(); }

// IPv4 before IPv6, then the sixteen bytes; `equalZones` tells whether equal bytes count.
int Compare(const IPAddress& a, const IPAddress& b, bool& comparable) {
  comparable = true;
  if (a.isIPv6 != b.isIPv6) return a.isIPv6 ? 1 : -1;
  const int bytes = std::memcmp(a.address, b.address, sizeof a.address);
  if (bytes != 0) return bytes;
  comparable = UTextEquals(a.Zone(), b.Zone());
  return 0;
}

IPAddress RangeEnd(const Subnet& subnet, bool last) {
  IPAddress edge = subnet.address;
  std::uint8_t* part = edge.Part();
  const std::size_t bits = edge.PartSize() * 8;
  for (std::size_t bit = subnet.prefixLength; bit < bits; ++bit) {
    const auto mask = static_cast<std::uint8_t>(0x80u >> (bit % 8));
    if (last)
      part[bit / 8] = static_cast<std::uint8_t>(part[bit / 8] | mask);
    else
      part[bit / 8] = static_cast<std::uint8_t>(part[bit / 8] & ~mask);
  }
  return edge;
}

bool InRange(const Subnet& subnet, const IPAddress& address) {
  bool comparable = true;
  if (Compare(RangeEnd(subnet, false), address, comparable) > 0 || !comparable) return false;
  return Compare(address, RangeEnd(subnet, true), comparable) <= 0 && comparable;
}

void LogSubnet(std::uint64_t id, const std::string& text) {
  LogDownloadDebugOrPlain(static_cast<std::int64_t>(id), UText(text));
}

void LogDownload(std::uint64_t id, const char* text) { LogDownloadDebug(static_cast<std::int64_t>(id), UText(text)); }

}  // namespace

bool HostPatternMatches(UText pattern, UText host) {
  const std::string p = pattern.ToStdString();
  const std::string h = host.ToStdString();
  // Iterative wildcard match: the last "*" seen and where the host stood then.
  std::size_t pi = 0, hi = 0, star = std::string::npos, mark = 0;
  while (hi < h.size()) {
    if (pi < p.size() && (p[pi] == '?' || (p[pi] != '*' && p[pi] == h[hi]))) {
      ++pi;
      ++hi;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = hi;
    } else if (star != std::string::npos) {
      pi = star + 1;
      hi = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

bool DownloadDecision::CanDownloadDirect(UText url) const {
  if (!subnetAllowed) return false;
  if (!DirectEnabledNow(*this) && !DomainListMatches(*this, url)) return false;
  std::string scheme;
  try {
    scheme = URLInfo(url).Scheme().ToStdString();
  } catch (const std::exception&) {
    return false;
  }
  return scheme.size() >= 4 && UTextEqualsIgnoringCase(UText(scheme.substr(0, 4)), UText("http"));
}

bool DownloadDecision::BuildRelayDownloadUrl(std::string& output, bool idForm, UText name, UText sourceUrl,
                                             UText hash, UText algorithm, bool& providerUsed, std::string& error) {
  providerUsed = false;
  if (buildState != 0) return false;
  buildState = 1;
  if (provider) {
    if (const int answer = provider->ProvideUrl(hash, output); answer != 0) {
      providerUsed = true;
      return true;
    }
  }
  if (recoveryAttempts != 0 && !recoveryUrl.empty()) {
    output = Redirected(Form(recoveryUrl, idForm, recoveryId, name, hash, algorithm));
    return true;
  }
  if (CanDownloadDirect(sourceUrl)) {
    output = Redirected(sourceUrl.ToStdString());
    return true;
  }
  if (relayUrl.empty()) {
    error = "The download " + sourceUrl.ToStdString() + " cannot start from relay or directly";
    return false;
  }
  output = Redirected(Form(relayUrl, idForm, relayId, name, hash, algorithm));
  return true;
}

bool DownloadDecision::ExpandHashUrl(std::string& output, UText hash, UText algorithm) const {
  if (relayUrl.empty() || hash.IsEmpty() || UTextEqualsIgnoringCase(hash, UText("null"))) return false;
  output = Redirected(Form(relayUrl, false, 0, UText(), hash, algorithm));
  return true;
}

DirectDownloadOptions ReadDirectDownloadOptions() {
  DirectDownloadOptions options;
  options.subnetList = ClientSettings::GetDownloadDirectSubnetList();
  options.directOnFail = ClientSettings::GetDownloadDirectOnFail();
  options.directRecovery = ClientSettings::GetDownloadDirectRecovery();
  options.retryLimit = ClientSettings::GetDownloadRetryLimit();
  return options;
}

bool AddressInSubnetList(std::uint64_t actionId, UText list, IPAddress address) {
  if (list.IsEmpty()) return true;
  if (address.IsIPv6() && address.Zone().IsEmpty() &&
      std::all_of(address.address, address.address + 12, [](std::uint8_t b) { return b == 0; }))
    address.isIPv6 = 0;
  const std::string shown = IPAddress::Format(address).ToStdString();
  for (const std::string& entry : SplitList(list)) {
    Subnet subnet;
    try {
      subnet = Subnet::Parse(UText(entry));
    } catch (const std::exception&) {
      LogSubnet(actionId, "Check Direct Download Subnet List: Error reading subnet " + entry + ", wrong format ");
      continue;
    }
    if (InRange(subnet, address)) {
      LogSubnet(actionId, "Check Direct Download Subnet List: the connected address " + shown +
                              " belongs to the subnet range " + entry + " ");
      return true;
    }
  }
  LogSubnet(actionId, "Check Direct Download Subnet List: the connected address " + shown +
                          " does not belong to any of the subnet ranges in the list ");
  return false;
}

bool CheckDirectDownloadSubnetList(std::uint64_t actionId) {
  if (RelaySelectionTriggers::Instance().IsUnregistered()) return true;
  return CheckDirectDownloadSubnetList(actionId, ReadDirectDownloadOptions());
}

bool CheckDirectDownloadSubnetList(std::uint64_t actionId, const DirectDownloadOptions& options) {
  if (RelaySelectionTriggers::Instance().IsUnregistered()) return true;
  return AddressInSubnetList(actionId, UText(options.subnetList), RelaySelectionTriggers::Instance().GetLocalAddress());
}

bool AllUrlsCanDownloadDirect(std::uint64_t actionId, DownloadDecision& decision, const std::vector<std::string>& urls,
                              const DirectDownloadOptions& options) {
  decision.subnetAllowed = CheckDirectDownloadSubnetList(actionId, options) ? 1 : 0;
  if (!decision.subnetAllowed || urls.empty()) return false;
  for (const std::string& url : urls)
    if (!decision.CanDownloadDirect(UText(url))) return false;
  LogDownload(actionId, "All Url can DownloadDirect");
  return true;
}

bool ShouldDownloadDirect(std::uint64_t actionId, DownloadDecision& decision, const std::vector<std::string>& urls,
                          std::uint32_t* status) {
  return ShouldDownloadDirect(actionId, decision, urls, status,
                              UText(ClientSettings::BuildRelayDownloadUrl().Text()), ReadDirectDownloadOptions());
}

bool ShouldDownloadDirect(std::uint64_t actionId, DownloadDecision& decision, const std::vector<std::string>& urls,
                          std::uint32_t* status, UText baseUrl, const DirectDownloadOptions& options) {
  RelayAsk relay;
  relay.known = !baseUrl.IsEmpty();
  relay.base = baseUrl;
  relay.holdsFiles = [&] { return DownloadsAvailable(actionId, baseUrl, status); };
  return DecideDownloadSource(actionId, decision, urls, relay, options);
}

bool DecideDownloadSource(std::uint64_t actionId, DownloadDecision& decision, const std::vector<std::string>& urls,
                          const RelayAsk& relay, const DirectDownloadOptions& options) {
  const bool unregistered = RelaySelectionTriggers::Instance().IsUnregistered();
  const bool recovery = options.directRecovery && decision.recoveryAttempts != 0;
  if (AllUrlsCanDownloadDirect(actionId, decision, urls, options)) {
    LogDownload(actionId, "DownloadDirect enabled");
    decision.Set(UText(), 0);
    if (!recovery) return true;
    LogDownload(actionId, "DownloadDirectRecovery enabled");
    if (unregistered) {
      LogDownload(actionId, "client is unregistered");
      return false;
    }
    if (!relay.known || !relay.holdsFiles()) return false;
    LogDownload(actionId, "files available on relay for recovery");
    decision.SetAlternate(relay.base, actionId);
    return true;
  }
  if (!unregistered && relay.known) {
    if (!relay.holdsFiles()) return false;
    LogDownload(actionId, "files available on relay");
    decision.Set(relay.base, actionId);
    if (recovery) {
      LogDownload(actionId, "DownloadDirectRecovery enabled");
      decision.SetAlternate(relay.base, actionId);
    }
    return true;
  }
  if (unregistered) LogDownload(actionId, "client is unregistered");
  if (!options.directOnFail) return false;
  LogDownload(actionId, "DownloadDirectOnFail enabled");
  decision.directEnabled = 1;
  decision.Set(UText(), 0);
  if (options.directRecovery) {
    LogDownload(actionId, "DownloadDirectRecovery enabled");
    decision.recoveryAttempts = options.retryLimit;
  }
  return true;
}
