// The measurement log: an append-only text file of the agent's runs, its signs of life and the
// application-usage periods it saw, read back later from a known position.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/files/file_location.h"

// Hears the start (kind 1) and end (kind 2) records read back from the log.
class MeasureRecordCollector {
 public:
  virtual void Collect(int kind, std::int64_t startTime, std::int64_t value, std::int64_t otherTime,
                       const std::string& text1, const std::string& text2) = 0;

 protected:
  ~MeasureRecordCollector() = default;
};

class MeasureLogger {
 public:
  virtual void Begin(std::int64_t time, std::int64_t value) = 0;
  virtual void MarkTime(std::int64_t time) = 0;
  virtual void RecordUsage(int kind, std::int64_t startTime, std::int64_t value, const std::string& text1,
                           const std::string& text2, std::int64_t otherTime) = 0;
  virtual void ReadRecords(MeasureRecordCollector& collector, std::int64_t& position) = 0;
  virtual void SaveTime(std::int64_t now) = 0;
  virtual ~MeasureLogger() = default;
};

// An application-usage period still open, as the usage summary keeps it.
struct OpenUsagePeriod {
  std::int64_t startTime = 0;
  std::int64_t value = 0;
  std::string text1, text2;
};

class ClientMeasureLogger : public MeasureLogger {
 public:
  using OpenUsageSource = std::function<std::vector<OpenUsagePeriod>()>;

  ClientMeasureLogger(FileLocation logFile, FileLocation tmpFile, FileLocation timeFile, std::int64_t interval);
  ClientMeasureLogger(const ClientMeasureLogger&) = delete;
  ClientMeasureLogger& operator=(const ClientMeasureLogger&) = delete;
  // Closes the periods still open, so that a run that ends leaves none behind.
  ~ClientMeasureLogger() override;

  // Where FlushOpenUsage finds the open periods; none until the agent sets it.
  void SetOpenUsageSource(OpenUsageSource source) { openUsage_ = std::move(source); }
  // Ends every open period at `now`.
  void FlushOpenUsage(std::int64_t now);

  void Enable() { enabled_ = true; }
  void Reset();
  void RestoreFromFile();
  void Begin(std::int64_t time, std::int64_t value) override;
  void MarkTime(std::int64_t time) override;
  void RecordUsage(int kind, std::int64_t startTime, std::int64_t value, const std::string& text1,
                   const std::string& text2, std::int64_t otherTime) override;
  void ReadRecords(MeasureRecordCollector& collector, std::int64_t& position) override;
  void SaveTime(std::int64_t now) override;
  void TrimToSize(std::int64_t value);
  // The offset of the first begin line carrying `value` and its time (microseconds); 0 for none.
  static std::int64_t FindBeginLine(const FileLocation& log, std::int64_t value, std::int64_t* time = nullptr);
  // Reads from `position` the records whose last text names `application` (after "/", "\" or
  // ","): true at the end of the log, false at a time line; `position` ends after the last whole
  // line read.
  // NamedNotIANAUTF8Encoding for a line with a byte above 127 while the local encoding is not UTF-8.
  bool ReadFrom(std::int64_t& position, const std::string& application, MeasureRecordCollector& collector,
                std::int64_t& firstTime, std::int64_t& lastTime);

  std::int64_t LastTime() const { return lastTime_; }
  std::int64_t BeginValue() const { return beginValue_; }
  std::int64_t BeginTime() const { return beginTime_; }
  std::int64_t BeginLineOffset() const { return beginLineOffset_; }

 private:
  // Appends one line and answers the offset it starts at (-1 when the write failed).
  std::int64_t Append(const std::string& line);

  std::int64_t firstTime_ = 0;
  bool enabled_ = false;
  std::int64_t lastTime_ = 0;
  bool idle_ = true;
  std::int64_t beginValue_ = 0;
  std::int64_t beginLineOffset_ = 0;
  std::int64_t beginTime_ = 0;
  std::int64_t baseOffset_ = 0;
  FileLocation logFile_;
  FileLocation tmpFile_;
  FileLocation timeFile_;
  std::int64_t timeFileInterval_;
  OpenUsageSource openUsage_;
};
