// The caches and dated changes of a setting, and their file operations in the chain.
#include "settings/registry_setting.h"

#include "relevance/datetime/short_texts.h"
#include "relevance/datetime/time_parser.h"
#include "settings/settings_file.h"

namespace {
const UText kValue("value");
const UText kEffectiveDate("effective date");

// Dates are stored in the local zone, in the form the relevance language reads
// ("Fri, 01 Mar 2024 10:00:00 +0100"); any text the date-time reader takes is read back.
bool ReadEffectiveDateText(UText text, std::int64_t& time) {
  try {
    time = ParseTimeWithZone(text).ToMicroseconds();
    return true;
  } catch (...) {
    // A stored text that is no date counts as no date, whatever the reader's complaint.
    return false;
  }
}
}  // namespace

// The backslash goes in even when the parent or the name is empty; ParentKeyPath counts on it when
// it cuts the name and one more character off the end.
RegImpSetting::RegImpSetting(std::int32_t startPosition, UText parentKeyPath, UText name)
    : startPosition_(startPosition),
      keyPath_(parentKeyPath.ToStdString() + "\\" + name.ToStdString()),
      name_(name.ToStdString()) {}

void RegImpSetting::Load() {
  // The value and its date are one read: the files are looked at once for both.
  SettingsReadScope read;
  Value();
  EffectiveDate();
}

// Reads the files once and remembers absence too. Absent and stored-empty values both come back as
// empty text; only valueState_ tells them apart. The returned range points into value_, so it
// holds only until the cache changes.
UText RegImpSetting::Value() {
  if (valueState_ == 0) {
    valueState_ = LoadValue() ? 1 : 2;
    if (valueState_ == 2) value_.clear();
  }
  return UText(value_);
}

std::int64_t RegImpSetting::EffectiveDate() {
  if (dateState_ == 0) {
    dateState_ = LoadEffectiveDate() ? 1 : 2;
    if (dateState_ == 2) date_ = kNoEffectiveDate;
  }
  return date_;
}

bool RegImpSetting::Exists() {
  if (existence_ == 0) {
    existence_ = 1;
    Load();
    // Either part is enough to exist, so a tombstone, a date without a value, still counts.
    if (valueState_ == 2 && dateState_ == 2) existence_ = 2;
  }
  return existence_ == 1;
}

bool RegImpSetting::IsDeleted() {
  if (tombstone_ == 0) {
    Load();
    // A value means not deleted, whatever the date; a date alone is a tombstone; neither means the
    // setting was never there, which is not deleted either.
    tombstone_ = valueState_ == 1 ? 2 : (dateState_ == 1 ? 1 : 2);
  }
  return tombstone_ == 1;
}

bool RegImpSetting::SetDated(UText text, std::int64_t time, bool* superseded) {
  EffectiveDate();
  // Only a strictly later stored date refuses the change: with 200 stored, a change at 100 is
  // refused, while 200 and 300 go through. Without a stored date every time is accepted.
  if (dateState_ == 1 && date_ > time) {
    if (superseded) *superseded = true;
    return false;
  }
  if (superseded) *superseded = false;
  // The value goes first: when this write fails, the stored date and the caches are still the old
  // ones. False with superseded unset therefore means a failed write, not an older change.
  if (!WriteValue(text)) return false;
  const bool dated = WriteEffectiveDate(time);
  value_ = text.ToStdString();
  valueState_ = 1;
  date_ = time;
  dateState_ = 1;
  tombstone_ = 2;
  return dated;
}

bool RegImpSetting::DeleteDated(std::int64_t time, bool* superseded) {
  EffectiveDate();
  if (dateState_ == 1 && date_ > time) {
    if (superseded) *superseded = true;
    return true;
  }
  if (superseded) *superseded = false;
  if (!DeleteValue()) return false;
  value_.clear();
  valueState_ = 2;
  const bool dated = WriteEffectiveDate(time);
  if (dated) {
    date_ = time;
    existence_ = tombstone_ = dateState_ = 1;
  } else {
    date_ = kNoEffectiveDate;
    // Without the new date it is open what the files now hold, so these states return to unknown
    // and the next query reads the date again.
    existence_ = tombstone_ = dateState_ = 0;
  }
  return dated;
}

UnixSetting::UnixSetting(std::int32_t startPosition, UText parentKeyPath, UText name)
    : RegImpSetting(startPosition, parentKeyPath, name) {}

bool UnixSetting::LoadValue() {
  std::string text;
  // The lookup fills a local text, so value_ changes only on a find; the same lookup sets the flag
  // that FromAgentFile reports.
  const bool found = SettingsFile::GetValue(UText(keyPath_), kValue, text, &fromAgentFile_);
  if (found) value_ = text;
  return found;
}

bool UnixSetting::LoadEffectiveDate() {
  std::string text;
  if (!SettingsFile::GetValue(UText(keyPath_), kEffectiveDate, text) || text.empty()) return false;
  std::int64_t time = 0;
  if (!ReadEffectiveDateText(UText(text), time)) return false;
  date_ = time;
  return true;
}

bool UnixSetting::DeleteEffectiveDate() { return SettingsFile::DeleteValue(UText(keyPath_), kEffectiveDate); }
bool UnixSetting::DeleteValue() { return SettingsFile::DeleteValue(UText(keyPath_), kValue); }

// The three deletions run before their results are combined; joined directly with && the first
// failure would skip the rest.
bool UnixSetting::Delete() {
  const bool date = DeleteEffectiveDate();
  const bool value = DeleteValue();
  const std::string parent = ParentKeyPath();
  const bool named = SettingsFile::DeleteValue(UText(parent), UText(name_));
  const bool all = date && value && named;
  if (all) existence_ = 2;
  return all;
}

bool UnixSetting::WriteValue(UText text) { return SettingsFile::SetValue(UText(keyPath_), kValue, text); }

bool UnixSetting::WriteEffectiveDate(std::int64_t time) {
  std::string text;
  try {
    text = FormatMicrosecondsAsDateTimeText(time, LocalTimeZoneOffset()).ToStdString();
  } catch (const ConstDataCapacityExceeded&) {
    return false;  // a year past 9999 has no text of this form
  }
  return SettingsFile::SetValue(UText(keyPath_), kEffectiveDate, UText(text));
}

bool UnixSetting::DeleteEffectiveDateInUpdate() { return SettingsFile::ClearValue(UText(keyPath_), kEffectiveDate); }
bool UnixSetting::DeleteValueInUpdate() { return SettingsFile::ClearValue(UText(keyPath_), kValue); }

bool UnixSetting::DeleteInUpdate() {
  const bool date = DeleteEffectiveDateInUpdate();
  const bool value = DeleteValueInUpdate();
  const std::string parent = ParentKeyPath();
  const bool named = SettingsFile::ClearValue(UText(parent), UText(name_));
  const bool all = date && value && named;
  if (all) existence_ = 2;
  return all;
}

std::int32_t UnixSetting::FromAgentFile() {
  // Loads the flag along with the value. Once the value is cached this reads nothing, so a flag
  // reset by ClearFromAgentFile stays reset.
  Value();
  return fromAgentFile_ ? 1 : 0;
}
