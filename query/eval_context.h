// EvalContext: the evaluation context that the query tools build for themselves, holding the
// facets that need no running agent. Inspectors reach it as the thread's InspectorContext.
#pragma once

#include <cstddef>
#include <optional>

#include "crypto/eval_fips_context.h"
#include "crypto/openssl_crypto_inspector_context.h"
#include "data/system/agent_names.h"
#include "inspectors/agent/library_context.h"
#include "inspectors/agent/process_table_context.h"
#include "inspectors/agent/tarnel_context.h"
#include "inspectors/general/inspector_storage_context.h"
#include "inspectors/misc/app_usage_operations.h"
#include "inspectors/os/inspector_network_context.h"
#include "platform/files/storage_locations.h"
#include "query/library_list.h"
#include "query/network_name.h"
#include "query/tool_site_list.h"
#include "relevance/engine/inspector_context.h"
#include "settings/inspector_settings_context.h"

class SlotCensus;

// The library facet answers from the process's module list; the process-table facet from the
// application-usage summary; the site facet copies the stored site headers of the site-data
// list; the settings facet answers from the process's own stores over the settings files; the
// cryptography facet digests within the evaluation's time slices; the network facet gives the
// host name that the name service knows; the content-item facet walks the tool's content
// items, of which it has none, and relevance is never unavailable.
class EvalContext : public InspectorContext,
                    public InspectorLibraryContext,
                    public InspectorProcessTableContext,
                    public InspectorStorageContext,
                    public InspectorSiteContext,
                    public InspectorSettingsContext,
                    public OpenSSLCryptoInspectorContext,
                    public EvalFipsContext,
                    public InspectorNetworkContext,
                    public InspectorTarnelContext {
 public:
  explicit EvalContext(InspectorInterrupter* interrupter = nullptr)
      : OpenSSLCryptoInspectorContext(interrupter), interrupter_(interrupter) {
    GetDnsName = ResolvedHostName;
    FindModule = [](InspectorLibraryContext&, UText name) { return LibraryList::FindByName(name); };
    ModuleAt = [](InspectorLibraryContext&, std::uint32_t index) { return LibraryList::At(index); };
    AppUsageOperations::Fill(*this);
    storageLocation = [] { return StorageLocations::RequireStorageLocation(); };
    clientExecutable = [] {
      if (auto location = StorageLocations::ExecutableLocation()) return *location;
      throw UnsetExecutableLocation();
    };
    globalFolder = [] { return StorageLocations::NamedFolder(); };
    storageFolder = [] { return StorageLocations::ClientDataFolder(); };
    siteFolder = [](UText name) { return FileLocation::ChildNamed(StorageLocations::ClientDataFolder(), name); };
    siteLocalFolder = [](const FileLocation& site) { return FileLocation::ChildNamed(site, AgentNames::LocalFolder); };
    NextSiteItem = [](InspectorTarnelContext&, const SiteRecord*, TarnelRecord&, bool, bool) { return false; };
    RelevanceUnavailable = [](InspectorTarnelContext&) { return false; };
    ToolSiteList::Install<EvalContext>(*this);
  }
  InspectorInterrupter* Interrupter() const { return interrupter_; }
  ToolSiteList& ToolSites() { return sites_; }
  // With `loadSiteData` the site-data list is read from the site database first, without
  // upkeep: the agent owns the database.
  void FillHostTables(bool loadSiteData);

 private:
  InspectorInterrupter* interrupter_;
  ToolSiteList sites_;
};

// Each entry of the facets the query tools' context holds, by facet and entry name, with
// whether it is filled (the agent's context holds them too).
void CensusOfEvalContextFacets(EvalContext& context, SlotCensus& census);
