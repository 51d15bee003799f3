// The client option table: every agent setting the agent knows by a numeric id, in four typed
// tables (unsigned, boolean, text, path), read from the "Client" section on first use and
// answered from a per-row cache until the configuration files change, the row is invalidated
// by name, or it is written through the table.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_location.h"
#include "platform/text_range.h"
#include "settings/client_option_rows.h"

// An option id beyond the end of its table.
struct InvalidOptionId : DebuggableException {
  UText GetMessage() const override { return UText("InvalidOptionId"); }
};
// A row of the constant data whose id is not its position.
struct SettingTableError : DebuggableException {
  UText GetMessage() const override { return UText("SettingTableError"); }
};

class ClientOptionTable {
 public:
  // Checks the constant rows; SettingTableError when one is out of place.
  ClientOptionTable();

  // Drops every cached value when the settings changed (a file read anew, a write) since the
  // last drop.
  void RefreshIfStale();
  void InvalidateAll();

  std::uint32_t GetUInt(std::uint32_t id);
  bool GetBool(std::uint32_t id);
  bool SetBool(std::uint32_t id, bool value);
  std::string GetString(std::uint32_t id, bool* exists = nullptr);
  bool SetString(std::uint32_t id, UText text);
  FileLocation GetLocation(std::uint32_t id, bool* exists = nullptr);
  bool SetLocation(std::uint32_t id, const FileLocation& location);
  void Invalidate(UText name);
  bool Validate(UText name, UText value, bool& known);

 private:
  // Cached numbers are read without the lock: the value is stored before the flag. The lock
  // guards the rows only and is never held while the settings store is read or written, so a
  // thread inside a settings update may invalidate a row while another thread reads one.
  struct UIntRow {
    std::atomic<std::uint32_t> value{0};
    std::atomic<bool> cached{false};
  };
  struct BoolRow {
    std::atomic<bool> value{false};
    std::atomic<bool> cached{false};
  };
  // Text and path rows are guarded by the lock.
  template <typename Value>
  struct GuardedRow {
    Value value{};
    bool exists = false;
    bool cached = false;
  };
  using TextRow = GuardedRow<std::string>;
  using PathRow = GuardedRow<FileLocation>;

  // The cached value of the row, or the one `read` finds (caching it unless the row was
  // dropped meanwhile); the store is read without the lock.
  template <typename Value, typename Read>
  Value ReadThrough(GuardedRow<Value>& row, bool* exists, Read read);
  template <typename Value>
  void Store(GuardedRow<Value>& row, Value value);

  std::string ReadText(const TextOptionDefinition& definition, bool& exists);
  void DropAllLocked();
  std::uint64_t Generation();

  // Guards the rows and the generation.
  std::mutex mutex_;
  // Counts invalidations, so that a value read from the store while a row was dropped is
  // returned but not cached.
  std::uint64_t generation_ = 0;
  std::array<UIntRow, kUIntOptionCount> uints_;
  std::array<BoolRow, kBoolOptionCount> bools_;
  std::array<TextRow, kTextOptionCount> texts_;
  std::array<PathRow, kPathOptionCount> paths_;
  std::uint64_t seenSettingsGeneration_ = 0;
};

// The table, built on first use.
ClientOptionTable& EnsureClientOptionTables();

std::uint32_t GetUIntClientOption(std::uint32_t id);
bool GetBoolClientOption(std::uint32_t id);
// The result of the write.
bool SetBoolClientOption(std::uint32_t id, bool value);
std::string GetStringClientOption(std::uint32_t id);
std::string GetStringClientOptionIfSet(std::uint32_t id, bool& exists);
// False when the text is not among the row's allowed values; else the result of the write.
bool SetStringClientOption(std::uint32_t id, UText text);
FileLocation GetLocationClientOption(std::uint32_t id);
FileLocation GetLocationClientOptionIfSet(std::uint32_t id, bool& exists);
bool SetLocationClientOption(std::uint32_t id, const FileLocation& location);
void InvalidateClientOption(UText name);
bool ValidateClientOptionValue(UText name, UText value, bool& known);
// A stored text of a row with allowed values that its reader takes as the allowed value
// `readAs`: one line naming both, once for the value. Nothing for an allowed text, nor for an
// empty one read as the unset setting is.
void TellStringOptionNotTaken(std::uint32_t id, UText text, UText readAs);
// The same, `readAs` being the allowed value that `parse` reads as it reads the text (the
// default first), so that the line says what the reader really uses; nothing when none is.
template <typename Parse>
void TellStringOptionNotTaken(std::uint32_t id, UText text, Parse parse) {
  if (id >= kTextOptionCount) throw InvalidOptionId();
  const TextOptionDefinition& definition = kTextOptionDefinitions[id];
  const AllowedValues& allowed = definition.allowed;
  if (!allowed.values) return;
  const auto reading = parse(text);
  if (*definition.fallback && parse(UText(definition.fallback)) == reading)
    return TellStringOptionNotTaken(id, text, UText(definition.fallback));
  for (std::size_t i = 0; i < allowed.count; ++i)
    if (parse(UText(allowed.values[i])) == reading) return TellStringOptionNotTaken(id, text, UText(allowed.values[i]));
}
UText UIntClientOptionName(std::uint32_t id);
UText BoolClientOptionName(std::uint32_t id);
UText StringClientOptionName(std::uint32_t id);
