// The client settings read and written by name.
#include "settings/client_settings.h"

#include "data/numerals/numerals.h"
#include "settings/settings_roots.h"

namespace ClientSettings {

bool ReadIntSetting(UText name, std::uint32_t& value, std::uint32_t minimum, std::uint32_t maximum,
                    std::uint32_t fallback) {
  bool exists = false;
  const std::string text = ClientSettingsSection().GetText(name, exists);
  value = fallback;
  if (!exists) return false;
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  if (at == text.size() || text[at] == '\0') return true;
  std::uint64_t number = 0;
  bool corrected = false;
  for (; at < text.size() && text[at] != '\0'; ++at) {
    const char c = text[at];
    if (c < '0' || c > '9') {
      value = fallback > minimum ? fallback : minimum;
      corrected = true;
      break;
    }
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
    if (number > maximum || number > UINT32_MAX) {
      value = maximum > minimum ? maximum : minimum;
      corrected = true;
      break;
    }
  }
  if (!corrected) {
    if (number >= minimum) {
      value = static_cast<std::uint32_t>(number);
      return true;
    }
    value = minimum;
  }
  return ClientSettingsSection().SetTextUndated(name, FormatDecimal32(value, 1));
}

bool ReadBoolSetting(UText name, bool& value, bool fallback) {
  std::uint32_t number = 0;
  const bool result = ReadIntSetting(name, number, 0, 1, fallback ? 1 : 0);
  value = number != 0;
  return result;
}

bool WriteTextSetting(UText name, UText text) { return ClientSettingsSection().SetText(name, text); }
bool WriteIntSetting(UText name, std::uint32_t value) { return WriteTextSetting(name, FormatDecimal32(value, 1)); }
bool WriteSetting(UText name, const FileLocation& location) { return ClientSettingsSection().SetLocation(name, location); }

}  // namespace ClientSettings
