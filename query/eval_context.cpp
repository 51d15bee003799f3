// The query tools' evaluation context: the one step that reads stored state before evaluating.
#include "query/eval_context.h"

#include "platform/slot_census.h"
#include "sites/site_data_list.h"

void EvalContext::FillHostTables(bool loadSiteData) {
  if (loadSiteData) SiteDataList::LoadFromDb(false, nullptr, nullptr);
}

void CensusOfEvalContextFacets(EvalContext& context, SlotCensus& census) {
  static_assert(HoldsOnly<InspectorLibraryContext, void*>(2), "a new entry of InspectorLibraryContext belongs in its census");
  const InspectorLibraryContext& inspectorLibraryContext = context;
  census.Member("InspectorLibraryContext", "FindModule", inspectorLibraryContext.FindModule);
  census.Member("InspectorLibraryContext", "ModuleAt", inspectorLibraryContext.ModuleAt);
  static_assert(HoldsOnly<InspectorProcessTableContext, void*>(9), "a new entry of InspectorProcessTableContext belongs in its census");
  const InspectorProcessTableContext& inspectorProcessTableContext = context;
  census.Member("InspectorProcessTableContext", "ApplicationAt", inspectorProcessTableContext.ApplicationAt);
  census.Member("InspectorProcessTableContext", "LookupApplicationName", inspectorProcessTableContext.LookupApplicationName);
  census.Member("InspectorProcessTableContext", "IsApplicationRunning", inspectorProcessTableContext.IsApplicationRunning);
  census.Member("InspectorProcessTableContext", "ApplicationInfo", inspectorProcessTableContext.ApplicationInfo);
  census.Member("InspectorProcessTableContext", "ApplicationEntryAt", inspectorProcessTableContext.ApplicationEntryAt);
  census.Member("InspectorProcessTableContext", "FindApplicationData", inspectorProcessTableContext.FindApplicationData);
  census.Member("InspectorProcessTableContext", "NextExecution", inspectorProcessTableContext.NextExecution);
  census.Member("InspectorProcessTableContext", "UsageStatistics", inspectorProcessTableContext.UsageStatistics);
  census.Member("InspectorProcessTableContext", "ApplicationCount", inspectorProcessTableContext.ApplicationCount);
  static_assert(HoldsOnly<InspectorStorageContext, void*>(6), "a new entry of InspectorStorageContext belongs in its census");
  const InspectorStorageContext& inspectorStorageContext = context;
  census.Member("InspectorStorageContext", "storageLocation", inspectorStorageContext.storageLocation);
  census.Member("InspectorStorageContext", "clientExecutable", inspectorStorageContext.clientExecutable);
  census.Member("InspectorStorageContext", "globalFolder", inspectorStorageContext.globalFolder);
  census.Member("InspectorStorageContext", "storageFolder", inspectorStorageContext.storageFolder);
  census.Member("InspectorStorageContext", "siteFolder", inspectorStorageContext.siteFolder);
  census.Member("InspectorStorageContext", "siteLocalFolder", inspectorStorageContext.siteLocalFolder);
  static_assert(HoldsOnly<InspectorSiteContext, void*>(5), "a new entry of InspectorSiteContext belongs in its census");
  const InspectorSiteContext& inspectorSiteContext = context;
  census.Member("InspectorSiteContext", "FirstSite", inspectorSiteContext.FirstSite);
  census.Member("InspectorSiteContext", "CurrentSite", inspectorSiteContext.CurrentSite);
  census.Member("InspectorSiteContext", "SiteListVersion", inspectorSiteContext.SiteListVersion);
  census.Member("InspectorSiteContext", "SiteGroupMembership", inspectorSiteContext.SiteGroupMembership);
  census.Member("InspectorSiteContext", "DecodeSiteName", inspectorSiteContext.DecodeSiteName);
  static_assert(HoldsOnly<InspectorTarnelContext, void*>(8), "a new entry of InspectorTarnelContext belongs in its census");
  const InspectorTarnelContext& inspectorTarnelContext = context;
  census.Member("InspectorTarnelContext", "NextSiteItem", inspectorTarnelContext.NextSiteItem);
  census.Member("InspectorTarnelContext", "MeasureHeaders", inspectorTarnelContext.MeasureHeaders);
  census.Member("InspectorTarnelContext", "ReadHeaders", inspectorTarnelContext.ReadHeaders);
  census.Member("InspectorTarnelContext", "NextHeader", inspectorTarnelContext.NextHeader);
  census.Member("InspectorTarnelContext", "SitesFlag", inspectorTarnelContext.SitesFlag);
  census.Member("InspectorTarnelContext", "RelevanceUnavailable", inspectorTarnelContext.RelevanceUnavailable);
  census.Member("InspectorTarnelContext", "ItemCount", inspectorTarnelContext.ItemCount);
  census.Member("InspectorTarnelContext", "CurrentAnalysis", inspectorTarnelContext.CurrentAnalysis);
  static_assert(HoldsOnly<InspectorNetworkContext, void*>(1), "a new entry of InspectorNetworkContext belongs in its census");
  const InspectorNetworkContext& inspectorNetworkContext = context;
  census.Member("InspectorNetworkContext", "GetDnsName", inspectorNetworkContext.GetDnsName);
}
