// The client log's day files, their headings, rotation and pruning.
#include "agent/core/client_log.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "agent/core/log_banner.h"
#include "agent/core/log_secrets.h"
#include "platform/files/file_error.h"
#include "platform/files/file_status.h"
#include "platform/files/file_streams.h"
#include "platform/files/site_file_kind.h"
#include "platform/files/storage_locations.h"
#include "platform/files/stored_door.h"
#include "platform/local_text.h"
#include "platform/threads/main_thread.h"
#include "relevance/datetime/short_texts.h"
#include "settings/client_option_table.h"
#include "settings/debug_messages.h"
#include "sites/site.h"
#include "text/format/format_message.h"
#include "text/strings/log_text.h"

namespace {

namespace Option {
constexpr std::uint32_t RetentionDays = 62;  // _TVKClient_Log_Days
constexpr std::uint32_t SizeLimit = 63;      // _TVKClient_Log_MaxSize
constexpr std::uint32_t DetailedTimestamps = 35;  // _TVKClient_Log_TimestampsDetail (boolean)
constexpr std::uint32_t LastShutdownReason = 34;  // _TVKClient_LastShutdown_Reason (text)
}  // namespace Option

constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

Date Today() { return NowWithLocalZone().date; }

FileLocation DayFile(const Date& date) {
  return DatedLogFileLocation(static_cast<std::uint32_t>(date.year), date.month, date.day);
}

FileLocation DayBackup(const Date& date) {
  return DatedBkgLogFileLocation(static_cast<std::uint32_t>(date.year), date.month, date.day);
}

bool ExistsUnfollowed(const FileLocation& location) {
  FileStatus status;
  return FileStatus::LStat(status, location) == 0 && status.kind != FileStatus::Absent;
}

// The day number of a log file's name, or 0 for a name that is not a plausible date.
std::uint32_t DayNumberOfName(const FileLocation& location) {
  std::uint32_t year = 0, month = 0, day = 0;
  if (!ParseDatedLogFileName(location, year, month, day)) return 0;
  if (year < 1971 || year > 9998 || month < 1 || month > 12 || day < 1 || day > 31) return 0;
  Date date;
  date.year = static_cast<std::int32_t>(year);
  date.month = month;
  date.day = static_cast<std::uint8_t>(day);
  return date.DayNumber();
}

// A day's file that takes no write (immutable, a full disk): the log cannot carry its own line,
// so it is said once on standard error, where whoever runs the agent sees it, until the file
// takes a write again. The agent goes on without it.
void TellDayLogUnwritable(const FileLocation& location, int error) {
  static constexpr char kInstead[] = "the log's lines are lost until it can be written again";
  if (!StoredDoor::TellUnwritable(location, error, kInstead)) return;
  const std::string line =
      "TVKClient: " + location.NativePath() + " cannot be written (" + std::strerror(error) + "): " + kInstead + ".\n";
  WriteAllRetryingEintr(STDERR_FILENO, line.data(), line.size());
}

struct DatedFile {
  std::uint32_t dayNumber;
  FileLocation location;
  // Its last write by the file system's clock, in nanoseconds.
  std::int64_t modified = 0;
};

// The files of `kind` in the folder whose names are plausible dates. A name that is no text is
// left out without a line (kept in byte form): this runs inside the log's own write.
std::vector<DatedFile> DatedFiles(const FileLocation& folder, std::int32_t kind) {
  std::vector<DatedFile> files;
  const StoredEntry* folderRow = StoredInventory::RowOf(folder);
  if (!folderRow) return files;
  StoredDoor::Walk(
      folderRow->row, folder,
      [&](const FileEntry& entry, const std::string&) {
        if (!entry.status.ShowsRegularFile() || SiteFileKind::OfFileName(entry.location.Name()) != kind) return;
        const std::uint32_t dayNumber = DayNumberOfName(entry.location);
        const struct timespec& time = entry.status.target.st_mtim;
        if (dayNumber != 0)
          files.push_back({dayNumber, entry.location, static_cast<std::int64_t>(time.tv_sec) * 1000000000LL + time.tv_nsec});
      },
      true);
  return files;
}

// The days a prune never takes (a file's day is never 0, so 0 keeps none).
struct KeptDays {
  std::uint32_t newest = 0;
  std::uint32_t before = 0;
  bool Keep(std::uint32_t day) const { return day == newest || day == before; }
};

// The newest day among the files, the day written in now or last, whatever the clock says now.
// When that is today's, also the day written in before it while the file times (the disk's,
// not the agent's clock) put its last write within `days` of today's: a clock set a year ahead
// makes today's file before a prune, and that day is still the one in use by the real clock.
KeptDays DaysInUse(const std::vector<DatedFile>& files, std::uint32_t today, std::uint32_t days) {
  KeptDays kept;
  const DatedFile* latest = nullptr;
  for (const DatedFile& file : files)
    if (file.dayNumber > kept.newest) kept.newest = file.dayNumber, latest = &file;
  if (kept.newest != today) return kept;
  const DatedFile* previous = nullptr;
  for (const DatedFile& file : files)
    if (file.dayNumber < kept.newest && (!previous || file.dayNumber > previous->dayNumber)) previous = &file;
  constexpr std::int64_t kDay = 86400LL * 1000000000LL;
  if (previous && latest->modified - previous->modified < static_cast<std::int64_t>(days) * kDay)
    kept.before = previous->dayNumber;
  return kept;
}

// Deletes the files older than `days` before `today`, never those of a day `kept` keeps.
void PruneDated(const std::vector<DatedFile>& files, std::uint32_t days, std::uint32_t today, const KeptDays& kept) {
  const std::uint32_t cutOff = today > days ? today - days : 0;
  for (const DatedFile& file : files) {
    if (file.dayNumber >= cutOff || kept.Keep(file.dayNumber)) continue;
    const StoredEntry* own = StoredInventory::RowOf(file.location);
    if (!own) continue;
    // A file that cannot be deleted (immutable, a mount point) is left for the next prune, and
    // the files after it are still pruned.
    try {
      StoredDoor::Delete(own->row, file.location);
    } catch (const FileIOError&) {
    }
  }
}

}  // namespace

Log::Log() : currentDate_(Today()) {}

Log::~Log() {
  try {
    Close();
  } catch (...) {
  }
}

Log& Log::Instance() {
  static Log log;
  return log;
}

void Log::ReadSettings() {
  retentionDays_ = GetUIntClientOption(Option::RetentionDays);
  sizeLimit_ = GetUIntClientOption(Option::SizeLimit);
}

void Log::OpenForToday(const Date& today) {
  if (reload_) {
    // Cleared first: a prune that fails is tried again the next day, not on every line.
    reload_ = false;
    ReadSettings();
    PruneQuietly();
  }
  if (file_.IsOpen()) {
    if (currentDate_.Equals(today)) {
      const std::uint64_t size = file_.Size();
      if (size < kFourGiB && size < sizeLimit_) return;
      file_.Close();
      // The day keeps its first backup: a second overflow starts the day's file afresh. A refusal
      // is not retried and nothing passing is retried past a second: a file that cannot go is
      // written on.
      const FileLocation log = DayFile(currentDate_);
      const FileLocation backup = DayBackup(currentDate_);
      try {
        if (ExistsUnfollowed(backup))
          StoredDoor::Delete(StoredRow::DayLog, log);
        else
          StoredDoor::Move(StoredRow::DayLog, log, StoredRow::DayLog, backup);
      } catch (const FileIOError&) {
      }
    } else {
      file_.Close();
      ReadSettings();
      PruneQuietly();
    }
  }
  currentDate_ = today;
  location_ = DayFile(today);
  lastHeading_.clear();
}

std::string Log::OpenDayFile() {
  // Told after the line that found them: a line of its own here would come back into the log.
  std::string told;
  const FileLocation folder = location_.Parent();
  try {
    // Made only in a global folder that stands: one moved away with the data folder is not made
    // again line by line, each make waiting out its retries.
    if (ShowsFolder(folder.Parent())) {
      const StoredEntry& logs = StoredInventory::Entry(StoredRow::LogsFolder);
      const FileLocation aside = StoredInventory::SetAsideUnusable(folder, StoredKind::Folder, 0777, true, logs.links);
      if (!aside.IsEmpty()) told = StoredInventory::SetAsideText(folder, StoredKind::Folder, aside, logs.links);
    }
    // A folder at the day's name is told as the day's own; anything else of the wrong kind (a
    // FIFO, a link, which the day's row never follows) by the stored things' rule.
    const bool folderThere = ShowsFolder(location_);
    const StoredLinks links = StoredInventory::Entry(StoredRow::DayLog).links;
    const FileLocation day = StoredInventory::SetAsideUnusable(location_, StoredKind::Log, 0777, false, links);
    if (!day.IsEmpty()) {
      if (!told.empty()) told += "\n";
      told += folderThere ? "The day's log " + location_.DisplayText() + " was a folder: it is moved to " +
                                day.DisplayText() + " and the log is made anew."
                          : StoredInventory::SetAsideText(location_, StoredKind::Log, day, links);
    }
  } catch (const FileIOError&) {
    // What cannot go aside is opened below, or the line is lost.
  }
  if (!StoredDoor::OpenForWriting(StoredRow::DayLog, location_, file_))
    TellDayLogUnwritable(location_, errno);
  else
    StoredDoor::Written(location_);
  return told;
}

void Log::Write(UText heading, UText detail, UText text) {
  AssertMainThread();
  const DateTime now = NowWithLocalZone();
  OpenForToday(now.date);

  // A day's file moved, removed or replaced meanwhile (its folder with it) is left: the lines go
  // to the file at the day's name, not to one nobody finds.
  if (file_.IsOpen() && !StoredDoor::StillInPlace(file_)) file_.Close();
  std::string setAside;
  if (!file_.IsOpen()) {
    setAside = OpenDayFile();
    if (!file_.IsOpen()) return;
  }
  FileWriter writer(file_);
  try {
    if (writer.Position() == 0) {
      writer.Write(UText(kByteOrderMark, 3));
      banner_ = false;
      WriteLogBanner(writer, currentDate_, false);
    } else if (banner_) {
      banner_ = false;
      WriteLogBanner(writer, currentDate_, true);
    }
  } catch (const FileIOError& failure) {
    file_.Close();
    return TellDayLogUnwritable(location_, failure.Code());
  }

  const bool detailed = GetBoolClientOption(Option::DetailedTimestamps);
  std::string line = ClientLogTimestampText(now, detailed);
  line += " - ";
  line.append(heading.begin, heading.Length());
  if (!detail.IsEmpty()) {
    line += " (";
    line.append(detail.begin, detail.Length());
    line += detailed ? ") - " : ")";
  }

  // The entry goes out in one write.
  std::string entry;
  if (detailed) {
    entry = std::move(line);
  } else {
    if (line != lastHeading_) {
      entry = line + "\n";
      lastHeading_ = std::move(line);
    }
    entry += "   ";
  }
  // Masked before it is cut, so that no part of a secret stands at the cut; a line of a stored
  // name or value of any length is cut at the log's bound.
  const std::string masked = LogSecrets::Any() ? LogSecrets::Masked(text) : std::string();
  const UText shown = LogSecrets::Any() ? UText(masked) : text;
  if (IsOverlongLogLine(shown))
    entry += CutLogLine(shown);
  else
    entry.append(shown.begin, shown.Length());
  entry += '\n';
  try {
    writer.Write(UText(entry));
  } catch (const FileIOError& failure) {
    // A file that stopped taking writes while open (made immutable, the disk full).
    file_.Close();
    return TellDayLogUnwritable(location_, failure.Code());
  }
  for (std::size_t start = 0; start < setAside.size();) {
    const std::size_t end = std::min(setAside.find('\n', start), setAside.size());
    Write(UText(), UText(), UText(setAside.substr(start, end - start)));
    start = end + 1;
  }
}

std::string ClientLogTimestampText(const DateTime& now, bool detailed) {
  if (detailed) return FormatIntoShortText(now).Text().ToStdString();
  std::string text = "At ";
  text += FormatTimeOfDayIntoShortText(now.time).Text().ToStdString();
  text += ' ';
  text += FormatZoneOffset(now.zone).Text().ToStdString();
  return text;
}

void Log::WriteMessage(UText text) { LogMessage(text); }

void Log::WriteShutdown(UText reason) {
  const auto line = FormatText("Client shutdown ({r})", reason);
  LogMessage(line.AsUText());
  SetStringClientOption(Option::LastShutdownReason, reason);
}

void Log::Close() {
  if (file_.IsOpen()) {
    try {
      file_.Close();
    } catch (...) {
    }
  }
}

void Log::IncrementRetentionDays() {
  if (retentionDays_ <= 365) ++retentionDays_;
}

void Log::DecrementRetentionDays() {
  if (retentionDays_ > 0) --retentionDays_;
}

void Log::SetRetentionDays(std::uint32_t days) {
  retentionDays_ = days;
  PruneOldFiles();
}

void Log::PruneOldFiles() {
  // The days of the logs in use stay, and their backups with them.
  const FileLocation& folder = StorageLocations::LogsFolder();
  const std::uint32_t today = Today().DayNumber();
  const std::vector<DatedFile> logs = DatedFiles(folder, SiteFileKind::Log);
  const KeptDays inUse = DaysInUse(logs, today, retentionDays_);
  PruneDated(logs, retentionDays_, today, inUse);
  PruneDated(DatedFiles(folder, SiteFileKind::Bkg), retentionDays_, today, inUse);
}

void Log::PruneQuietly() {
  try {
    PruneOldFiles();
  } catch (...) {
    // Old files are only housekeeping: the line being written goes on.
  }
}

void PruneDatedFiles(const FileLocation& folder, std::int32_t kind, std::uint32_t days, std::uint32_t today,
                     bool keepNewest) {
  const std::vector<DatedFile> files = DatedFiles(folder, kind);
  PruneDated(files, days, today, keepNewest ? DaysInUse(files, today, days) : KeptDays{});
}

void PruneDatedFiles(const FileLocation& folder, std::int32_t kind, std::uint32_t days) {
  PruneDatedFiles(folder, kind, days, Today().DayNumber());
}

void LogMessage(UText text) {
  try {
    Log::Instance().Write(UText(), UText(), text);
    EmitDebugMessage(text);
  } catch (...) {
    // The line is lost; logging never fails its caller.
  }
}

void LogCString(const char* text) {
  try {
    const std::string converted = text ? LocalText::Local8BitToUTF8(UText(text)) : std::string();
    LogMessage(UText(converted));
  } catch (...) {
  }
}

void LogSiteStatus(Site& site, UText text) {
  try {
    Log::Instance().Write(UText(site.Name()), UText(site.DecodedURL()), text);
    EmitDebugMessage(text);
  } catch (...) {
  }
}
