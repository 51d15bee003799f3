// EvalContext: the evaluation context that the query tools build for themselves, holding the
// facets that need no running agent. Inspectors reach it as the thread's InspectorContext.
#pragma once

#include <cstddef>

#include "inspectors/general/inspector_network_context.h"
#include "inspectors/general/inspector_storage_context.h"
#include "platform/net/host_names.h"
#include "platform/files/storage_locations.h"
#include "query/library_list.h"
#include "relevance/engine/inspector_context.h"
#include "settings/inspector_settings_context.h"

// The library facet: the process-wide library list, for the module inspectors.
class InspectorLibraryContext {
 public:
  virtual ~InspectorLibraryContext() = default;
  virtual const LibraryRecord* FindLibrary(UText name) { return LibraryList::FindByName(name); }
  virtual const LibraryRecord* LibraryAt(std::size_t index) { return LibraryList::At(index); }
};

// The settings facet answers from the process's own stores over the settings files; the
// process-table, site, cryptography and FIPS facets join as their subsystems arrive.
class EvalContext : public InspectorContext,
                    public InspectorLibraryContext,
                    public InspectorStorageContext,
                    public InspectorSettingsContext,
                    public InspectorNetworkContext {
 public:
  explicit EvalContext(InspectorInterrupter* interrupter = nullptr) : interrupter_(interrupter) {
    storageLocation = [] { return StorageLocations::RequireStorageLocation(); };
    globalFolder = [] { return StorageLocations::NamedFolder(); };
    storageFolder = [] { return StorageLocations::ClientDataFolder(); };
    resolvedHostName = &HostName::ResolvedOwnName;
  }
  InspectorInterrupter* Interrupter() const { return interrupter_; }

 private:
  InspectorInterrupter* interrupter_;
};
