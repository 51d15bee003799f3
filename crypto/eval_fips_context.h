// EvalFipsContext: the FIPS facet of the agent's and the query tools' evaluation contexts,
// read from the crypto-module state the start-up left; and the report status, a second
// process-wide record that the report builder fills once it has built a report.
#pragma once

#include <cstdint>
#include <string>

#include "inspectors/general/inspector_fips_context.h"

class EvalFipsContext : public InspectorFipsContext {
 public:
  void GetFipsStatus(FipsStatus& status) override;
};

namespace FipsReportStatus {
void Set(std::uint8_t first, std::uint8_t second, std::string text);
// Back to absent; for tests and for a host that starts over.
void Clear();
}  // namespace FipsReportStatus
