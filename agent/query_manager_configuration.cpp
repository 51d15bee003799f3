#include "agent/query_manager_configuration.h"

#include "settings/decoded_names.h"
#include "settings/settings_roots.h"

std::vector<std::string> AllowedQueryOperators() {
  std::vector<std::string> operators;
  for (auto entry = ClientSettingsStore().IterateSubsection(UText("Administrators")); !entry.AtEnd(); entry.Next()) {
    UnixSetting& setting = entry.Current();
    // Case and blanks count: "Allow" or "allow " allow nothing.
    if (setting.Exists() && !setting.IsDeleted() && setting.Value().View() == "allow")
      operators.push_back(DecodedStoredName(UText(setting.Name())));
  }
  return operators;
}
