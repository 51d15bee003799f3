// One setting of the registry-style tree: a key path "<parent>\<name>" with the values
// "value" and "effective date", read lazily into caches, and the dated changes whose
// effective date keeps an older change from undoing a newer one (a dated deletion leaves a
// tombstone: the date without the value).
#pragma once

#include <cstdint>
#include <string>

#include "platform/text_range.h"

// The smallest time value: the setting has no effective date.
inline constexpr std::int64_t kNoEffectiveDate = INT64_MIN;

class RegImpSetting {
 public:
  RegImpSetting(std::int32_t startPosition, UText parentKeyPath, UText name);
  virtual ~RegImpSetting() = default;
  RegImpSetting(const RegImpSetting&) = default;
  RegImpSetting& operator=(const RegImpSetting&) = default;

  virtual bool DeleteEffectiveDate() = 0;
  // Removes "value", "effective date" and the value of the parent key named after the setting.
  virtual bool Delete() = 0;
  virtual bool LoadValue() = 0;
  virtual bool LoadEffectiveDate() = 0;
  virtual void Load();
  virtual bool DeleteValue() = 0;
  // Plain writes of one value; the caches stay as they are.
  virtual bool WriteValue(UText text) = 0;
  virtual bool WriteEffectiveDate(std::int64_t time) = 0;

  UText Value();
  std::int64_t EffectiveDate();
  bool Exists();
  bool IsDeleted();
  // Refused (false, superseded) when the stored effective date is later than `time`.
  bool SetDated(UText text, std::int64_t time, bool* superseded = nullptr);
  // A later stored date leaves the setting (true, superseded); else a tombstone dated `time`.
  bool DeleteDated(std::int64_t time, bool* superseded = nullptr);

  const std::string& KeyPath() const { return keyPath_; }
  const std::string& Name() const { return name_; }
  std::string ParentKeyPath() const { return keyPath_.substr(0, keyPath_.size() - name_.size() - 1); }

 protected:
  std::int32_t startPosition_;
  std::string keyPath_;
  std::string name_;
  std::int32_t existence_ = 0;  // 0 not yet known, 1 yes, 2 no
  std::int32_t tombstone_ = 0;
  std::int32_t valueState_ = 0;  // 0 not loaded, 1 found, 2 absent
  std::string value_;
  std::int32_t dateState_ = 0;
  std::int64_t date_ = kNoEffectiveDate;
};

// A setting kept in the settings file chain.
class UnixSetting : public RegImpSetting {
 public:
  UnixSetting() : UnixSetting(0, UText(), UText()) {}
  UnixSetting(std::int32_t startPosition, UText parentKeyPath, UText name);

  bool DeleteEffectiveDate() override;
  bool Delete() override;
  bool LoadValue() override;
  bool LoadEffectiveDate() override;
  bool DeleteValue() override;
  bool WriteValue(UText text) override;
  bool WriteEffectiveDate(std::int64_t time) override;

  // The same in memory, between SettingsFile's BeginUpdate and CommitUpdate.
  bool DeleteEffectiveDateInUpdate();
  bool DeleteInUpdate();
  bool DeleteValueInUpdate();

  // Loads the value; 1 when it came from the agent's own configuration file.
  std::int32_t FromAgentFile();
  void ClearFromAgentFile() { fromAgentFile_ = false; }

 private:
  bool fromAgentFile_ = false;
};
