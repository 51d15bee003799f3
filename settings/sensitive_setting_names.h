// The settings whose values are secrets: each name with the name under which its value is
// kept in the agent's protected settings file instead of the readable configuration file.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/text_range.h"

class SensitiveSettingNames {
 public:
  // Built on first use.
  static const SensitiveSettingNames& Instance();

  // Exact byte comparison: letter case matters.
  bool Contains(UText name) const;
  // The protected name of a sensitive setting; empty for any other name.
  UText ProtectedValueName(UText name) const;
  // The same lookup ignoring ASCII letter case, as the stores find names.
  UText ProtectedValueNameIgnoringCase(UText name) const;
  // Each sensitive name with its protected name.
  const std::vector<std::pair<std::string, std::string>>& Rows() const { return rows_; }

 private:
  SensitiveSettingNames();
  std::vector<std::pair<std::string, std::string>> rows_;
};
