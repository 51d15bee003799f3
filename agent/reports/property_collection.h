// The report property lists built from the gathered content: the action site's list (its
// question files and the property references of its analyses) and one list per context item
// that relevant action-site items name. They are rebuilt when the inventory of analyses
// changes, their schedules are restored once after start-up, and they are kept in the order
// the report answers them. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sites/content/report_property_list.h"

class AdviceItem;
class MessageFile;

namespace PropertyCollection {

struct ContextSiteReport {
  std::string key;  // the context site's name
  std::uint64_t contextItemId = 0;
  bool inUse = false;
  ReportPropertyList list;
};

ReportPropertyList& MainList();
std::vector<std::unique_ptr<ContextSiteReport>>& ContextLists();

// The report cycle's due test: rebuilds the lists when needed and answers whether any property
// is due at `now`. `typeInfoMode` is whether the registration server is at least 6.0.0.165; a
// change of it drops every list.
bool TimeToEvaluateProperty(std::int64_t now, bool typeInfoMode);
// Rebuilds the lists from the content when the analyses changed; false when a stop request
// ended the rebuild (the inventory is then taken as unseen, so the next call rebuilds).
bool CollectAnalyses();
// Drops every list and the pending restore of the saved schedules.
void Reset();
// The schedules of every list (a list that cannot be written is skipped).
void SavePropertyLists();

// A new action-site version is staged: when its property list ("columns_qid") differs from
// the current one, the results of the properties whose definition changed are dropped (all
// of them when that fails) and the next report sends the properties again.
void MigrateVuzazuVedeResults();

// "question*.qvf", letter case ignored.
bool IsQuestionFile(const MessageFile& file);

}  // namespace PropertyCollection
