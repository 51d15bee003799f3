// The settings file chain: the agent's own INI configuration file first, then the read-only
// configuration files of the other components installed on the computer. Settings are
// addressed by a '\'-separated key path and a value name; only the agent's file is written,
// always as a whole through "<file>.tmp". Each file's time, inode, size and status change time
// are remembered so that a change is seen, whichever way its time went, a change of owner or
// mode included; only regular files are read, a link or a FIFO in a file's place is refused and
// said so.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

struct stat;

#include "platform/files/file_location.h"
#include "platform/files/stored_door.h"
#include "platform/text_range.h"
#include "platform/threads/reentrant_mutex.h"
#include "settings/ini_dictionary.h"

// The agent reads and writes; a query tool only reads, re-reads changed files before every
// read, never creates the agent's file and never changes any file's mode.
enum class SettingsFileRole { Agent, QueryTool };

// How one try of a save of the agent's file went: saved, failed (and trying again changes
// nothing), or met a change another writer made to the file meanwhile.
enum class SaveTry { Saved, Failed, MetAChange };

// The position of a walk over the section names of the chain: the global index of the last
// section handed out, counting the entries of the walked dictionaries one after the other.
struct IniDictionaryCursor {
  std::int32_t position = -1;
};

class SettingsFileChain {
 public:
  static constexpr int kRows = 9;

  // The chain with every fixed path placed below `root` ("" for the real root).
  explicit SettingsFileChain(std::string root);
  SettingsFileChain(const SettingsFileChain&) = delete;
  SettingsFileChain& operator=(const SettingsFileChain&) = delete;

  // The process's chain, under the root in use at its first use.
  static SettingsFileChain& Process();

  void SetRole(SettingsFileRole role) { role_ = role; }
  SettingsFileRole Role() const { return role_; }
  // Loads the agent's file like the others: no template copy, no mode change, and a missing
  // file is no error.
  void SetFirstFileFlag() { firstFileFlag_ = true; }

  // Row 1 to 9 of the configuration-file table.
  const FileLocation& RowPath(int row) const { return rows_[row - 1].path; }
  // The lines of the row's file, as last read, that held no setting; 0 for a file not read.
  std::int32_t IgnoredLines(int row);
  // The line that stops a start on the agent's own file, as last read, when it holds lines and not
  // one setting (UnreadableOwnFile): started on it, the agent would register as a new computer and
  // write over it. "" otherwise.
  std::string UnreadableOwnFileNotice();

  void EnsureLoaded();
  bool GetValue(UText keyPath, UText valueName, std::string& text, bool* fromAgentFile = nullptr);
  bool GetUInt64(UText keyPath, UText valueName, std::uint64_t& value);
  bool GetNumber(UText keyPath, UText valueName, std::int64_t& value);
  bool GetUInt32(UText keyPath, UText valueName, std::uint32_t& value);
  bool HasOwnValue(UText keyPath, UText valueName);
  bool GetOwnValue(UText keyPath, UText valueName, std::string& text);
  bool KeyExists(UText keyPath);
  bool NextKeyPath(IniDictionaryCursor& cursor, std::string& keyPath);

  // The result is that of saving the agent's file.
  bool SetValue(UText keyPath, UText valueName, UText text);
  bool SetUInt32(UText keyPath, UText valueName, std::uint32_t value);
  bool SetInt64Value(UText keyPath, UText valueName, std::int64_t value);
  bool DeleteValue(UText keyPath, UText valueName);
  bool DeleteKey(UText keyPath);
  // In memory only, between BeginUpdate and CommitUpdate.
  bool ClearValue(UText keyPath, UText valueName);
  void BeginUpdate();
  bool CommitUpdate();
  // Leaves the update without saving (a failure on the way).
  void AbandonUpdate();

  // Counts the changes of what reads can find: every write or in-memory change, every
  // (re)load and every reload that a changed file asked for. A value read at one count holds
  // while the count stays; other processes' writes reach the agent only through such a reload.
  std::uint64_t Generation() const { return generation_.load(); }

  // The agent's regular look at the file its last save took out of its own file and keeps
  // beside it, and its first look at a start, at one an earlier life left (see
  // LookAtReplacedFile and TakeUpLeftoverReplacedFile): a file put back is read again.
  void LookAtReplacedFile();
  void TakeUpLeftoverReplacedFile();

  // Watching.
  bool FileChanged(int row);
  bool AnyChanged();
  void ReloadIfChanged();
  std::int64_t LatestModificationTime() const;

  // Writes a dictionary to `path` through "<path>.tmp": new file, synchronised, renamed over.
  static bool SaveFile(const IniDictionary* dictionary, const FileLocation& path);

 private:
  struct Row {
    FileLocation path;
    IniDictionaryPtr dictionary;
    std::atomic<std::int64_t>* time = nullptr;
    // The file read last: a replacement within the same clock tick, or one that kept an older
    // time, is told by these; a chgrp, a chmod or a time set back, by the status change time
    // (nanoseconds), which no writer can set.
    std::atomic<std::uint64_t> inode{0};
    std::atomic<std::int64_t> size{-1};
    std::atomic<std::int64_t> changeTime{0};
    int sourceCode = 99;
  };

  // Where the row's file is read and written: the agent's own file through its row (the file a
  // link it follows ends at, along a safe way), any other file at its path, never through a link.
  StoredPlace Place(const Row& row) const;
  // False when the agent's file could not be found or made, and when a stop ended the first read
  // of a file (the row then holds nothing of it).
  bool LoadFile(Row& row, bool create);
  // Whether `status` is the file the row remembers: the same time, file, size and status change.
  bool Remembers(const Row& row, const struct stat& status) const;
  void Remember(Row& row, const struct stat& status);
  // What stands at the row's path is no regular file: it is not read, and reads go on finding
  // what they found; said once for each thing put there.
  void Refuse(Row& row, const struct stat& status, const char* kind);
  // Tells the log of settings a load left out, and of the agent's own settings a reload lost.
  void TellWhatTheLoadLost(const Row& row, const IniDictionary* before, int openError, bool ownOptionsKept = false);
  bool IsReadRow(int row) const;
  // At a load that finds the agent's own file changed while the agent runs: one it can no longer
  // open (its read right taken away) is kept as it is, and the agent goes on with the settings it
  // holds, its changes held in memory; said once. Open again and holding what it held when it
  // could no longer be read, the file takes what was held. True when that is the load's whole work.
  bool HeldThroughRefusedRead(Row& row, int descriptor, int openError, const struct stat& status);
  // The agent's own file read holding no setting, where it held some: taken only once it stays
  // so for a moment, read again whenever it changes meanwhile. Returns the descriptor of the last read
  // (`descriptor` or another); `status` is then its status.
  int ReadWhileEmptied(Row& row, const IniDictionary* before, int descriptor, struct stat& status);
  // The agent's own file gone (`standing` null), or a folder in its place, while the agent holds
  // its settings: they are written back whole in its place (the folder set aside by the rule
  // first, whose line says it), said once, so that the next start is the same computer. True when
  // that is the load's whole work.
  bool WriteBackHeldSettings(Row& row, const struct stat* standing);
  // A copy of the file the row's `descriptor` reads, beside it under a name of its own; that
  // name, or "" when no copy could be made.
  std::string KeepAside(const Row& row, int descriptor);
  // Before a change of the agent's file: what another writer put there since it was read is
  // read first, so that the save keeps it. Called holding the mutex.
  void ReloadOwnFileIfChanged();
  void RefreshForRead();
  // The first dictionary in lookup order that holds `entry`: its text and source code (99).
  int LookupWithSource(const std::string& entry, std::string& text);
  bool Store(UText keyPath, UText valueName, const char* text);
  // With `checked`, a file another writer changed since it was read is not replaced.
  bool SaveAgentFile(bool checked = false);
  // One try of a change of the agent's file, under the mutex: what another writer put there is
  // read first, `change` is made and the file saved; a save the file does not take gives
  // `undo` its chance to take the change back.
  SaveTry TryChange(const std::function<void(IniDictionary*)>& change, const std::function<void(IniDictionary*)>& undo);
  // TryChange again while another writer keeps changing the file, for a few seconds at most;
  // when the file kept changing all that time, `refused` is said with the reason.
  bool Change(const std::string& refused, const std::function<void(IniDictionary*)>& change,
              const std::function<void(IniDictionary*)>& undo = {});

  std::array<Row, kRows> rows_;
  std::array<std::atomic<std::int64_t>, kRows> times_{};
  SettingsFileRole role_ = SettingsFileRole::Agent;
  bool firstFileFlag_ = false;
  // The agent's own file, read again while the agent ran, holds lines and not one setting and
  // could not be copied aside: it is kept as it is, and saves are held in memory until it changes.
  bool ownFileKept_ = false;
  // The agent's own file could no longer be opened: what it holds stands meanwhile.
  // `heldFrom_` is the text of what it held then, unless the file was never the agent's to write.
  bool heldThroughRefusedRead_ = false;
  std::optional<std::string> heldFrom_;
  // The last save met something at its scratch name that could not go aside (told by the door).
  bool scratchStands_ = false;
  std::atomic<bool> loaded_{false};
  std::atomic<std::uint64_t> generation_{1};
  ReentrantMutex mutex_;
};

// The name beside the file a save writes the new text at ("<path>.tmp").
inline constexpr char kSaveScratch[] = ".tmp";

// Replaces the file at `path` by the dictionary's INI text through "<path>.tmp", made anew
// (never through a link), given the replaced file's mode (plus `addedMode`) and owner,
// synchronised and renamed over the file. False when any step fails; the file is then as it was.
// `unchanged`, when given, is asked about the status of the file being replaced (nullptr when
// none is there) just before the rename; false (another writer changed the file meanwhile)
// leaves the other writer's file and the result is false. Where the system swaps the two names
// in one step, the file the swap took out of place is looked at after it: changed since that
// last look (its bytes, time, owner or mode), or written into for a moment after being found
// empty (a writer that truncated before it wrote), it goes back in place and the result is false.
// Otherwise it is kept as "<path>.replaced" until the next such save, which puts it back in place
// (and answers false) when a writer that found it at its name just before the swap wrote into it
// since (told by its bytes: a touch or a chmod is no write), as long as the file at the name
// still holds what the save wrote; when that file was edited too, it stands, and the kept one is
// set aside as "<path>.replaced-<UTC time>" and said in one line. Otherwise it is removed. What
// the swap took out and put in place stands in "<path>.replaced.record" too, for a later life.
bool SaveDictionaryReplacing(const IniDictionary* dictionary, const FileLocation& path, unsigned addedMode,
                             const std::function<bool(const struct stat*)>& unchanged = {});
// The same in a place the door reached (the file a followed link ends at, in its own folder): the
// steps go through the place's folder, never through the path again. A place to be kept as it is
// (a link not followed where identity is kept) is not written: false, told once, errno EPERM.
bool SaveDictionaryReplacing(const IniDictionary* dictionary, const StoredPlace& place, unsigned addedMode,
                             const std::function<bool(const struct stat*)>& unchanged = {});

// At a stop: each file a save took out of place and keeps goes back in place when a writer
// wrote into it since, and is removed otherwise (set aside when the file was edited too), so
// that none is left beside the file.
void SettleReplacedFiles();
// Between saves: the file the last save in `place` took out and keeps goes back in place when a
// writer wrote into it since, as a save would put it back, and stays otherwise. True when it
// went back: the file is to be read again.
bool LookAtReplacedFile(const StoredPlace& place);
// At a start, before the file is read: a kept file an earlier life left beside the place's file
// goes back in place when it holds another text than that save took out, and the file there still
// holds what the save put there; it is removed when it holds what was taken out, and set aside when
// both were edited. True when it went back.
bool TakeUpLeftoverReplacedFile(const StoredPlace& place);

// How long a change of the agent's file is made anew while another writer keeps changing the
// file under its saves.
inline constexpr std::chrono::milliseconds kChangeRetryLimit{5000};

// Runs `attempt` again while it answers MetAChange, after a pause growing from 1 to 20 ms, until
// `limit` has passed: then the answer is MetAChange. `tries` counts the tries.
SaveTry RetryWhileChanging(std::chrono::milliseconds limit, const std::function<SaveTry()>& attempt,
                           int* tries = nullptr);

// The section name of a key path: every byte outside digits, letters, '_', ' ', '-', '[',
// '\' and ']' as '%' and two lower-case hexadecimal digits.
std::string EncodeSettingKeyPath(UText keyPath);
bool TextRangeEqualsIgnoringCase(UText a, UText b);

// The process's chain, in the system's own names.
namespace SettingsFile {
inline SettingsFileChain& Chain() { return SettingsFileChain::Process(); }
inline void EnsureLoaded() { Chain().EnsureLoaded(); }
inline bool GetValue(UText keyPath, UText valueName, std::string& text, bool* fromAgentFile = nullptr) {
  return Chain().GetValue(keyPath, valueName, text, fromAgentFile);
}
inline bool GetUInt64(UText k, UText v, std::uint64_t& out) { return Chain().GetUInt64(k, v, out); }
inline bool GetNumber(UText k, UText v, std::int64_t& out) { return Chain().GetNumber(k, v, out); }
inline bool GetUInt32(UText k, UText v, std::uint32_t& out) { return Chain().GetUInt32(k, v, out); }
inline bool HasOwnValue(UText k, UText v) { return Chain().HasOwnValue(k, v); }
inline bool GetOwnValue(UText k, UText v, std::string& text) { return Chain().GetOwnValue(k, v, text); }
inline bool KeyExists(UText k) { return Chain().KeyExists(k); }
inline bool NextKeyPath(IniDictionaryCursor& cursor, std::string& keyPath) { return Chain().NextKeyPath(cursor, keyPath); }
inline bool SetValue(UText k, UText v, UText text) { return Chain().SetValue(k, v, text); }
inline bool SetUInt32(UText k, UText v, std::uint32_t value) { return Chain().SetUInt32(k, v, value); }
inline bool SetInt64Value(UText k, UText v, std::int64_t value) { return Chain().SetInt64Value(k, v, value); }
inline bool DeleteValue(UText k, UText v) { return Chain().DeleteValue(k, v); }
inline bool DeleteKey(UText k) { return Chain().DeleteKey(k); }
inline bool ClearValue(UText k, UText v) { return Chain().ClearValue(k, v); }
inline bool SaveFile(const IniDictionary* dictionary, const FileLocation& path) {
  return SettingsFileChain::SaveFile(dictionary, path);
}
// The query tool calls this at start-up, before anything reads a setting.
inline void SetRole(SettingsFileRole role) { Chain().SetRole(role); }
}  // namespace SettingsFile

namespace SettingsFileWatch {
inline bool FileChanged(int row) { return SettingsFile::Chain().FileChanged(row); }
inline bool AnyChanged() { return SettingsFile::Chain().AnyChanged(); }
inline void ReloadIfChanged() { SettingsFile::Chain().ReloadIfChanged(); }
inline std::int64_t LatestModificationTime() { return SettingsFile::Chain().LatestModificationTime(); }
inline void SetFirstFileFlag() { SettingsFile::Chain().SetFirstFileFlag(); }
}  // namespace SettingsFileWatch

// One read as the caller sees it (a setting's value with its effective date, or the few
// settings of one start-up step): a query tool looks at the files for changes at the first
// read inside the outermost scope open on this thread, and not again until that scope ends.
class SettingsReadScope {
 public:
  SettingsReadScope();
  ~SettingsReadScope();
  SettingsReadScope(const SettingsReadScope&) = delete;
  SettingsReadScope& operator=(const SettingsReadScope&) = delete;

  // True when a scope is open on this thread and `chain` was looked at in it already; the
  // first call for a chain inside a scope marks it and answers false.
  static bool AlreadyChecked(const SettingsFileChain* chain);
};

// Holds the settings mutex from BeginUpdate to CommitUpdate, so that several in-memory
// changes reach the agent's file in one save.
class SettingsUpdate {
 public:
  explicit SettingsUpdate(SettingsFileChain& chain = SettingsFile::Chain()) : chain_(chain) { chain_.BeginUpdate(); }
  ~SettingsUpdate() {
    if (!done_) chain_.AbandonUpdate();
  }
  SettingsUpdate(const SettingsUpdate&) = delete;
  SettingsUpdate& operator=(const SettingsUpdate&) = delete;

  bool Commit() {
    done_ = true;
    return chain_.CommitUpdate();
  }

 private:
  SettingsFileChain& chain_;
  bool done_ = false;
};
