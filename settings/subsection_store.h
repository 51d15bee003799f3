// Section views of the settings: values named within one section, read and written as text,
// numbers, booleans and locations. The dated view (TVKSubsectionSettings) goes through a
// store and stamps its writes with the current time; the plain store reads and writes one
// key path's values directly, without dates.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files/file_location.h"
#include "platform/text_range.h"
#include "settings/setting_store.h"

// Flag of the 64-bit reads: a signed read also accepts a text valid only as unsigned.
inline constexpr std::uint32_t kAcceptUnsigned64 = 2;

class SubsectionStore {
 public:
  virtual ~SubsectionStore() = default;
  virtual std::string GetText(UText name, bool& exists, std::int32_t* fromAgentFile = nullptr) = 0;
  virtual bool SetText(UText name, UText text) = 0;
  virtual bool SetTextUndated(UText name, UText text) = 0;
  virtual std::uint32_t GetUInt32(UText name, bool& exists) = 0;
  virtual bool SetUInt32(UText name, std::uint32_t value) = 0;
  virtual std::uint64_t GetUInt64(UText name, bool& exists, std::uint32_t flags = 0) = 0;
  virtual bool SetUInt64(UText name, std::uint64_t value) = 0;
  virtual std::int64_t GetInt64(UText name, bool& exists, std::uint32_t flags = 0) = 0;
  virtual bool SetInt64(UText name, std::int64_t value) = 0;
  virtual bool GetBool(UText name, bool& exists) = 0;
  virtual bool SetBool(UText name, bool value) = 0;
  virtual FileLocation GetLocation(UText name, bool& exists) = 0;
  virtual bool SetLocation(UText name, const FileLocation& location) = 0;
  virtual bool FlushSetting(UText name) = 0;
  virtual bool Flush() = 0;
  virtual bool ClearEffectiveDates() = 0;
};

// The text a location is stored as: its bytes when it has no text form, else its text.
std::string LocationSettingText(const FileLocation& location);

template <typename Store>
class TVKSubsectionSettings;

template <>
class TVKSubsectionSettings<SettingStore<UnixSettingIterator>> : public SubsectionStore {
 public:
  TVKSubsectionSettings(SettingStore<UnixSettingIterator>& store, UText subpath)
      : store_(&store), subpath_(subpath.ToStdString()) {}

  std::string GetText(UText name, bool& exists, std::int32_t* fromAgentFile = nullptr) override;
  bool SetText(UText name, UText text) override;
  bool SetTextUndated(UText name, UText text) override;
  std::uint32_t GetUInt32(UText name, bool& exists) override;
  bool SetUInt32(UText name, std::uint32_t value) override;
  std::uint64_t GetUInt64(UText name, bool& exists, std::uint32_t flags = 0) override;
  bool SetUInt64(UText name, std::uint64_t value) override;
  std::int64_t GetInt64(UText name, bool& exists, std::uint32_t flags = 0) override;
  bool SetInt64(UText name, std::int64_t value) override;
  bool GetBool(UText name, bool& exists) override;
  bool SetBool(UText name, bool value) override;
  FileLocation GetLocation(UText name, bool& exists) override;
  bool SetLocation(UText name, const FileLocation& location) override;
  bool FlushSetting(UText name) override { return store_->FlushSetting(UText(subpath_), name); }
  bool Flush() override { return store_->FlushSubsection(UText(subpath_)); }
  bool ClearEffectiveDates() override { return store_->ClearEffectiveDates(UText(subpath_)); }

  const std::string& Subpath() const { return subpath_; }

 private:
  bool SetDatedNow(UText name, UText text);

  SettingStore<UnixSettingIterator>* store_;
  std::string subpath_;
};

namespace UnixPlatform {

class UnixTVKSubsectionStore : public SubsectionStore {
 public:
  explicit UnixTVKSubsectionStore(UText keyPath) : keyPath_(keyPath.ToStdString()) {}

  std::string GetText(UText name, bool& exists, std::int32_t* fromAgentFile = nullptr) override;
  bool SetText(UText name, UText text) override;
  bool SetTextUndated(UText name, UText text) override { return SetText(name, text); }
  std::uint32_t GetUInt32(UText name, bool& exists) override;
  bool SetUInt32(UText name, std::uint32_t value) override;
  std::uint64_t GetUInt64(UText name, bool& exists, std::uint32_t flags = 0) override;
  bool SetUInt64(UText name, std::uint64_t value) override;
  std::int64_t GetInt64(UText name, bool& exists, std::uint32_t flags = 0) override;
  bool SetInt64(UText name, std::int64_t value) override;
  bool GetBool(UText name, bool& exists) override;
  bool SetBool(UText name, bool value) override;
  FileLocation GetLocation(UText name, bool& exists) override;
  bool SetLocation(UText name, const FileLocation& location) override;
  bool FlushSetting(UText) override { return Flush(); }
  bool Flush() override { return true; }
  bool ClearEffectiveDates() override { return true; }

  const std::string& KeyPath() const { return keyPath_; }

 private:
  std::string keyPath_;
};

}  // namespace UnixPlatform

// A stored value of `name` that a typed read did not take (`wanted` says what it is not, and
// `outcome` what is done instead): told once in the log for the value; nothing when the setting
// is absent or empty. The typed readers below tell it of the values they pass over.
void TellValueNotTaken(SubsectionStore& section, UText name, const std::string& wanted, const std::string& outcome);

// Typed readers with defaults over any section.
std::uint32_t GetSettingUInt(SubsectionStore& section, UText name, std::uint32_t fallback);
std::uint32_t GetSettingUIntInRange(SubsectionStore& section, UText name, std::uint32_t minimum, std::uint32_t maximum,
                                    std::uint32_t fallback);
std::uint64_t GetSettingUInt64(SubsectionStore& section, UText name, std::uint64_t fallback, std::uint32_t flags);
std::uint64_t GetSettingUInt64InRange(SubsectionStore& section, UText name, std::uint64_t minimum, std::uint64_t maximum,
                                      std::uint64_t fallback, std::uint32_t flags);
std::int64_t GetSettingInt64(SubsectionStore& section, UText name, std::int64_t fallback, std::uint32_t flags);
std::int64_t GetSettingInt64InRange(SubsectionStore& section, UText name, std::int64_t minimum, std::int64_t maximum,
                                    std::int64_t fallback, std::uint32_t flags);
bool GetSettingBool(SubsectionStore& section, UText name, bool fallback);
// With `writeBack`, a missing setting is stored with a non-empty default.
FileLocation GetSettingLocation(SubsectionStore& section, UText name, const FileLocation& fallback, bool writeBack);
std::string GetSettingString(SubsectionStore& section, UText name, UText fallback);

// Re-reads the configuration files that changed since they were read.
void RefreshSettingsFiles();
