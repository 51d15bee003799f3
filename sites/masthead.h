// Masthead: the in-memory record of one parsed masthead, a plain value the rest of the agent
// reads directly. Texts hold the header bytes exactly as the header set delivered them.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_location.h"
#include "sites/masthead_headers/masthead_header_set.h"
#include "sites/operator_list.h"

// Byte offsets {start, end} of one part inside the masthead file; {0, 0} when absent.
struct MastheadPartRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool IsEmpty() const { return end <= start; }
};

struct MastheadPartRanges {
  MastheadPartRange image;
  MastheadPartRange text;
  MastheadPartRange operatorList;
  MastheadPartRange encryptionCertificate;
};

enum class MastheadLoadState : std::int32_t { NotLoaded = 0, Loaded = 2 };

// The masthead could not be read, is not a masthead, has no registrar this agent knows, or
// cannot be gathered from anywhere but a local file.
struct InvalidMastheadError : DebuggableException {};

struct Masthead {
  std::string organizationCommonName;
  std::string organization;
  std::string sender;
  std::string authorityName;
  std::string subject;
  std::string webPage;
  std::string bulletinBoard;
  std::string siteLocation;
  std::string gatherUrl;
  std::string siteName;
  std::int64_t updateInterval = 0;  // microseconds
  std::string codicil;
  std::string assertion;
  std::string absoluteDirectory;
  std::string date;
  MastheadVersionComparison versionStatus = MastheadVersionComparison::Absent;
  bool relevant = true;
  std::string actionLockController;
  std::string actionLockInitial;
  std::int32_t registrarKind = 0;
  std::string reportUrl;
  std::string mirrorGatherUrl;
  std::string mirrorDownloadUrl;
  std::string registrationUrl;
  std::uint32_t serialNumber = 0;
  // "x-tarnel-site-unique-site-id": the deployment peers compare; 0 when absent.
  std::uint32_t deploymentId = 0;
  MastheadPartRanges partRanges;
  std::uint32_t fillCount = 0;
  MastheadLoadState loadState = MastheadLoadState::NotLoaded;
  // A deque: appending never moves earlier entries.
  std::deque<std::string> actionLockOmittedSites;
  bool requiresFipsCryptography = false;
  bool requiresTls13 = false;
  std::vector<std::string> downloadHashAlgorithms;
  std::vector<std::string> signatureHashAlgorithms;
  std::string tlsCiphers;
  bool archiveAllowsUtf8 = false;
  std::string contentCharacterSet;
  std::string reportCharacterSet;
  std::string minimumClientLevel;
  std::string minimumRelayLevel;
  std::string fallbackServer;

  void AppendOmittedSite(std::string site) { actionLockOmittedSites.push_back(std::move(site)); }

  // Fills the record from the signed masthead file at `readLocation`; its gather URL (or site
  // location) is resolved against the "file" URL of `mastheadLocation` and must not be a local
  // file. `guard` receives "x-relevant-when" (a plain GuardReceiverBase ignores it).
  // NoAuthorizedSignature (or a subclass) when no signer is accepted; InvalidMastheadError for
  // every other failure. The load state is Loaded once every field is filled; a failed gather
  // URL check leaves it so, and callers take the exception as the outcome.
  void Parse(const FileLocation& mastheadLocation, const FileLocation& readLocation, GuardReceiverBase& guard);

  // Copies every header-derived field (defaults included) from `headers`; `relevant` is the
  // guard's outcome. Signature-derived fields and part ranges are left to the caller.
  void CopyHeaders(MastheadHeaderSet& headers, bool isRelevant);

  // Parses the "Operator-List" part of the masthead file into `operators` from its recorded
  // range; false without opening the file when there is none. File errors propagate.
  bool ReadOperatorList(const FileLocation& mastheadLocation, OperatorList& operators) const;
};
