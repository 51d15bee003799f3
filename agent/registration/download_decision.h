// Where an action's downloads come from: the relay that serves the action, the files' own
// source URLs ("direct"), limited by domain patterns and the agent's subnet, with a fall-back
// to direct download when no relay is usable and a recovery relay when direct downloads keep
// failing. DownloadDecision is the per-request record; ShouldDownloadDirect fills it on the
// main thread, and the download job turns it into each file's URL on its own copy.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/net/ip_address.h"
#include "platform/text_range.h"

// Asked first for a file's URL by BuildRelayDownloadUrl; a non-zero answer is used as is.
class DownloadUrlProvider {
 public:
  virtual ~DownloadUrlProvider() = default;
  virtual int ProvideUrl(UText hash, std::string& url) = 0;
  // A URL it gave failed; it may offer another source for the hash next time.
  virtual void ReportFailedUrl(UText url, UText hash) {
    static_cast<void>(url);
    static_cast<void>(hash);
  }
};

struct DownloadDecision {
  std::string relayUrl;  // empty: direct
  std::uint64_t relayId = 0;
  std::string recoveryUrl;
  std::uint64_t recoveryId = 0;
  std::uint32_t recoveryAttempts = 0;
  std::uint8_t directEnabled = 0;
  std::string directDomainList;
  std::uint8_t buildState = 0;
  std::uint8_t subnetAllowed = 0;
  DownloadUrlProvider* provider = nullptr;

  void Reset() { *this = DownloadDecision(); }
  void Set(UText url, std::uint64_t id) {
    relayUrl = url.ToStdString();
    relayId = id;
  }
  void SetAlternate(UText url, std::uint64_t id) {
    recoveryUrl = url.ToStdString();
    recoveryId = id;
  }
  void ClearFlag() { buildState = 0; }
  bool CanDownloadDirect(UText url) const;
  // `idForm`: "{url}/{id}/{name}", else "{url}/{alg}/{hash}".
  bool BuildRelayDownloadUrl(std::string& output, bool idForm, UText name, UText sourceUrl, UText hash,
                             UText algorithm, bool& providerUsed, std::string& error);
  bool ExpandHashUrl(std::string& output, UText hash, UText algorithm) const;
};

// "*" any run, "?" one character, anything else itself (letter case counts); the whole host.
bool HostPatternMatches(UText pattern, UText host);

// The settings the decisions read.
struct DirectDownloadOptions {
  std::string subnetList;
  bool directOnFail = false;
  bool directRecovery = false;
  std::uint32_t retryLimit = 6;
};
DirectDownloadOptions ReadDirectDownloadOptions();

// Whether `address` lies in one of the list's subnets (an empty list allows, a list of
// blanks does not).
bool AddressInSubnetList(std::uint64_t actionId, UText list, IPAddress address);
// True while unregistered; otherwise the list against the agent's address toward its relay.
bool CheckDirectDownloadSubnetList(std::uint64_t actionId);
bool CheckDirectDownloadSubnetList(std::uint64_t actionId, const DirectDownloadOptions& options);

bool AllUrlsCanDownloadDirect(std::uint64_t actionId, DownloadDecision& decision, const std::vector<std::string>& urls,
                              const DirectDownloadOptions& options);
// `baseUrl` is the current relay's download folder URL (empty: no relay).
bool ShouldDownloadDirect(std::uint64_t actionId, DownloadDecision& decision, const std::vector<std::string>& urls,
                          std::uint32_t* status);
bool ShouldDownloadDirect(std::uint64_t actionId, DownloadDecision& decision, const std::vector<std::string>& urls,
                          std::uint32_t* status, UText baseUrl, const DirectDownloadOptions& options);

// The relay side of a decision: whether one is known, the base its downloads come from, and
// the question whether it holds the action's files (asked only when it is known).
struct RelayAsk {
  bool known = false;
  UText base;
  std::function<bool()> holdsFiles;
};
// The rules shared by every form: direct when all URLs may, a relay when it holds the files,
// else direct on fail; the recovery relay and the retry limit where the options ask for them.
bool DecideDownloadSource(std::uint64_t actionId, DownloadDecision& decision, const std::vector<std::string>& urls,
                          const RelayAsk& relay, const DirectDownloadOptions& options);
