#include "actions/dated_client_setting.h"

#include <new>

#include "relevance/datetime/time_parser.h"
#include "settings/settings_roots.h"

std::int64_t EffectiveDateFromText(UText dateText) { return ParseTimeWithZone(dateText).ToMicroseconds(); }

namespace {

template <typename Change>
bool ChangeDated(UText dateText, Change change) {
  try {
    const std::int64_t date = EffectiveDateFromText(dateText);
    bool superseded = false;
    return change(date, superseded) || superseded;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    // A date the parser refuses and a failing store are the same failed write to the caller.
    return false;
  }
}

}  // namespace

bool WriteDatedClientSetting(UText key, UText name, UText value, UText dateText) {
  return ChangeDated(dateText, [&](std::int64_t date, bool& superseded) {
    return ClientSettingsStore().SetValue(key, name, value, date, &superseded);
  });
}

bool DeleteDatedClientSetting(UText key, UText name, UText dateText) {
  return ChangeDated(dateText, [&](std::int64_t date, bool& superseded) {
    return ClientSettingsStore().DeleteValue(key, name, date, &superseded);
  });
}
