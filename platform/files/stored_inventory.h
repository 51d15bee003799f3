// What the agent keeps under its storage, data and settings folders, listed once: each stored
// thing's path, its kind, and what the agent does when what stands there cannot be used. One
// rule serves every row: what is of the wrong kind, or refused to the agent for lack of
// permission, is moved to the first free ".bak" name with one line naming both paths, and made
// anew; only a row that must be usable stops the agent.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/files/file_location.h"
#include "platform/text_range.h"

// LockFile: a regular file at the path itself, never reached through a link: a lock held on
// anything else (a FIFO, a device, a link's target) would not be the lock others look for.
enum class StoredKind { Folder, RegularFile, Database, ContentFile, LockFile };

// What the agent does when the row's thing cannot be used even after the rule.
enum class StoredFailure {
  GoesOn,  // the writer does without it (or tries again later)
  Stops,   // the agent cannot go on: it stops with the row's reason
};

// When the row is checked: before the settings and the log, with the log's first lines, or by
// its writer alone (a row inside each site folder, whose sites are known only later).
enum class StoredPhase { BeforeSettings, AtStart, ByWriter };

enum class StoredRow {
  LockWrite,
  LockRead,
  SettingsFile,
  DataFolder,
  GlobalFolder,
  LogsFolder,
  RelayChainFolder,
  UploadFolder,
  UICacheFolder,
  SiteDatabase,
  ReportSequenceData,
  ReportSequenceNext,
  CacheFolder,
  CacheDownloadsFolder,
  CacheUtilitiesFolder,
  PeerCacheFolder,
  DownloadArea,
  SiteFolder,
  SiteLocalFolder,
  SiteGetFolder,
  SiteMastheadFile,
  SiteContentFile,
};

struct StoredEntry {
  StoredRow row;
  // Below the storage folder; "<site>" stands for a site folder's name, "<file>" for a content
  // file's.
  const char* path;
  StoredKind kind;
  StoredPhase phase;
  StoredFailure failure;
  int stopReason;  // for StoredFailure::Stops
  bool lasting = true;  // false: made while in use and gone between uses (a gather's scratch folder)
};

namespace StoredInventory {

std::span<const StoredEntry> Entries();
const StoredEntry& Entry(StoredRow row);
// The row's location in the storage folder; `site` and `file` fill the placeholders.
FileLocation LocationOf(const StoredEntry& entry, const std::string& site = "Site", const std::string& file = "File");

// The one rule at `location`: what stands there and cannot be used as `kind` (a file or a
// dangling link for a folder; a folder or a dangling link for a file; anything but a regular
// file, a link included, for a lock file; a folder this process may not read, write and search,
// a regular file it may not read and write) is moved to the
// first free ".bak" name, and a folder is made anew (`folderMode`) unless `makeFolder` is false
// (a file is made by its writer). Gives where it went, empty when nothing was in the way;
// raises the file error when it cannot be moved or made.
FileLocation SetAsideUnusable(const FileLocation& location, StoredKind kind, unsigned folderMode = 0777,
                              bool makeFolder = true);
// Whether a name is one the rule gives: ending in ".bak" or ".bak" and a number.
bool IsSetAsideName(const std::string& name);
// The line for it: "<path> was no folder: moved aside to <aside> and the folder made." or
// "<path> was no regular file: moved aside to <aside>, and the file is made anew."; when what
// went aside is of the right kind (so it was refused), "<path> could not be read, written or
// searched: ..." for a folder and "<path> could not be read or written: ..." for a file.
std::string SetAsideText(const FileLocation& location, StoredKind kind, const FileLocation& aside);

// The rule for the row at `location` (its usual place when omitted), with its line said; a row
// checked by its writer alone only sets aside, its writer makes the folder. False
// when what stands there could not be moved or made; then the line says so, with the path.
// `aside`, when given, is where it went (empty when nothing was in the way).
bool Prepare(StoredRow row, const FileLocation& location, unsigned folderMode = 0777, FileLocation* aside = nullptr);
bool Prepare(StoredRow row);
// Every row of the phase in table order; false at the first row that stops the agent (its line
// said, and on standard error while no log writer is installed).
bool PrepareAll(StoredPhase phase);
// The first row of `phase` that failed in the last PrepareAll, for its stop reason.
const StoredEntry* LastFailure();

// Where the lines go: held until a writer is installed, then handed to it as they come.
using LineWriter = void (*)(UText line);
void InstallLineWriter(LineWriter writer);
void Say(const std::string& line);
// A line the agent stops on: to the writer, or to standard error while there is none.
void SayStop(const std::string& line);

}  // namespace StoredInventory
