// Evaluation traces and the usage profiler. Every step that evaluates relevance for a content
// item, an analysis, an action, a compliance request or a fast query runs inside an
// EvaluationTrace naming the step and what it works for. A trace may write an "EvalLog" debug
// line when it starts, and the profiler keeps the longest traces of the current cycle in a
// table that it writes as a report file (a numbered file per cycle when cycles are on). Both
// are configured by the first trace of the process. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/file_location.h"
#include "platform/text_range.h"
#include "settings/stopwatch.h"

// What a trace for a content item shows of it: the site, the item's id, and, for an item
// without an id, the content file holding it and the item's start offset there.
struct TracedItem {
  UText siteName;
  std::uint64_t id = 0;
  UText fileName;
  std::uint32_t offset = 0;
};

class AdviceItem;
// What a trace shows of a content item of the list; its texts live as long as the item's file.
TracedItem TracedItemOf(const AdviceItem& item);

class UsageProfiler {
 public:
  // Microseconds since 1970 of the wall clock (the cycle start and the report's times).
  using WallClock = std::int64_t (*)();
  static std::int64_t SystemWallClock();

  struct Slot {
    std::int64_t duration = 0;  // microseconds
    std::string line;
  };

  explicit UsageProfiler(Stopwatch::Clock monotonic = Stopwatch::MonotonicMicroseconds,
                         WallClock wall = SystemWallClock);

  // The first trace configures the profiler from the settings; later calls do nothing.
  void EnsureConfigured();
  bool IsOn() const { return tracking_; }
  bool EvalLogOn() const { return evalLog_; }
  Stopwatch::Clock MonotonicClock() const { return monotonic_; }

  // A finished trace of `duration` microseconds whose line is built by `line` when kept.
  template <typename LineMaker>
  void Record(std::int64_t duration, LineMaker line) {
    if (!tracking_) return;
    Count(duration);
    const std::size_t position = InsertPosition(duration);
    if (position == kNoPosition) return;
    Place(position, Slot{duration, line()});
  }

  // The slots in use, longest first; empty while the profiler is off.
  const std::vector<Slot>& Table() const { return table_; }
  std::uint32_t Capacity() const { return capacity_; }
  std::uint32_t Samples() const { return samples_; }
  const FileLocation& ReportLocation() const { return reportLocation_; }
  std::uint32_t FileNumber() const { return fileNumber_; }
  // The numbered report file `number` beside the report location ("<name>.0001.log").
  FileLocation NumberedFile(std::uint32_t number) const;

  // Rewrites the report (the numbered file of the cycle when cycles are on); failures ignored.
  void WriteResourceTrackingFile();

 private:
  static constexpr std::size_t kNoPosition = static_cast<std::size_t>(-1);

  void Count(std::int64_t duration);
  std::size_t InsertPosition(std::int64_t duration) const;
  void Place(std::size_t position, Slot slot);
  void CountReportFiles();
  std::string Report(std::int64_t now) const;

  Stopwatch::Clock monotonic_;
  WallClock wall_;
  bool configured_ = false;
  bool tracking_ = false;
  bool evalLog_ = false;
  std::uint32_t capacity_ = 0;
  std::int64_t cycleStart_ = 0;
  std::uint32_t cycleSeconds_ = 0;
  std::uint32_t samples_ = 0;
  std::int64_t total_ = 0;
  std::vector<Slot> table_;
  FileLocation reportLocation_;
  std::uint32_t fileNumber_ = 0;
  std::uint32_t maxFiles_ = 10;
};

// The agent's profiler.
UsageProfiler& TheUsageProfiler();

class EvaluationTrace {
 public:
  EvaluationTrace(UText name, const TracedItem& item, std::uint64_t value = 0,
                  UsageProfiler& profiler = TheUsageProfiler());
  EvaluationTrace(UText name, UText label, UsageProfiler& profiler = TheUsageProfiler());
  // Finishes the trace; never raises.
  ~EvaluationTrace();
  EvaluationTrace(const EvaluationTrace&) = delete;
  EvaluationTrace& operator=(const EvaluationTrace&) = delete;

  // "<site>.<id or file@offset>:<name>[ <value>]", "<label>:<name>", or empty; at most 1024
  // bytes, each piece cut to the room left.
  std::string FormatTraceLine() const;
  void WriteEvalLog() const;

 private:
  void Begin();

  std::string name_;
  const TracedItem* item_ = nullptr;
  std::uint64_t value_ = 0;
  UText label_;
  UsageProfiler& profiler_;
  Stopwatch stopwatch_;
};
