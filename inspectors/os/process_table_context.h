// The process-table facet of the evaluation context: a record of entries the host fills over
// its application-usage summary, each possibly empty. The host's context derives from it; each
// entry gets the facet back so the host reaches its own state.
#pragma once

#include <cstdint>
#include <string>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/text_range.h"

// An entry that an evaluator needs is empty.
struct InspectorProcessTableContextError : DebuggableException {};

struct InspectorProcessTableContext {
  using Self = InspectorProcessTableContext;
  // The entry at `index`: its executable path and two flags (listed; the path must name an
  // existing regular file). False past the last entry.
  bool (*ApplicationAt)(Self&, std::uint32_t index, std::string& path, bool& listed, bool& check) = nullptr;
  // A recent application by name: its path and check flag.
  bool (*LookupApplicationName)(Self&, UText name, std::string& path, bool& check) = nullptr;
  // Whether the entry at `index` is running now; false past the last entry.
  bool (*IsApplicationRunning)(Self&, std::uint32_t index) = nullptr;
  // A running application by name: its path and check flag.
  bool (*ApplicationInfo)(Self&, UText name, std::string& path, bool& check) = nullptr;
  // The places of the usage-statistics and execution families come with them.
  void* reserved[4] = {};
  // A number that changes with the table: the number of its entries.
  std::int32_t (*ApplicationCount)(Self&) = nullptr;

  virtual ~InspectorProcessTableContext() = default;
};
