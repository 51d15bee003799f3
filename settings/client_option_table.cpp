// The option table's caches and accessors.
#include "settings/client_option_table.h"

#include "data/numerals/numerals.h"
#include "settings/client_settings.h"
#include "settings/protected_settings.h"
#include "settings/setting_text_protection.h"
#include "settings/settings_file.h"
#include "settings/settings_notices.h"
#include "settings/settings_roots.h"

namespace {

template <typename Definition, std::size_t N>
void CheckPositions(const Definition (&definitions)[N]) {
  for (std::size_t i = 0; i < N; ++i)
    if (definitions[i].id != i) throw SettingTableError();
}

void CheckId(std::uint32_t id, std::uint32_t count) {
  if (id >= count) throw InvalidOptionId();
}

bool IsAllowed(const AllowedValues& allowed, UText text) {
  if (!allowed.values) return true;
  for (std::size_t i = 0; i < allowed.count; ++i)
    if (UTextEqualsIgnoringCase(UText(allowed.values[i]), text)) return true;
  return false;
}

}  // namespace

ClientOptionTable::ClientOptionTable() {
  CheckPositions(kUIntOptionDefinitions);
  CheckPositions(kBoolOptionDefinitions);
  CheckPositions(kTextOptionDefinitions);
  CheckPositions(kPathOptionDefinitions);
}

ClientOptionTable& EnsureClientOptionTables() {
  static ClientOptionTable table;
  return table;
}

void ClientOptionTable::RefreshIfStale() {
  // The chain's count of changes rather than the files' latest time: a file replaced by one
  // with an older time is read anew too.
  const std::uint64_t generation = SettingsFile::Chain().Generation();
  std::lock_guard lock(mutex_);
  if (generation != seenSettingsGeneration_) {
    DropAllLocked();
    seenSettingsGeneration_ = generation;
  }
}

void ClientOptionTable::InvalidateAll() {
  std::lock_guard lock(mutex_);
  DropAllLocked();
}

void ClientOptionTable::DropAllLocked() {
  ++generation_;
  for (auto& row : uints_) row.cached.store(false);
  for (auto& row : bools_) row.cached.store(false);
  for (auto& row : texts_) row.cached = false;
  for (auto& row : paths_) row.cached = false;
}

std::uint64_t ClientOptionTable::Generation() {
  std::lock_guard lock(mutex_);
  return generation_;
}

std::uint32_t ClientOptionTable::GetUInt(std::uint32_t id) {
  CheckId(id, kUIntOptionCount);
  UIntRow& row = uints_[id];
  if (row.cached.load()) return row.value.load();
  const std::uint64_t generation = Generation();
  const UIntOptionDefinition& definition = kUIntOptionDefinitions[id];
  std::uint32_t value = 0;
  ClientSettings::ReadIntSetting(UText(definition.name), value, definition.minimum, definition.maximum, definition.fallback);
  std::lock_guard lock(mutex_);
  if (generation == generation_) {
    row.value.store(value);
    row.cached.store(true);
  }
  return value;
}

bool ClientOptionTable::GetBool(std::uint32_t id) {
  CheckId(id, kBoolOptionCount);
  BoolRow& row = bools_[id];
  if (row.cached.load()) return row.value.load();
  const std::uint64_t generation = Generation();
  const BoolOptionDefinition& definition = kBoolOptionDefinitions[id];
  bool value = false;
  ClientSettings::ReadBoolSetting(UText(definition.name), value, definition.fallback);
  std::lock_guard lock(mutex_);
  if (generation == generation_) {
    row.value.store(value);
    row.cached.store(true);
  }
  return value;
}

bool ClientOptionTable::SetBool(std::uint32_t id, bool value) {
  CheckId(id, kBoolOptionCount);
  {
    std::lock_guard lock(mutex_);
    ++generation_;
    bools_[id].value.store(value);
    bools_[id].cached.store(true);
  }
  return ClientSettings::WriteUIntSetting(UText(kBoolOptionDefinitions[id].name), value ? 1 : 0);
}

std::string ClientOptionTable::ReadText(const TextOptionDefinition& definition, bool& exists) {
  std::int32_t fromAgentFile = 0;
  std::string text = ClientSettingsSection().GetText(UText(definition.name), exists, &fromAgentFile);
  if (!exists) return definition.fallback;
  if (!*definition.alternateName) return text;
  if (text.empty()) {
    text = SettingsStore::GetSetting(UText(definition.alternateName), false);
  } else if (fromAgentFile) {
    // A secret found in the readable file moves into the protected file.
    ClientSettings::WriteTextSetting(UText(definition.name), UText(text));
  }
  return DecodeProtectedSettingValue(UText(text));
}

template <typename Value, typename Read>
Value ClientOptionTable::ReadThrough(GuardedRow<Value>& row, bool* exists, Read read) {
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (row.cached) {
      if (exists) *exists = row.exists;
      return row.value;
    }
    generation = generation_;
  }
  bool found = false;
  Value value = read(found);
  std::lock_guard lock(mutex_);
  if (generation == generation_) {
    row.value = value;
    row.exists = found;
    row.cached = true;
  }
  if (exists) *exists = found;
  return value;
}

template <typename Value>
void ClientOptionTable::Store(GuardedRow<Value>& row, Value value) {
  std::lock_guard lock(mutex_);
  ++generation_;
  row.exists = true;
  row.value = std::move(value);
  row.cached = true;
}

std::string ClientOptionTable::GetString(std::uint32_t id, bool* exists) {
  CheckId(id, kTextOptionCount);
  return ReadThrough(texts_[id], exists, [&](bool& found) { return ReadText(kTextOptionDefinitions[id], found); });
}

bool ClientOptionTable::SetString(std::uint32_t id, UText text) {
  CheckId(id, kTextOptionCount);
  const TextOptionDefinition& definition = kTextOptionDefinitions[id];
  if (!IsAllowed(definition.allowed, text)) return false;
  Store(texts_[id], text.ToStdString());
  return ClientSettings::WriteTextSetting(UText(definition.name), text);
}

FileLocation ClientOptionTable::GetLocation(std::uint32_t id, bool* exists) {
  CheckId(id, kPathOptionCount);
  return ReadThrough(paths_[id], exists, [&](bool& found) {
    FileLocation location = ClientSettingsSection().GetLocation(UText(kPathOptionDefinitions[id].name), found);
    return found ? location : FileLocation();
  });
}

bool ClientOptionTable::SetLocation(std::uint32_t id, const FileLocation& location) {
  CheckId(id, kPathOptionCount);
  Store(paths_[id], location);
  return ClientSettings::WriteLocationSetting(UText(kPathOptionDefinitions[id].name), location);
}

void ClientOptionTable::Invalidate(UText name) {
  std::lock_guard lock(mutex_);
  ++generation_;
  for (std::uint32_t i = 0; i < kUIntOptionCount; ++i)
    if (UTextEqualsIgnoringCase(UText(kUIntOptionDefinitions[i].name), name)) return uints_[i].cached.store(false);
  for (std::uint32_t i = 0; i < kBoolOptionCount; ++i)
    if (UTextEqualsIgnoringCase(UText(kBoolOptionDefinitions[i].name), name)) return bools_[i].cached.store(false);
  for (std::uint32_t i = 0; i < kTextOptionCount; ++i)
    if (UTextEqualsIgnoringCase(UText(kTextOptionDefinitions[i].name), name)) return void(texts_[i].cached = false);
  for (std::uint32_t i = 0; i < kPathOptionCount; ++i)
    if (UTextEqualsIgnoringCase(UText(kPathOptionDefinitions[i].name), name)) return void(paths_[i].cached = false);
}

bool ClientOptionTable::Validate(UText name, UText value, bool& known) {
  known = true;
  std::uint32_t number = 0;
  const bool numeral = ParseDecimal32Strict(value, number) == NumeralResult::Success;
  for (const UIntOptionDefinition& definition : kUIntOptionDefinitions)
    if (UTextEqualsIgnoringCase(UText(definition.name), name)) return numeral && definition.minimum <= number && number <= definition.maximum;
  for (const BoolOptionDefinition& definition : kBoolOptionDefinitions)
    if (UTextEqualsIgnoringCase(UText(definition.name), name)) return numeral && number <= 1;
  for (const TextOptionDefinition& definition : kTextOptionDefinitions)
    if (UTextEqualsIgnoringCase(UText(definition.name), name)) return IsAllowed(definition.allowed, value);
  for (const PathOptionDefinition& definition : kPathOptionDefinitions)
    if (UTextEqualsIgnoringCase(UText(definition.name), name)) return true;
  known = false;
  return true;
}

std::uint32_t GetUIntClientOption(std::uint32_t id) { return EnsureClientOptionTables().GetUInt(id); }
bool GetBoolClientOption(std::uint32_t id) { return EnsureClientOptionTables().GetBool(id); }
bool SetBoolClientOption(std::uint32_t id, bool value) { return EnsureClientOptionTables().SetBool(id, value); }
std::string GetStringClientOption(std::uint32_t id) { return EnsureClientOptionTables().GetString(id); }
std::string GetStringClientOptionIfSet(std::uint32_t id, bool& exists) {
  return EnsureClientOptionTables().GetString(id, &exists);
}
bool SetStringClientOption(std::uint32_t id, UText text) { return EnsureClientOptionTables().SetString(id, text); }
FileLocation GetLocationClientOption(std::uint32_t id) { return EnsureClientOptionTables().GetLocation(id); }
FileLocation GetLocationClientOptionIfSet(std::uint32_t id, bool& exists) {
  return EnsureClientOptionTables().GetLocation(id, &exists);
}
bool SetLocationClientOption(std::uint32_t id, const FileLocation& location) {
  return EnsureClientOptionTables().SetLocation(id, location);
}
void InvalidateClientOption(UText name) { EnsureClientOptionTables().Invalidate(name); }
bool ValidateClientOptionValue(UText name, UText value, bool& known) {
  return EnsureClientOptionTables().Validate(name, value, known);
}

void TellStringOptionNotTaken(std::uint32_t id, UText text, UText readAs) {
  EnsureClientOptionTables();
  CheckId(id, kTextOptionCount);
  const TextOptionDefinition& definition = kTextOptionDefinitions[id];
  const AllowedValues& allowed = definition.allowed;
  if (IsAllowed(allowed, text)) return;
  const UText fallback(definition.fallback);
  const bool isDefault = UTextEqualsIgnoringCase(readAs, fallback);
  if (text.IsEmpty() && (fallback.IsEmpty() || isDefault)) return;
  std::string wanted = "one of ";
  std::string used = readAs.ToStdString();
  for (std::size_t i = 0; i < allowed.count; ++i) {
    if (i != 0) wanted += ", ";
    wanted += allowed.values[i];
    if (UTextEqualsIgnoringCase(UText(allowed.values[i]), readAs)) used = allowed.values[i];
  }
  SettingsNotices::SayUnusable(UText(definition.name), text, wanted,
                               (isDefault ? "the default \"" : "\"") + used + "\" is used");
}

UText UIntClientOptionName(std::uint32_t id) {
  EnsureClientOptionTables();
  CheckId(id, kUIntOptionCount);
  return UText(kUIntOptionDefinitions[id].name);
}
UText BoolClientOptionName(std::uint32_t id) {
  EnsureClientOptionTables();
  CheckId(id, kBoolOptionCount);
  return UText(kBoolOptionDefinitions[id].name);
}
UText StringClientOptionName(std::uint32_t id) {
  EnsureClientOptionTables();
  CheckId(id, kTextOptionCount);
  return UText(kTextOptionDefinitions[id].name);
}
