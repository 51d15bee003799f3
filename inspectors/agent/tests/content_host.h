// A host of this test binary with two sites, their content items (some of them offers, with
// header texts) and the actions behind them: the site, content-item, action, analysis and
// storage facets the agent's own host fills, over plain lists.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "inspectors/agent/action_context.h"
#include "inspectors/agent/analysis_context.h"
#include "inspectors/agent/site_context.h"
#include "inspectors/agent/tarnel_context.h"
#include "inspectors/general/inspector_storage_context.h"
#include "relevance/engine/inspector_context.h"
#include "xml/mime/content_messages.h"

// Serves the inspectors' questions from plain members that a test fills in directly, so no real
// agent state is needed. Each entry point is a captureless lambda that is handed just its facet
// and gets back to the host through Of. A TarnelRecord carries the state of a walk: NextSiteItem
// stores an index into items in its position, and MeasureHeaders and then ReadHeaders use that
// index to find the same item again. Reordering or erasing items therefore makes earlier records
// point elsewhere. The two folder lambdas get no host and read the static strings, which every
// host in the binary shares.
struct ContentItem {
  const SiteRecord* site;
  std::uint64_t id;
  bool relevant;
  bool offer;
  std::string headers;
  bool valid = true;
};

class ContentHost : public InspectorContext,
                    public InspectorSiteContext,
                    public InspectorTarnelContext,
                    public InspectorActionContext,
                    public InspectorAnalysisContext,
                    public InspectorStorageContext {
 public:
  // The folder whose "__TVKData" holds the site folders, for the download tests.
  static inline std::string dataFolder;
  // Read when storageLocation is called, not when the host is built; a value set by one test stays
  // in place for the next.
  static inline std::string storageRoot;

  ContentHost() {
    actionSite = SiteRecord{};
    // The sites form a list through next, which points into this same object, so a member-wise
    // copy of the host would still chain to the original's content.
    actionSite.next = &content;
    actionSite.storedName = "actionsite";
    actionSite.url = "http://server/cgi-bin/sites/actionsite";
    content = SiteRecord{};
    content.storedName = "Content";
    content.url = "http://server/sites/vuzazuvede";
    FirstSite = [](InspectorSiteContext& self) -> const SiteRecord* { return &Of(self).actionSite; };
    CurrentSite = [](InspectorSiteContext& self) -> const SiteRecord* { return Of(self).currentSite; };
    // The scan starts at record.position itself, not after it. A match at index 1 leaves position
    // at 1, and a second call with the record unchanged finds item 1 again, so the caller has to
    // advance it. A null site ends the loop at once.
    NextSiteItem = [](InspectorTarnelContext& self, const SiteRecord* site, TarnelRecord& record, bool relevantOnly,
                      bool offersOnly) {
      const auto& items = Of(self).items;
      for (std::size_t i = record.position; site && i < items.size(); ++i) {
        const ContentItem& item = items[i];
        if (item.site != site || !item.valid || (relevantOnly && !item.relevant) || (offersOnly && !item.offer))
          continue;
        record.siteName = site->storedName;
        record.relevant = item.relevant;
        record.id = item.id;
        record.position = static_cast<std::uint32_t>(i);
        // A size of zero makes ReadHeaders refuse until MeasureHeaders has filled it in.
        record.headerSize = 0;
        record.headersUnavailable = 0;
        return true;
      }
      return false;
    };
    MeasureHeaders = [](InspectorTarnelContext& self, TarnelRecord& record) {
      const ContentItem* item = Of(self).ItemAt(record.position);
      if (!item || record.headersUnavailable) return false;
      record.headerSize = static_cast<std::uint32_t>(item->headers.size());
      return true;
    };
    ReadHeaders = [](InspectorTarnelContext& self, const TarnelRecord& record) {
      const ContentItem* item = Of(self).ItemAt(record.position);
      if (!item || !record.headerBuffer || record.headerSize == 0) return false;
      // Copies at most headerSize characters and adds no terminator; the caller's buffer must hold
      // that many bytes.
      item->headers.copy(record.headerBuffer, record.headerSize);
      return true;
    };
    NextHeader = [](InspectorTarnelContext&, UText text, UText& name, UText& value, UText& rest) {
      return FindTarnelHeader(text, name, value, rest);
    };
    RelevanceUnavailable = [](InspectorTarnelContext& self) { return Of(self).relevanceUnavailable; };
    CurrentAnalysis = [](InspectorTarnelContext& self, TarnelRecord& record) {
      ContentHost& host = Of(self);
      if (host.analysing < 0) return false;
      record.position = static_cast<std::uint32_t>(host.analysing);
      // With both filters off, the item at the index is returned if it is valid; otherwise the
      // scan goes on to the next valid item of the same site. The index is not checked against the
      // size of items.
      return host.NextSiteItem(self, host.items[record.position].site, record, false, false);
    };
    GetCurrentAction = [](InspectorActionContext& self, ActionSnapshot& out) {
      ContentHost& host = Of(self);
      if (!host.currentAction) return false;
      // The method at throws std::out_of_range when currentAction names an id that AddAction never
      // created.
      out = host.actions.at(host.currentAction);
      return true;
    };
    GetActiveAction = [](InspectorActionContext&, ActionSnapshot&) { return false; };
    FindActionById = [](InspectorActionContext& self, std::uint32_t, std::uint32_t low, ActionSnapshot& out,
                        bool (*)()) {
      const auto& actions = Of(self).actions;
      // The low word alone is the key, so an action whose id needs more than 32 bits is not found
      // here.
      const auto found = actions.find(low);
      if (found == actions.end()) return false;
      out = found->second;
      return true;
    };
    GetCurrentAnalysisLastTime = [](InspectorAnalysisContext& self, std::int64_t& lastTime) {
      if (Of(self).analysing < 0) return false;
      lastTime = Of(self).analysisLastTime;
      return true;
    };
    siteFolder = [](UText name) { return FileLocation::ChildNamed(FileLocation(UText(dataFolder)), name); };
    storageLocation = [] { return FileLocation(UText(storageRoot)); };
  }

  // An action of the content site with the item's id and header text.
  ActionSnapshot& AddAction(std::uint64_t id) {
    ActionSnapshot& action = actions[id];
    action.contentItem.id = id;
    action.contentItem.siteName = content.storedName;
    // Items have to be in the list before this runs. If several share the id, the last one sets
    // the position; if none does, position keeps its value.
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i].id == id) action.contentItem.position = static_cast<std::uint32_t>(i);
    return action;
  }

  SiteRecord actionSite, content;
  const SiteRecord* currentSite = nullptr;
  std::vector<ContentItem> items;
  std::map<std::uint64_t, ActionSnapshot> actions;
  std::uint64_t currentAction = 0;
  bool relevanceUnavailable = false;
  int analysing = -1;
  std::int64_t analysisLastTime = 0;

 private:
  template <typename Facet>
  static ContentHost& Of(Facet& facet) {
    // The downcast adjusts the address from the facet's base to the whole host. It is unchecked
    // and valid only for a facet that is part of a ContentHost.
    return static_cast<ContentHost&>(facet);
  }
  const ContentItem* ItemAt(std::uint32_t position) const {
    return position < items.size() ? &items[position] : nullptr;
  }
};
