// Reading and writing settings in the chain: entry names from key paths, the lookup order
// with the pairing of "value" and "effective date", typed reads, writes into the agent's
// file, the update bracket and the walk over the key paths.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "data/numerals/numerals.h"
#include "platform/files/stored_door.h"
#include "settings/settings_file.h"
#include "settings/settings_notices.h"

namespace {

bool InSettingNameSet(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ' ' ||
         c == '-' || c == '[' || c == '\\' || c == ']';
}

std::string EntryName(UText keyPath, UText valueName) {
  std::string entry = EncodeSettingKeyPath(keyPath);
  entry += ':';
  entry.append(valueName.begin, valueName.end);
  return entry;
}

std::string DecodeSectionName(const char* name) {
  std::string decoded;
  for (const char* p = name; *p; ++p) {
    if (p[0] == '%' && p[1] && p[2] && CheckedHexDigitValue(p[1]) >= 0 && CheckedHexDigitValue(p[2]) >= 0) {
      decoded += static_cast<char>(CheckedHexDigitValue(p[1]) * 16 + CheckedHexDigitValue(p[2]));
      p += 2;
    } else {
      decoded += *p;
    }
  }
  return decoded;
}

// Rows in lookup order (1, 2, 3, 4, 5, 6, 9) and in walk order (1, 2 or 4, 5, 3).
constexpr int kLookupRows[] = {0, 1, 2, 3, 4, 5, 8};

}  // namespace

std::string EncodeSettingKeyPath(UText keyPath) {
  std::string encoded;
  encoded.reserve(keyPath.Length() + 16);
  const char* run = keyPath.begin;
  for (const char* p = keyPath.begin; p < keyPath.end; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (InSettingNameSet(c)) continue;
    encoded.append(run, p);
    const char escape[3] = {'%', HexDigitCharacter(c >> 4), HexDigitCharacter(c & 15)};
    encoded.append(escape, 3);
    run = p + 1;
  }
  encoded.append(run, keyPath.end);
  return encoded;
}

bool TextRangeEqualsIgnoringCase(UText a, UText b) { return UTextEqualsIgnoringCase(a, b); }

int SettingsFileChain::LookupWithSource(const std::string& entry, std::string& text) {
  for (int row : kLookupRows) {
    const IniDictionary* dictionary = rows_[row].dictionary.get();
    if (!dictionary) continue;
    if (const char* value = IniDictionary::GetString(dictionary, entry.c_str())) {
      text = value;
      return rows_[row].sourceCode;
    }
  }
  return 99;
}

bool SettingsFileChain::GetValue(UText keyPath, UText valueName, std::string& text, bool* fromAgentFile) {
  RefreshForRead();
  ReentrantMutexGuard guard(mutex_);
  text.clear();
  if (fromAgentFile) *fromAgentFile = false;
  // With no file read there is nothing to look up (the usual case of a tool run on its own).
  if (std::none_of(std::begin(kLookupRows), std::end(kLookupRows), [&](int row) { return rows_[row].dictionary != nullptr; }))
    return false;
  const bool isValue = TextRangeEqualsIgnoringCase(valueName, UText("value"));
  const bool isDate = TextRangeEqualsIgnoringCase(valueName, UText("effective date"));
  if (isValue || isDate) {
    std::string valueText, dateText;
    const int d = LookupWithSource(EntryName(keyPath, UText("value")), valueText);
    const int e = LookupWithSource(EntryName(keyPath, UText("effective date")), dateText);
    // Both come from one file: the one supplied by the file with the higher code is absent.
    const int code = isValue ? d : e;
    if (isValue ? e < d : e > d) return false;
    text = isValue ? valueText : dateText;
    if (fromAgentFile) *fromAgentFile = code == 0;
    return code != 99;
  }
  const std::string entry = EntryName(keyPath, valueName);
  for (int row : kLookupRows) {
    const IniDictionary* dictionary = rows_[row].dictionary.get();
    if (!dictionary) continue;
    if (const char* value = IniDictionary::GetString(dictionary, entry.c_str())) {
      text = value;
      if (fromAgentFile) *fromAgentFile = row == 0;
      return true;
    }
  }
  return false;
}

bool SettingsFileChain::GetUInt64(UText keyPath, UText valueName, std::uint64_t& value) {
  std::string text;
  return GetValue(keyPath, valueName, text) && ParseDecimal64(UText(text), value) == NumeralResult::Success;
}

bool SettingsFileChain::GetNumber(UText keyPath, UText valueName, std::int64_t& value) {
  std::string text;
  return GetValue(keyPath, valueName, text) && ParseSignedDecimal(UText(text), value) == NumeralResult::Success;
}

bool SettingsFileChain::GetUInt32(UText keyPath, UText valueName, std::uint32_t& value) {
  std::string text;
  return GetValue(keyPath, valueName, text) && ParseDecimal32Strict(UText(text), value) == NumeralResult::Success;
}

bool SettingsFileChain::HasOwnValue(UText keyPath, UText valueName) {
  std::string text;
  return GetOwnValue(keyPath, valueName, text);
}

bool SettingsFileChain::GetOwnValue(UText keyPath, UText valueName, std::string& text) {
  text.clear();
  try {
    ReentrantMutexGuard guard(mutex_);
    const char* value = IniDictionary::GetString(rows_[0].dictionary.get(), EntryName(keyPath, valueName).c_str());
    if (!value) return false;
    text = value;
    return true;
  } catch (...) {
    return false;
  }
}

bool SettingsFileChain::KeyExists(UText keyPath) {
  RefreshForRead();
  ReentrantMutexGuard guard(mutex_);
  const std::string section = EncodeSettingKeyPath(keyPath);
  for (int row : kLookupRows)
    if (IniDictionary::Contains(rows_[row].dictionary.get(), section.c_str())) return true;
  return false;
}

bool SettingsFileChain::NextKeyPath(IniDictionaryCursor& cursor, std::string& keyPath) {
  RefreshForRead();
  ReentrantMutexGuard guard(mutex_);
  const IniDictionary* walked[] = {rows_[0].dictionary.get(),
                                   rows_[1].dictionary ? rows_[1].dictionary.get() : rows_[3].dictionary.get(),
                                   rows_[4].dictionary.get(), rows_[2].dictionary.get()};
  std::int32_t base = 0;
  for (const IniDictionary* dictionary : walked) {
    if (!dictionary) continue;
    const int index = IniDictionary::NextSectionIndex(dictionary, cursor.position - base);
    if (index < 0) {
      base += dictionary->count;
      // The next dictionary is walked from before its first entry.
      if (base > cursor.position) cursor.position = base - 1;
      continue;
    }
    const char* name = nullptr;
    IniDictionary::EntryNameAt(dictionary, index, &name);
    keyPath = DecodeSectionName(name);
    cursor.position = base + index;
    return true;
  }
  return false;
}

bool SettingsFileChain::SaveAgentFile(bool checked) {
  // The operator's file of no readable setting is never written over: the change stays held.
  if (ownFileKept_) return true;
  const StoredPlace place = Place(rows_[0]);
  // A folder at the save's scratch name would fail every save: it goes aside by the rule with its
  // line. What cannot go is told once, until a save there works again.
  scratchStands_ = !StoredDoor::ClearBeside(StoredRow::SettingsScratch, place, kSaveScratch);
  if (scratchStands_) return false;
  // A private file a link placed is written where it is and keeps its mode: nothing is widened.
  const unsigned addedMode = place.How() == StoredPlace::Reached::ThroughLink ? 0 : 0444;
  return checked ? SaveDictionaryReplacing(rows_[0].dictionary.get(), place, addedMode,
                                         [this](const struct stat* status) {
                                           return status ? Remembers(rows_[0], *status) : rows_[0].time->load() == 0;
                                         })
                 : SaveDictionaryReplacing(rows_[0].dictionary.get(), place, addedMode);
}

SaveTry RetryWhileChanging(std::chrono::milliseconds limit, const std::function<SaveTry()>& attempt, int* tries) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::chrono::milliseconds pause{1};
  for (int count = 1;; ++count) {
    const SaveTry result = attempt();
    if (tries) *tries = count;
    if (result != SaveTry::MetAChange || std::chrono::steady_clock::now() + pause >= deadline) return result;
    // A writer that keeps changing the file is given a moment to finish.
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

SaveTry SettingsFileChain::TryChange(const std::function<void(IniDictionary*)>& change,
                                     const std::function<void(IniDictionary*)>& undo) {
  ReentrantMutexGuard guard(mutex_);
  ReloadOwnFileIfChanged();
  IniDictionary* dictionary = rows_[0].dictionary.get();
  if (!dictionary) return SaveTry::Failed;
  change(dictionary);
  ++generation_;
  if (SaveAgentFile(true)) {
    StoredDoor::Written(rows_[0].path);
    return SaveTry::Saved;
  }
  // A file pinned or on a read-only mount, or a scratch name held by what cannot go aside, holds
  // the change in memory, told once: the next save it takes writes it with the rest. A refused
  // write and a full disk have their own notices, and their callers hold what they must.
  const int error = errno;
  if ((scratchStands_ || error == EPERM || error == EROFS) && !FileChanged(1)) {
    if (!scratchStands_) StoredDoor::TellUnwritable(StoredRow::SettingsFile, rows_[0].path, error);
    return SaveTry::Saved;
  }
  if (undo) {
    undo(dictionary);
    ++generation_;
  }
  return FileChanged(1) ? SaveTry::MetAChange : SaveTry::Failed;
}

bool SettingsFileChain::Change(const std::string& refused, const std::function<void(IniDictionary*)>& change,
                               const std::function<void(IniDictionary*)>& undo) {
  // Each try takes the mutex anew, so that other threads read between them.
  int tries = 0;
  const SaveTry result = RetryWhileChanging(kChangeRetryLimit, [&] { return TryChange(change, undo); }, &tries);
  if (result == SaveTry::MetAChange)
    SettingsNotices::Say(refused + ": another writer kept changing the settings file " + rows_[0].path.DisplayText() +
                         " through " + std::to_string(tries) + " tries in " +
                         std::to_string(kChangeRetryLimit.count() / 1000) + " seconds.");
  return result == SaveTry::Saved;
}

bool SettingsFileChain::Store(UText keyPath, UText valueName, const char* text) {
  if (role_ == SettingsFileRole::QueryTool) return false;
  EnsureLoaded();
  const std::string section = EncodeSettingKeyPath(keyPath);
  const std::string entry = section + ":" + valueName.ToStdString();
  const std::string named = "The setting " + keyPath.ToStdString() + " \"" + valueName.ToStdString() + "\" is not stored";
  // A value the file could not hold whole is refused before anything changes; the rest of the
  // file goes on taking writes.
  if (text && !IniDictionary::EntryFits(entry, text)) {
    SettingsNotices::Say(named + ": its line would be longer than the " + std::to_string(kIniLineLimit) +
                         " bytes a line of the settings file " + rows_[0].path.DisplayText() + " may have.");
    return false;
  }
  // A change the file did not take is taken back, so that reads go on telling what the file
  // holds rather than a value that a restart would lose.
  std::optional<std::string> previous;
  return Change(
      named,
      [&](IniDictionary* dictionary) {
        if (!IniDictionary::Contains(dictionary, section.c_str())) IniDictionary::Set(dictionary, section.c_str(), nullptr);
        const char* held = IniDictionary::GetString(dictionary, entry.c_str());
        previous = held ? std::optional<std::string>(held) : std::nullopt;
        IniDictionary::Set(dictionary, entry.c_str(), text);
      },
      [&](IniDictionary* dictionary) {
        IniDictionary::Set(dictionary, entry.c_str(), previous ? previous->c_str() : nullptr);
      });
}

bool SettingsFileChain::SetValue(UText keyPath, UText valueName, UText text) {
  const std::string value = text.ToStdString();
  return Store(keyPath, valueName, value.c_str());
}

bool SettingsFileChain::SetUInt32(UText keyPath, UText valueName, std::uint32_t value) {
  return SetValue(keyPath, valueName, FormatDecimal32(value, 1).Text());
}

bool SettingsFileChain::SetInt64Value(UText keyPath, UText valueName, std::int64_t value) {
  return SetValue(keyPath, valueName, FormatSignedDecimal(value, 1).Text());
}

bool SettingsFileChain::DeleteValue(UText keyPath, UText valueName) { return Store(keyPath, valueName, nullptr); }

bool SettingsFileChain::ClearValue(UText keyPath, UText valueName) {
  if (role_ == SettingsFileRole::QueryTool) return false;
  ReentrantMutexGuard guard(mutex_);
  IniDictionary* dictionary = rows_[0].dictionary.get();
  if (!dictionary) return false;
  const std::string section = EncodeSettingKeyPath(keyPath);
  const std::string entry = section + ":" + valueName.ToStdString();
  if (!IniDictionary::Contains(dictionary, section.c_str())) IniDictionary::Set(dictionary, section.c_str(), nullptr);
  IniDictionary::Set(dictionary, entry.c_str(), nullptr);
  ++generation_;
  return true;
}

bool SettingsFileChain::DeleteKey(UText keyPath) {
  if (role_ == SettingsFileRole::QueryTool) return false;
  EnsureLoaded();
  const std::string section = EncodeSettingKeyPath(keyPath);
  const bool saved = Change("The settings of " + keyPath.ToStdString() + " are not deleted",
                            [&](IniDictionary* dictionary) { IniDictionary::ClearSection(dictionary, section.c_str()); });
  if (saved) ReloadIfChanged();
  return saved;
}

void SettingsFileChain::BeginUpdate() {
  mutex_.Lock();
  if (role_ != SettingsFileRole::Agent) return;
  EnsureLoaded();
  ReloadOwnFileIfChanged();
}

bool SettingsFileChain::CommitUpdate() {
  const bool saved = role_ == SettingsFileRole::Agent && rows_[0].dictionary && SaveAgentFile();
  ReentrantMutex::Unlock(&mutex_);
  return saved;
}

void SettingsFileChain::AbandonUpdate() { ReentrantMutex::Unlock(&mutex_); }
