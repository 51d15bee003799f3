// Installing a masthead: CheckMastheadGuard reads and checks it, and a SiteSlot names the site
// it describes (the action site itself, the mailbox site, a custom site or an operator site)
// and creates that site with its folder when it is not loaded yet. A new site folder asks for
// a full report, so that the server learns of the new site's state.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files/file_location.h"
#include "platform/text_range.h"

struct Masthead;
class InspectorContext;
class Site;

// Parses the masthead file into `masthead` and checks it. With `guardContext` the masthead's
// relevance clauses are compiled against that context; without, they are ignored. Every
// refusal is reported as a client status ("MastheadInvalidSignature", "MastheadLoadFailure",
// "MastheadIncompatible") and gives false; nothing is raised.
bool CheckMastheadGuard(const FileLocation& file, Masthead& masthead, InspectorContext* guardContext);

// The URL of the site a masthead describes: its gather URL, else its site location up to the
// first ",".
std::string MastheadSiteURL(const Masthead& masthead);

class SiteSlot {
 public:
  // Each initialiser forgets the cached site and every key of an earlier use.
  void InitForVuzazuVede(const Masthead& masthead);
  void InitForMailboxSite(const Masthead& masthead, std::uint64_t mailboxKey);
  void InitForCustomSite(const Masthead& masthead, UText customSiteName);
  void InitForOperatorSite(const Masthead& masthead, UText operatorName, std::uint32_t operatorNumber);

  // The cached site; else, after a yield to the CPU budget, the site created now (saved), or
  // null when a site of that URL is loaded already or creation failed.
  Site* GetOrLoad(bool reportIfNew);
  // The created site, or null when the site is loaded already or cannot be created.
  Site* CreateSiteIfAbsent(bool reportIfNew);
  void CreateSite(UText url, bool reportIfNew);

  // The URL of the slot's site, derived from the masthead's by the slot's kind.
  std::string SiteURL() const;
  // "opsite" and the operator number, the custom name, "mailboxsite", or a unique name.
  std::string FolderName() const;

 private:
  void Init(const Masthead& masthead);

  const Masthead* masthead_ = nullptr;
  Site* site_ = nullptr;
  std::string operatorName_;
  std::uint32_t operatorNumber_ = 0;
  std::string customSiteName_;
  bool mailbox_ = false;
  std::uint64_t mailboxKey_ = 0;
};
