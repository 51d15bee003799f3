// Stands in for the report cycle above the action manager: hears which items' relevance
// changed and answers nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "actions/action_manager_state.h"

class RelevanceChangeRecorder final : public ActionReportHooks {
 public:
  void MarkActionStateDirty() override {}
  std::string ReadActionResult(std::uint64_t) override { return {}; }
  void ProcessRelevanceChange(std::uint32_t index) override { indices.push_back(index); }
  std::vector<std::uint32_t> indices;
};
