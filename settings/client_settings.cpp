// The client settings read and written by name.
#include "settings/client_settings.h"

#include "data/numerals/numerals.h"
#include "relevance/datetime/short_texts.h"
#include "relevance/datetime/time_parser.h"
#include "settings/settings_notices.h"
#include "settings/settings_roots.h"

namespace {
constexpr UText kClientSection{std::string_view("Client")};
}  // namespace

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
  // Written back, so the line comes once for the stored value.
  SettingsNotices::SayUnusable(name, UText(text),
                               "a number from " + std::to_string(minimum) + " to " + std::to_string(maximum),
                               SettingsNotices::Kept(std::to_string(value)));
  return ClientSettingsSection().SetTextUndated(name, FormatDecimal32(value, 1));
}

bool ReadBoolSetting(UText name, bool& value, bool fallback) {
  std::uint32_t number = 0;
  const bool result = ReadIntSetting(name, number, 0, 1, fallback ? 1 : 0);
  value = number != 0;
  return result;
}

bool ReadTextSetting(UText name, std::string& text) {
  bool exists = false;
  std::string found = ClientSettingsSection().GetText(name, exists);
  if (exists) text = std::move(found);
  return exists;
}

bool ReadLocationSetting(UText name, FileLocation& location, const FileLocation& fallback) {
  bool exists = false;
  FileLocation found = ClientSettingsSection().GetLocation(name, exists);
  location = exists ? std::move(found) : fallback;
  return exists;
}

bool WriteTextSetting(UText name, UText text) { return ClientSettingsSection().SetText(name, text); }
bool WriteUIntSetting(UText name, std::uint32_t value) { return WriteTextSetting(name, FormatDecimal32(value, 1)); }
bool WriteLocationSetting(UText name, const FileLocation& location) {
  return ClientSettingsSection().SetLocation(name, location);
}

std::int64_t SettingTimeStamp(UText name) {
  UnixSettingIterator found = ClientSettingsStore().FindSetting(kClientSection, name);
  if (found.AtEnd()) return kNoEffectiveDate;
  return found.Current().EffectiveDate();
}

bool GetSettingTimeStampText(UText name, std::string& text) {
  const std::int64_t stamp = SettingTimeStamp(name);
  if (stamp == kNoEffectiveDate) return false;
  text = FormatMicrosecondsAsDateTimeText(stamp, LocalTimeZoneOffset()).Text().ToStdString();
  return true;
}

bool SetSettingTimeStamp(UText name, UText dateTimeText) {
  return SetSettingTimeStamp(name, ParseTimeWithZone(dateTimeText).ToMicroseconds());
}

bool SetSettingTimeStamp(UText name, std::int64_t time) {
  bool exists = false;
  ClientSettingsSection().GetText(name, exists);
  if (!exists) return false;
  return ClientSettingsStore().SetEffectiveDate(kClientSection, name, time);
}

}  // namespace ClientSettings
