// The dated section view, the plain section store and the typed readers with defaults.
#include "settings/subsection_store.h"

#include <cstdint>
#include <string>

#include "data/numerals/numerals.h"
#include "relevance/datetime/date_time.h"
#include "settings/settings_notices.h"

using DatedSection = TVKSubsectionSettings<SettingStore<UnixSettingIterator>>;

std::string LocationSettingText(const FileLocation& location) {
  return location.IsBinary() ? location.Binary() : location.Text();
}

std::string DatedSection::GetText(UText name, bool& exists, std::int32_t* fromAgentFile) {
  UnixSettingIterator it = store_->FindSetting(UText(subpath_), name);
  exists = !it.AtEnd() && !it.Current().IsDeleted();
  if (!exists) return std::string();
  if (fromAgentFile) *fromAgentFile = it.CurrentFromAgentFile();
  return it.Current().Value().ToStdString();
}

std::uint32_t DatedSection::GetUInt32(UText name, bool& exists) {
  const std::string text = GetText(name, exists);
  std::uint32_t value = 0;
  if (exists && ParseDecimal32Strict(UText(text), value) != NumeralResult::Success) exists = false;
  return exists ? value : 0;
}

std::uint64_t DatedSection::GetUInt64(UText name, bool& exists, std::uint32_t) {
  const std::string text = GetText(name, exists);
  std::uint64_t value = 0;
  if (exists && ParseDecimal64(UText(text), value) != NumeralResult::Success) exists = false;
  return exists ? value : 0;
}

std::int64_t DatedSection::GetInt64(UText name, bool& exists, std::uint32_t flags) {
  const std::string text = GetText(name, exists);
  if (!exists) return 0;
  std::int64_t value = 0;
  if (ParseSignedDecimal(UText(text), value) == NumeralResult::Success) return value;
  std::uint64_t unsignedValue = 0;
  if ((flags & kAcceptUnsigned64) && ParseDecimal64(UText(text), unsignedValue) == NumeralResult::Success)
    return static_cast<std::int64_t>(unsignedValue);
  exists = false;
  return 0;
}

bool DatedSection::GetBool(UText name, bool& exists) {
  const std::uint32_t value = GetUInt32(name, exists);
  if (exists && value > 1) exists = false;
  return exists && value == 1;
}

FileLocation DatedSection::GetLocation(UText name, bool& exists) {
  const std::string text = GetText(name, exists);
  return exists ? FileLocation(text) : FileLocation();
}

bool DatedSection::SetDatedNow(UText name, UText text) {
  return store_->SetValue(UText(subpath_), name, text, CurrentTimeValue());
}

bool DatedSection::SetText(UText name, UText text) { return SetDatedNow(name, text); }
bool DatedSection::SetTextUndated(UText name, UText text) { return store_->SetValueUndated(UText(subpath_), name, text); }
bool DatedSection::SetUInt32(UText name, std::uint32_t value) { return SetDatedNow(name, FormatDecimal32(value, 1)); }
bool DatedSection::SetBool(UText name, bool value) { return SetDatedNow(name, FormatDecimal32(value ? 1 : 0, 1)); }
bool DatedSection::SetUInt64(UText name, std::uint64_t value) { return SetDatedNow(name, FormatDecimal64(value, 1)); }
bool DatedSection::SetInt64(UText name, std::int64_t value) {
  return SetDatedNow(name, FormatDecimal64(static_cast<std::uint64_t>(value), 1));
}
bool DatedSection::SetLocation(UText name, const FileLocation& location) {
  return SetDatedNow(name, UText(LocationSettingText(location)));
}

namespace UnixPlatform {

std::string UnixTVKSubsectionStore::GetText(UText name, bool& exists, std::int32_t* fromAgentFile) {
  std::string text;
  bool fromAgent = false;
  exists = SettingsFile::GetValue(UText(keyPath_), name, text, &fromAgent);
  if (fromAgentFile) *fromAgentFile = fromAgent ? 1 : 0;
  return exists ? text : std::string();
}

bool UnixTVKSubsectionStore::SetText(UText name, UText text) { return SettingsFile::SetValue(UText(keyPath_), name, text); }

std::uint32_t UnixTVKSubsectionStore::GetUInt32(UText name, bool& exists) {
  std::uint32_t value = 0;
  exists = SettingsFile::GetUInt32(UText(keyPath_), name, value);
  return exists ? value : 0;
}

bool UnixTVKSubsectionStore::SetUInt32(UText name, std::uint32_t value) {
  return SettingsFile::SetUInt32(UText(keyPath_), name, value);
}

std::uint64_t UnixTVKSubsectionStore::GetUInt64(UText name, bool& exists, std::uint32_t) {
  std::uint64_t value = 0;
  exists = SettingsFile::GetUInt64(UText(keyPath_), name, value);
  return exists ? value : 0;
}

bool UnixTVKSubsectionStore::SetUInt64(UText name, std::uint64_t value) {
  return SettingsFile::SetInt64Value(UText(keyPath_), name, static_cast<std::int64_t>(value));
}

std::int64_t UnixTVKSubsectionStore::GetInt64(UText name, bool& exists, std::uint32_t flags) {
  std::int64_t value = 0;
  exists = SettingsFile::GetNumber(UText(keyPath_), name, value);
  if (exists) return value;
  std::uint64_t unsignedValue = 0;
  if (flags & kAcceptUnsigned64) exists = SettingsFile::GetUInt64(UText(keyPath_), name, unsignedValue);
  return exists ? static_cast<std::int64_t>(unsignedValue) : 0;
}

bool UnixTVKSubsectionStore::SetInt64(UText name, std::int64_t value) {
  return SettingsFile::SetInt64Value(UText(keyPath_), name, value);
}

bool UnixTVKSubsectionStore::GetBool(UText name, bool& exists) { return GetUInt32(name, exists) != 0; }
bool UnixTVKSubsectionStore::SetBool(UText name, bool value) { return SetUInt32(name, value ? 1 : 0); }

FileLocation UnixTVKSubsectionStore::GetLocation(UText name, bool& exists) {
  const std::string text = GetText(name, exists);
  return exists ? FileLocation(text) : FileLocation();
}

bool UnixTVKSubsectionStore::SetLocation(UText name, const FileLocation& location) {
  return SetText(name, UText(LocationSettingText(location)));
}

}  // namespace UnixPlatform

void TellValueNotTaken(SubsectionStore& section, UText name, const std::string& wanted, const std::string& outcome) {
  bool exists = false;
  const std::string text = section.GetText(name, exists);
  if (exists && !text.empty()) SettingsNotices::SayUnusable(name, UText(text), wanted, outcome);
}

namespace {

template <typename Number>
void SayNotTaken(SubsectionStore& section, UText name, const std::string& wanted, Number kept) {
  TellValueNotTaken(section, name, wanted, SettingsNotices::Kept(std::to_string(kept)));
}

template <typename Number>
std::string RangeText(Number minimum, Number maximum) {
  return "a number from " + std::to_string(minimum) + " to " + std::to_string(maximum);
}

}  // namespace

std::uint32_t GetSettingUInt(SubsectionStore& section, UText name, std::uint32_t fallback) {
  bool exists = false;
  const std::uint32_t value = section.GetUInt32(name, exists);
  if (exists) return value;
  SayNotTaken(section, name, RangeText<std::uint64_t>(0, UINT32_MAX), fallback);
  return fallback;
}

std::uint32_t GetSettingUIntInRange(SubsectionStore& section, UText name, std::uint32_t minimum, std::uint32_t maximum,
                                    std::uint32_t fallback) {
  bool exists = false;
  const std::uint32_t value = section.GetUInt32(name, exists);
  if (exists && minimum <= value && value <= maximum) return value;
  SayNotTaken(section, name, RangeText(minimum, maximum), fallback);
  return fallback;
}

std::uint64_t GetSettingUInt64(SubsectionStore& section, UText name, std::uint64_t fallback, std::uint32_t flags) {
  bool exists = false;
  const std::uint64_t value = section.GetUInt64(name, exists, flags);
  if (exists) return value;
  SayNotTaken(section, name, RangeText<std::uint64_t>(0, UINT64_MAX), fallback);
  return fallback;
}

std::uint64_t GetSettingUInt64InRange(SubsectionStore& section, UText name, std::uint64_t minimum, std::uint64_t maximum,
                                      std::uint64_t fallback, std::uint32_t flags) {
  bool exists = false;
  const std::uint64_t value = section.GetUInt64(name, exists, flags);
  if (exists && minimum <= value && value <= maximum) return value;
  SayNotTaken(section, name, RangeText(minimum, maximum), fallback);
  return fallback;
}

std::int64_t GetSettingInt64(SubsectionStore& section, UText name, std::int64_t fallback, std::uint32_t flags) {
  bool exists = false;
  const std::int64_t value = section.GetInt64(name, exists, flags);
  if (exists) return value;
  SayNotTaken(section, name, "a number", fallback);
  return fallback;
}

std::int64_t GetSettingInt64InRange(SubsectionStore& section, UText name, std::int64_t minimum, std::int64_t maximum,
                                    std::int64_t fallback, std::uint32_t flags) {
  bool exists = false;
  const std::int64_t value = section.GetInt64(name, exists, flags);
  if (exists && minimum <= value && value <= maximum) return value;
  SayNotTaken(section, name, RangeText(minimum, maximum), fallback);
  return fallback;
}

bool GetSettingBool(SubsectionStore& section, UText name, bool fallback) {
  bool exists = false;
  const bool value = section.GetBool(name, exists);
  return exists ? value : fallback;
}

FileLocation GetSettingLocation(SubsectionStore& section, UText name, const FileLocation& fallback, bool writeBack) {
  bool exists = false;
  FileLocation location = section.GetLocation(name, exists);
  if (exists) return location;
  if (!fallback.IsEmpty() && writeBack) section.SetLocation(name, fallback);
  return fallback;
}

std::string GetSettingString(SubsectionStore& section, UText name, UText fallback) {
  bool exists = false;
  std::string text = section.GetText(name, exists);
  return exists ? text : fallback.ToStdString();
}

void RefreshSettingsFiles() {
  SettingsFileWatch::ReloadIfChanged();
  SettingsFile::EnsureLoaded();
}
