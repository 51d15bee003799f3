// The traces, the profiler's table and its report files.
#include "sites/content/evaluation_trace.h"

#include <cstdio>
#include <ctime>

#include "agent/core/client_log.h"
#include "agent/core/event_message_log.h"
#include "platform/files/action_paths.h"
#include "platform/files/file_paths.h"
#include "platform/files/storage_locations.h"
#include "platform/files/stored_door.h"
#include "relevance/datetime/short_texts.h"
#include "sites/content/message_file.h"
#include "sites/content/notation_cache.h"
#include "sites/site.h"
#include "settings/client_option_table.h"
#include "text/format/format_message.h"

namespace {

namespace Option {
constexpr std::uint32_t TrackingCount = 3, TrackingCycleSeconds = 4, TrackingMaxFiles = 5;  // numbers
constexpr std::uint32_t TrackingFile = 0;                                                     // a path
constexpr std::uint32_t EvalLog = 34;                                                         // boolean
}  // namespace Option

constexpr std::size_t kLineCapacity = 1024;
constexpr std::uint32_t kMaxNumberedFile = 9999;

bool IsAbsolute(const FileLocation& location) {
  const UText key = location.Key();
  return !key.IsEmpty() && *key.begin == '/';
}

// Appends as much of `piece` as the line has room for.
void AppendCut(std::string& line, UText piece) {
  // Also keeps the subtraction below from wrapping. A line of 1020 bytes takes 4 bytes of a
  // 10-byte piece and drops the rest.
  if (line.size() >= kLineCapacity) return;
  line.append(piece.begin, std::min(piece.Length(), kLineCapacity - line.size()));
}

std::string Digits(std::uint64_t value, int minimum) {
  char text[32];
  // The minimum is a width, not a limit: with 4, the value 7 gives 0007 and 12345 stays 12345.
  std::snprintf(text, sizeof text, "%0*llu", minimum, static_cast<unsigned long long>(value));
  return text;
}

std::string ClockText(std::int64_t microseconds) {
  // A negative time counts as 0. 3,725,000,000 microseconds are 3725 seconds and give 01:02:05;
  // hours do not wrap at 24.
  const std::uint64_t seconds = microseconds > 0 ? static_cast<std::uint64_t>(microseconds) / 1000000 : 0;
  return Digits(seconds / 3600, 2) + ":" + Digits(seconds / 60 % 60, 2) + ":" + Digits(seconds % 60, 2);
}

// The report in the data folder is the agent's own; a path a setting names elsewhere is the
// administrator's choice.
bool IsStoredReport(const FileLocation& location) {
  return StoredDoor::Names(StoredRow::UsageProfilerReport, location);
}

// Writes the whole text to the report file, never through a link at its last name and never
// waiting.
void Overwrite(const FileLocation& target, const std::string& text) {
  if (IsStoredReport(target)) {
    StoredDoor::Write(StoredRow::UsageProfilerReport, target, UText(text));
    return;
  }
  std::FILE* stream = ActionPaths::OpenOutputStream(target);
  if (!stream) return;
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fclose(stream);
}

void RemoveReport(const FileLocation& location) {
  if (IsStoredReport(location)) {
    StoredDoor::Remove(StoredRow::UsageProfilerReport, location);
    return;
  }
  FileRetryLog quiet;
  ActionPaths::ForceNonexistence(location, quiet);
}

}  // namespace

std::int64_t UsageProfiler::SystemWallClock() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Durations are measured with the monotonic clock, while cycles and reports follow the wall clock,
// which can be set back.
UsageProfiler::UsageProfiler(Stopwatch::Clock monotonic, WallClock wall) : monotonic_(monotonic), wall_(wall) {}

void UsageProfiler::EnsureConfigured() {
  if (configured_) return;
  // Set before the settings are read, so they are read once per profiler and a later change to
  // them has no effect here.
  configured_ = true;
  capacity_ = GetUIntClientOption(Option::TrackingCount);
  if (capacity_ != 0) {
    tracking_ = true;
    cycleStart_ = wall_();
    table_.reserve(capacity_);
    // Must come before CountReportFiles, which looks for numbered files only when the cycle length
    // is not 0.
    cycleSeconds_ = GetUIntClientOption(Option::TrackingCycleSeconds);
    const FileLocation file = GetLocationClientOption(Option::TrackingFile);
    if (file.IsEmpty()) {
      // No report is written.
    } else if (IsAbsolute(file)) {
      if (!(file == reportLocation_)) {
        reportLocation_ = file;
        CountReportFiles();
      }
    } else {
      // A relative path is replaced by the default location, which is also written back to the
      // setting.
      reportLocation_ = FileLocation(StorageLocations::ClientDataFolder(), UText("usageprofiler.txt"));
      SetLocationClientOption(Option::TrackingFile, reportLocation_);
      LogMessage(UText("Invalid Path for _TVKClient_Resource_TrackingFile setting. The default path is set: " +
                       reportLocation_.DisplayText()));
      CountReportFiles();
    }
  }
  evalLog_ = GetBoolClientOption(Option::EvalLog);
}

FileLocation UsageProfiler::NumberedFile(std::uint32_t number) const {
  // The number follows the whole name, extension included: usageprofiler.txt with 7 gives
  // usageprofiler.txt.0007.log.
  const std::string name = reportLocation_.Name().Key().ToStdString() + "." + Digits(number, 4) + ".log";
  return FileLocation(reportLocation_.Parent(), UText(name));
}

void UsageProfiler::CountReportFiles() {
  try {
    maxFiles_ = GetUIntClientOption(Option::TrackingMaxFiles);
    if (!IsStoredReport(reportLocation_)) ActionPaths::CreateDirectoryRecursive(reportLocation_.Parent());
    if (cycleSeconds_ == 0) return;
    // Finds the end of the first unbroken run of numbers, which need not begin at 1 since old
    // reports are removed. With 0003 to 0005 present, fileNumber_ becomes 5 and the next report is
    // 0006; with none present, all numbers are tried.
    for (std::uint32_t number = 1; number <= kMaxNumberedFile; ++number) {
      if (NumberedFile(number).Exists())
        fileNumber_ = number;
      else if (fileNumber_ != 0)
        return;
    }
  } catch (...) {
    // A folder that cannot be made or read leaves the count as far as it came.
  }
}

void UsageProfiler::Count(std::int64_t duration) {
  if (cycleSeconds_ != 0) {
    const std::int64_t now = wall_();
    // A wall clock behind the cycle's start also begins a new cycle. With a length of 60 seconds,
    // 59,999,999 microseconds divide to 59 and stay in the cycle, while 60,000,000 start the next.
    if (now < cycleStart_ || (now - cycleStart_) / 1000000 >= static_cast<std::int64_t>(cycleSeconds_)) {
      // Comes before the number goes up and the table is cleared, because the ending cycle's
      // report uses both.
      WriteResourceTrackingFile();
      ++fileNumber_;
      table_.clear();
      cycleStart_ = wall_();
      // The duration that met the change is the first sample of the new cycle.
      samples_ = 1;
      total_ = duration;
      return;
    }
  }
  ++samples_;
  total_ += duration;
}

std::size_t UsageProfiler::InsertPosition(std::int64_t duration) const {
  // The table is kept longest first. In a full table of 9, 5 and 2, a duration of 5 gets position
  // 2, behind its equal, and a duration of 2 gets none. The capacity must not be 0, as back()
  // needs an entry.
  if (table_.size() >= capacity_ && table_.back().duration >= duration) return kNoPosition;
  std::size_t position = 0;
  while (position < table_.size() && table_[position].duration >= duration) ++position;
  return position;
}

void UsageProfiler::Place(std::size_t position, Slot slot) {
  if (table_.size() < capacity_) {
    const bool atEnd = position == table_.size();
    table_.insert(table_.begin() + static_cast<std::ptrdiff_t>(position), std::move(slot));
    // An entry appended while the table is filling waits for a later write; one that moves others
    // down or takes the last place is written at once.
    if (!atEnd || table_.size() == capacity_) WriteResourceTrackingFile();
    return;
  }
  // The shortest entry goes first, so the size never passes the capacity. The position stays
  // valid, since a duration let in is longer than that entry.
  table_.pop_back();
  table_.insert(table_.begin() + static_cast<std::ptrdiff_t>(position), std::move(slot));
  WriteResourceTrackingFile();
}

std::string UsageProfiler::Report(std::int64_t now) const {
  const DateTime start = DateTime::FromMicroseconds(cycleStart_, LocalTimeZoneOffset());
  std::string text = "Start:" + FormatDateIntoShortText(start.date).Text().ToStdString() + " " +
                     FormatTimeOfDayIntoShortText(start.time).Text().ToStdString() + "\n";
  text += "Elapsed Time:" + ClockText(now - cycleStart_) + "\n";
  text += "Tracking: Top " + std::to_string(capacity_) + "\n";
  text += "Samples:" + std::to_string(samples_) + "\n";
  text += "Elapsed Evaluation Time:" + ClockText(total_) + "\n\n";
  std::uint64_t entry = 0;
  for (const Slot& slot : table_) {
    // 1,234,567 microseconds become 1234 milliseconds, shown as 1.234; entries are numbered from
    // 0000.
    const std::uint64_t milliseconds = slot.duration > 0 ? static_cast<std::uint64_t>(slot.duration) / 1000 : 0;
    const std::string index = Digits(entry++, 4), seconds = Digits(milliseconds / 1000, 1),
                      rest = Digits(milliseconds % 1000, 3);
    text += FormatText("{entry}) {sec}.{msec}: {str}{_crlf}", UText(index), UText(seconds), UText(rest),
                       UText(slot.line))
                .AsUText()
                .ToStdString();
  }
  return text;
}

void UsageProfiler::WriteResourceTrackingFile() {
  if (reportLocation_.IsEmpty()) return;
  if (!IsAbsolute(reportLocation_)) {
    LogMessage(UText("Invalid Path for _TVKClient_Resource_TrackingFile setting."));
    return;
  }
  try {
    const std::int64_t now = wall_();
    FileLocation target = reportLocation_;
    if (cycleSeconds_ != 0) {
      target = NumberedFile(fileNumber_ + 1);
      if (fileNumber_ + 1 > maxFiles_) {
        try {
          // With fileNumber_ 5 and a limit of 3, report 6 is the target and report 3 is removed,
          // leaving 4 to 6. A failed removal does not stop the write.
          RemoveReport(NumberedFile(fileNumber_ + 1 - maxFiles_));
        } catch (...) {
        }
      }
    }
    // After the clock was set back the elapsed time would be negative, so no report is written.
    if (now < cycleStart_) return;
    Overwrite(target, Report(now));
  } catch (...) {
    // The report is a diagnostic: a failure to write it changes nothing else.
  }
}

TracedItem TracedItemOf(const AdviceItem& item) {
  TracedItem traced;
  traced.id = item.itemId;
  traced.offset = item.rangeStart;
  if (!item.file) return traced;
  traced.fileName = UText(item.file->fileName);
  if (item.file->site) traced.siteName = UText(item.file->site->Name());
  return traced;
}

UsageProfiler& TheUsageProfiler() {
  static UsageProfiler profiler;
  return profiler;
}

// Keeps a pointer to the item, not a copy, so the item has to outlive the trace, whose destructor
// may still format it.
EvaluationTrace::EvaluationTrace(UText name, const TracedItem& item, std::uint64_t value, UsageProfiler& profiler)
    : name_(name.ToStdString()), item_(&item), value_(value), profiler_(profiler),
      stopwatch_(profiler.MonotonicClock()) {
  Begin();
}

EvaluationTrace::EvaluationTrace(UText name, UText label, UsageProfiler& profiler)
    : name_(name.ToStdString()), label_(label), profiler_(profiler), stopwatch_(profiler.MonotonicClock()) {
  Begin();
}

void EvaluationTrace::Begin() {
  profiler_.EnsureConfigured();
  if (profiler_.IsOn()) stopwatch_.Start();
  // Written before the measured step runs, so the line is there even if the step never finishes.
  // The stopwatch is already running, so the logging counts in the duration.
  if (profiler_.EvalLogOn()) WriteEvalLog();
}

EvaluationTrace::~EvaluationTrace() {
  try {
    // The line is passed as a callable, so its text is built only if Record asks for it.
    if (profiler_.IsOn()) profiler_.Record(stopwatch_.Elapsed(), [this] { return FormatTraceLine(); });
  } catch (...) {
    // A trace never fails the step it measured.
  }
}

std::string EvaluationTrace::FormatTraceLine() const {
  std::string line;
  line.reserve(kLineCapacity);
  // Site S, id 42, name N and value 7 give "S.42:N 7". With id 0 the file name and hexadecimal
  // offset take the id's place, as in "S.f@00001000:N" for file f, offset 4096 and value 0, which
  // is left out.
  if (item_ && !item_->siteName.IsEmpty()) {
    AppendCut(line, item_->siteName);
    AppendCut(line, UText("."));
    if (item_->id != 0) {
      AppendCut(line, UText(std::to_string(item_->id)));
    } else {
      char offset[16];
      std::snprintf(offset, sizeof offset, "@%08x", static_cast<unsigned>(item_->offset));
      AppendCut(line, item_->fileName);
      AppendCut(line, UText(static_cast<const char*>(offset)));
    }
    AppendCut(line, UText(":"));
    AppendCut(line, UText(name_));
    if (value_ != 0) AppendCut(line, UText(" " + std::to_string(value_)));
  } else if (!label_.IsEmpty()) {
    AppendCut(line, label_);
    AppendCut(line, UText(":"));
    AppendCut(line, UText(name_));
  }
  return line;
}

void EvaluationTrace::WriteEvalLog() const {
  const std::string line = FormatTraceLine();
  EmitDebugMessage3(UText("EvalLog"), UText(line));
}
