// The evaluation-context facet over the agent's own list of pending restarts; on this
// platform a pending restart is the agent's record, not the operating system's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/text_range.h"

class PendingRestartInspectorContext {
 public:
  virtual ~PendingRestartInspectorContext() = default;
  // The number of pending restarts; non-zero means a restart is pending.
  virtual std::size_t IsPending() = 0;
  // Whether a restart of that name is pending; the facet decides how names compare.
  virtual bool IsPendingFor(UText name) = 0;
  // The name of the index-th pending restart; NoSuchObject past the last one.
  virtual std::string NameAt(std::uint32_t index) = 0;
};
