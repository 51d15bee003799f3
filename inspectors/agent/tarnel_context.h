// The content-item facet of the evaluation context: the host's content items (tarnels) of the
// subscribed sites, their relevance and their header lines, and the item whose analysis is
// being evaluated. The header iteration over one item is shared by the tarnel and action
// families.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "inspectors/agent/site_context.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/text_range.h"

// A needed entry of the content-item facet is empty.
struct InspectorTarnelContextError : DebuggableException {};

// A content item as the host describes it.
struct TarnelRecord {
  std::uint8_t relevant = 0;
  std::uint64_t id = 0;
  std::uint32_t position = 0;  // the index in the host's list; a site's walk resumes after it
  std::string siteName;        // copied, so the record outlives the host's lists
  // The host could give no relevance when the record was made: "relevance" cannot answer.
  std::uint8_t unavailable = 0;
  std::uint32_t headerSize = 0;    // set by MeasureHeaders
  char* headerBuffer = nullptr;    // where ReadHeaders copies the header text; not owned
  std::uint8_t headersUnavailable = 0;
};

struct InspectorTarnelContext {
  using Self = InspectorTarnelContext;
  // From the record's position on, the first valid item of `site` (relevant and an offer
  // when asked): fills the record, its position the found index; false when none is left.
  bool (*NextSiteItem)(Self&, const SiteRecord* site, TarnelRecord& item, bool relevantOnly,
                       bool offersOnly) = nullptr;
  // Sets headerSize to the length of the item's header text.
  bool (*MeasureHeaders)(Self&, TarnelRecord& item) = nullptr;
  // Copies exactly headerSize bytes of the header text into headerBuffer.
  bool (*ReadHeaders)(Self&, const TarnelRecord& item) = nullptr;
  // The first header line of `text` whose name equals `name` ignoring case (any header for an
  // empty `name`): name and value as ranges in `text`, `rest` the text after that header.
  bool (*NextHeader)(Self&, UText text, UText& name, UText& value, UText& rest) = nullptr;
  bool (*SitesFlag)(Self&) = nullptr;
  // True while the host cannot give relevance results.
  bool (*RelevanceUnavailable)(Self&) = nullptr;
  std::uint32_t (*ItemCount)(Self&) = nullptr;
  // The item whose analysis is being evaluated; false when none is.
  bool (*CurrentAnalysis)(Self&, TarnelRecord& item) = nullptr;

  virtual ~InspectorTarnelContext() = default;
};

// A header line of a content item; it keeps its own copies of the name and value.
struct TarnelHeader {
  std::string name;
  std::string value;
};

// One walk over the header lines of one item: the item, the header text (owned) and the
// part of it not yet read.
struct HeaderIterationState {
  TarnelRecord item;
  std::unique_ptr<char[]> buffer;
  UText cursor;
};

namespace TarnelHeaders {
// The first header of `item` named `filter` (any header when empty): reads the item's header
// text into the state. NoSuchObject when the item has no (such) header.
TarnelHeader First(HeaderIterationState& state, const TarnelRecord& item, UText filter);
// The next one from where the last one ended.
TarnelHeader Next(HeaderIterationState& state, UText filter);
}  // namespace TarnelHeaders

// The thread's content-item facet; NoInspectorContext without one.
InspectorTarnelContext& CurrentTarnelContext();
// RelevanceUnavailable of the facet; InspectorTarnelContextError when the entry is empty.
bool TarnelRelevanceUnavailable(InspectorTarnelContext& tarnels);
// Of `site`, from `position` on; `item` filled and true, or false when none is left.
bool NextSiteTarnel(InspectorTarnelContext& tarnels, const SiteRecord* site, std::uint32_t position,
                    bool relevantOnly, bool offersOnly, TarnelRecord& item);
