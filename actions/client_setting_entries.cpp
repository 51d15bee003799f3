/*
 * Walks the store's "Client" subsection once and appends the matching settings to the caller's
 * vector, which is not cleared first, so calls with several prefixes can gather into one list.
 */
#include "actions/client_setting_entries.h"

#include "settings/decoded_names.h"
#include "settings/settings_roots.h"

void CollectClientSettingEntries(UText prefix, std::vector<ClientSettingEntry>& entries) {
  for (UnixSettingIterator settings = ClientSettingsStore().IterateSubsection(UText("Client")); !settings.AtEnd();
       settings.Next()) {
    UnixSetting& setting = settings.Current();
    if (!setting.Exists() || setting.IsDeleted()) continue;
    // Names are stored percent-encoded.
    const std::string name = DecodedStoredName(UText(setting.Name()));
    // The length test comes first, so the comparison never reads past a shorter name's end.
    if (name.size() < prefix.Length() ||
        !UTextEqualsIgnoringCase(UText(name.data(), prefix.Length()), prefix))
      continue;
    entries.push_back({name.substr(prefix.Length()), setting.Value().ToStdString()});
  }
}
