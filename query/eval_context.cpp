// The query tools' evaluation context: the one step that reads stored state before evaluating.
#include "query/eval_context.h"

#include "sites/site_data_list.h"

void EvalContext::FillHostTables(bool loadSiteData) {
  if (loadSiteData) SiteDataList::LoadFromDb(false, nullptr, nullptr);
}
