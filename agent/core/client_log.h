// The client log: one file a day in the logs folder ("YYYYMMDD.log", moved to ".bkg" once it
// outgrows its limit), always written, holding what the agent did in lines grouped under
// timestamped headings; every line also goes to the event message log as a "DebugMessage".
// A new file starts with the UTF-8 byte-order mark and the banner; so does the first entry
// of each process. Files older than the retention days are pruned. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files/file_location.h"
#include "platform/files/file_paths.h"
#include "platform/text_range.h"
#include "relevance/datetime/date_time.h"

class Site;

// What the evaluation context and the action code reach the client log through.
class BaseLog {
 public:
  virtual void WriteMessage(UText text) = 0;
  // "Client shutdown ({r})", and the reason kept as "_TVKClient_LastShutdown_Reason".
  virtual void WriteShutdown(UText reason) = 0;
  // 90 days.
  virtual void ResetRetentionDays() = 0;
  virtual void Close() = 0;
  virtual std::uint32_t GetRetentionDays() = 0;
  // Up to 366 days / down to 0.
  virtual void IncrementRetentionDays() = 0;
  virtual void DecrementRetentionDays() = 0;
  // Stores the days and prunes at once.
  virtual void SetRetentionDays(std::uint32_t days) = 0;

  // The action status lines (action_status_lines.h): `actionIndex` -1 names no action,
  // `omitText` leaves the command text out.
  virtual void LogCommandStatus(UText prefix, UText commandText, std::int32_t actionIndex, std::int32_t commandId,
                                bool omitText) = 0;
  virtual void LogCommandStarted(UText commandText, std::int32_t actionIndex, std::int32_t commandId,
                                 bool omitText) = 0;
  virtual void LogCommandSucceeded(UText commandText, std::int32_t actionIndex, std::int32_t commandId,
                                   bool omitText) = 0;
  virtual void LogCommandSucceededWith(UText detail, UText commandText, std::int32_t actionIndex,
                                       std::int32_t commandId, bool omitText) = 0;
  // Written only when the previous status line was not "Paused" too.
  virtual void LogCommandPaused(UText commandText, std::int32_t actionIndex, std::int32_t commandId,
                                bool omitText) = 0;
  virtual void LogCommandNotPaused(UText commandText, std::int32_t actionIndex, std::int32_t commandId,
                                   bool omitText) = 0;
  virtual void LogCommandFailed(UText detail, UText commandText, std::int32_t actionIndex, std::int32_t commandId,
                                bool omitText) = 0;
  virtual void LogRelevanceSubstitutionFailed(UText commandText, std::int32_t actionIndex, std::int32_t commandId,
                                              bool omitText) = 0;

 protected:
  ~BaseLog() = default;
};

class Log final : public BaseLog {
 public:
  // Closed, dated today, retention 10 days, limit 524288 bytes; the first entry re-reads
  // the settings, prunes and writes the banner.
  Log();
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  // The process's client log.
  static Log& Instance();

  // One entry; `heading` and `detail` may be empty. Raises what writing raises.
  void Write(UText heading, UText detail, UText text);

  void WriteMessage(UText text) override;
  void WriteShutdown(UText reason) override;
  void ResetRetentionDays() override { retentionDays_ = 90; }
  void Close() override;
  std::uint32_t GetRetentionDays() override { return retentionDays_; }
  void IncrementRetentionDays() override;
  void DecrementRetentionDays() override;
  void SetRetentionDays(std::uint32_t days) override;

  void LogCommandStatus(UText prefix, UText commandText, std::int32_t actionIndex, std::int32_t commandId,
                        bool omitText) override;
  void LogCommandStarted(UText commandText, std::int32_t actionIndex, std::int32_t commandId, bool omitText) override;
  void LogCommandSucceeded(UText commandText, std::int32_t actionIndex, std::int32_t commandId,
                           bool omitText) override;
  void LogCommandSucceededWith(UText detail, UText commandText, std::int32_t actionIndex, std::int32_t commandId,
                               bool omitText) override;
  void LogCommandPaused(UText commandText, std::int32_t actionIndex, std::int32_t commandId, bool omitText) override;
  void LogCommandNotPaused(UText commandText, std::int32_t actionIndex, std::int32_t commandId,
                           bool omitText) override;
  void LogCommandFailed(UText detail, UText commandText, std::int32_t actionIndex, std::int32_t commandId,
                        bool omitText) override;
  void LogRelevanceSubstitutionFailed(UText commandText, std::int32_t actionIndex, std::int32_t commandId,
                                      bool omitText) override;

  // Deletes the dated ".log" and ".bkg" files older than the retention days; names that are
  // no date, and files that cannot be deleted, are left alone. Raises what the folder walk
  // raises.
  void PruneOldFiles();

 private:
  // Switches to today's file, moves an outgrown one aside (one attempt; one that cannot be
  // moved is written on), and re-reads the settings when due.
  void OpenForToday(const Date& today);
  void ReadSettings();
  // PruneOldFiles, its failure swallowed.
  void PruneQuietly();

  // Opens the day's file, setting aside what stands in its place or its folder's; the lines
  // that tell it, for after the line being written.
  std::string OpenDayFile();

  UnixPlatform::FileWritingPath file_;
  FileLocation location_;
  Date currentDate_;
  std::uint32_t retentionDays_ = 10;
  std::uint32_t sizeLimit_ = 524288;
  bool reload_ = true;
  bool banner_ = true;
  bool paused_ = false;
  std::string lastHeading_;
};

// The timestamp that begins a heading: the full date and time when `detailed`
// (_TVKClient_Log_TimestampsDetail), else "At hh:mm:ss +zzzz".
std::string ClientLogTimestampText(const DateTime& now, bool detailed);

// Deletes the files of `kind` in `folder` whose names are dates ("YYYYMMDD.ext") older than
// `days` days before today (`today` a day number), each with one attempt; other names, and
// files that cannot be deleted, are left alone. Raises what the folder walk raises.
// With `keepNewest`, the days in use stay whatever the clock says (a day log's file, and the
// one written in before today's while the file times put it within `days`).
void PruneDatedFiles(const FileLocation& folder, std::int32_t kind, std::uint32_t days, std::uint32_t today,
                     bool keepNewest = true);
void PruneDatedFiles(const FileLocation& folder, std::int32_t kind, std::uint32_t days);

// Log::Write without heading, then EmitDebugMessage; nothing escapes.
void LogMessage(UText text);
// The same for a NUL-terminated text in the local 8-bit encoding (null: empty).
void LogCString(const char* text);
// The line under the site's heading: its name and its URL as decoded text.
void LogSiteStatus(Site& site, UText text);
