// The content-item family: the tarnels of a site (all, or the relevant ones), the tarnel whose
// analysis is being evaluated, and their ids, relevance, site and header lines, all read
// through the content-item facet of the evaluation context.
#include <new>

#include "data/unicode/nfc_normalization.h"
#include "inspectors/agent/inspector_family.h"
#include "inspectors/agent/tarnel_context.h"
#include "inspectors/agent/tarnel_header_steps.h"
#include "relevance/types/int64_value_type.h"
#include "relevance/types/string_value_access.h"

InspectorTarnelContext& CurrentTarnelContext() {
  return CurrentInspectorFacetOr<InspectorTarnelContext, NoInspectorContext>();
}

bool TarnelRelevanceUnavailable(InspectorTarnelContext& tarnels) {
  return RequireFacetEntry<InspectorTarnelContextError>(tarnels.RelevanceUnavailable)(tarnels);
}

bool NextSiteTarnel(InspectorTarnelContext& tarnels, const SiteRecord* site, std::uint32_t position,
                    bool relevantOnly, bool offersOnly, TarnelRecord& item) {
  const auto next = RequireFacetEntry<InspectorTarnelContextError>(tarnels.NextSiteItem);
  item.position = position;
  return next(tarnels, site, item, relevantOnly, offersOnly);
}

namespace TarnelHeaders {

TarnelHeader Next(HeaderIterationState& state, UText filter) {
  InspectorTarnelContext& tarnels = CurrentTarnelContext();
  const auto next = RequireFacetEntry<InspectorTarnelContextError>(tarnels.NextHeader);
  UText name = filter;
  UText value;
  if (!next(tarnels, state.cursor, name, value, state.cursor)) throw NoSuchObject();
  return {name.ToStdString(), value.ToStdString()};
}

TarnelHeader First(HeaderIterationState& state, const TarnelRecord& item, UText filter) {
  InspectorTarnelContext& tarnels = CurrentTarnelContext();
  state.item = item;
  const auto measure = RequireFacetEntry<InspectorTarnelContextError>(tarnels.MeasureHeaders);
  if (!measure(tarnels, state.item)) throw NoSuchObject();
  state.buffer = std::make_unique<char[]>(state.item.headerSize);
  state.item.headerBuffer = state.buffer.get();
  const auto read = RequireFacetEntry<InspectorTarnelContextError>(tarnels.ReadHeaders);
  if (!read(tarnels, state.item)) throw NoSuchObject();
  state.cursor = UText(state.buffer.get(), state.item.headerSize);
  return Next(state, filter);
}

}  // namespace TarnelHeaders

namespace {

const TarnelRecord& TarnelOf(void* value) { return *static_cast<const TarnelRecord*>(value); }

int CurrentAnalysis(void* result, void*, void*, void*, void*) {
  InspectorTarnelContext& tarnels = CurrentTarnelContext();
  TarnelRecord item;
  if (!RequireFacetEntry<InspectorTarnelContextError>(tarnels.CurrentAnalysis)(tarnels, item)) throw NoSuchObject();
  item.unavailable = TarnelRelevanceUnavailable(tarnels) ? 1 : 0;
  new (result) TarnelRecord(std::move(item));
  return 1;
}

// A site's walk keeps the list position from which the next search starts.
template <bool RelevantOnly>
int NextTarnel(void* result, std::uint32_t& position, void*, void* site) {
  InspectorTarnelContext& tarnels = CurrentTarnelContext();
  const bool unavailable = TarnelRelevanceUnavailable(tarnels);
  if (RelevantOnly && unavailable) throw CannotEvaluateNow();
  TarnelRecord item;
  item.unavailable = unavailable ? 1 : 0;
  if (!NextSiteTarnel(tarnels, ValueOf<SiteValue>(site), position, RelevantOnly, false, item)) throw NoSuchObject();
  position = item.position + 1;
  new (result) TarnelRecord(std::move(item));
  return 1;
}
void StartAtFirst(std::uint32_t& position, void*, void*) { position = 0; }

using Tarnels = PluralSteps<std::uint32_t, StartAtFirst, nullptr, NextTarnel<false>>;
using RelevantTarnels = PluralSteps<std::uint32_t, StartAtFirst, nullptr, NextTarnel<true>>;

int Relevance(void* result, void*, void* tarnel, void*, void*) {
  const TarnelRecord& item = TarnelOf(tarnel);
  if (item.unavailable) throw CannotEvaluateNow();
  *static_cast<unsigned char*>(result) = item.relevant ? 1 : 0;
  return 1;
}

int Id(void* result, void*, void* tarnel, void*, void*) {
  return Int64Value::Put(result, static_cast<std::int64_t>(TarnelOf(tarnel).id));
}

int Site(void* result, void*, void* tarnel, void*, void*) {
  new (result) SiteValue(&FindSiteByNameInContext(UText(TarnelOf(tarnel).siteName)));
  return 1;
}

using Headers = TarnelHeaderSteps<TarnelOf>;

int HeaderName(void* result, void*, void* header, void*, void*) {
  MakeStringValue(result, NormalizeUTF8(UText(static_cast<const TarnelHeader*>(header)->name)).AsUText());
  return 1;
}
int HeaderValue(void* result, void*, void* header, void*, void*) {
  MakeStringValue(result, NormalizeUTF8(UText(static_cast<const TarnelHeader*>(header)->value)).AsUText());
  return 1;
}

void DestroyTarnel(void* value) { static_cast<TarnelRecord*>(value)->~TarnelRecord(); }
void DestroyHeader(void* value) { static_cast<TarnelHeader*>(value)->~TarnelHeader(); }

struct TarnelInspectors {
  StaticRegistrations<2, 10> r;
  TarnelInspectors() {
    const char* t = "tarnel";
    const char* h = "tarnel_header";
    const KeyCallback pass = PassThroughCacheHook;
    r.Type(t, sizeof(TarnelRecord), nullptr, nullptr, DestroyTarnel);
    r.Type(h, sizeof(TarnelHeader), nullptr, nullptr, DestroyHeader);
    // Which item is under analysis changes between evaluations, and nothing keys it.
    r.Property("current analysis", "current analyses", "", "", t, CurrentAnalysis, nullptr, NoCacheHook);
    Tarnels::Register(r, t, "tarnels", "", "site", t, pass);
    RelevantTarnels::Register(r, "relevant tarnel", "relevant tarnels", "", "site", t, pass);
    r.Property("relevance", "relevances", "", t, "boolean", Relevance, nullptr, pass);
    r.Property("id", "ids", "", t, "integer", Id, nullptr, pass);
    r.Property("site", "sites", "", t, "site", Site, nullptr, pass);
    Headers::Register(r, t);
    r.Property("name", "names", "", h, "string", HeaderName, nullptr, pass);
    r.Property("value", "values", "", h, "string", HeaderValue, nullptr, pass);
  }
};

const TarnelInspectors tarnelInspectors;

}  // namespace
