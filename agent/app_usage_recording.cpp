#include "agent/app_usage_recording.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "actions/measure_logger.h"
#include "agent/core/server_version_gates.h"
#include "agent/service_loop_routines.h"
#include "inspectors/misc/app_usage_summary.h"

namespace {

std::int64_t NowMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Writes a start record for every program instance that starts and an end record, with its
// start time, for every one that stops; those still running are the logger's open periods,
// which it closes when it goes.
class MeasureLoggerObserver : public AppUsageObserver {
 public:
  explicit MeasureLoggerObserver(ClientMeasureLogger& logger) : logger_(logger) {
    logger_.SetOpenUsageSource([this] { return open_; });
  }

  void InstanceEvent(AppUsageInstanceEvent kind, const AppUsageSummary&, std::uint32_t instance, UText version,
                     UText path, const ExecutableIdentity&) override {
    const std::int64_t now = NowMicroseconds();
    const std::string text1 = version.ToStdString(), text2 = path.ToStdString();
    if (kind == AppUsageInstanceEvent::Started) {
      logger_.RecordUsage(1, now, instance, text1, text2, 0);
      open_.push_back({now, instance, text1, text2});
      return;
    }
    for (auto period = open_.begin(); period != open_.end(); ++period) {
      if (period->value != static_cast<std::int64_t>(instance) || period->text2 != text2) continue;
      logger_.RecordUsage(2, period->startTime, instance, text1, text2, now);
      open_.erase(period);
      return;
    }
  }
  void RefreshDone(const AppUsageSummary&) override { logger_.SaveTime(NowMicroseconds()); }

  std::int64_t StartOfRecording() const override { return startOfRecording_; }
  void SetStartOfRecording(std::int64_t time) override { startOfRecording_ = time; }

  // The log's start and end records of the application, read to its end. A start without an
  // end is a run still open when it is one of the periods open now; otherwise the agent that
  // saw it stopped without closing it, and it ends with the last time seen in its stretch of
  // the log (up to the next time line).
  bool ReadRuns(UText application, std::int64_t& position, std::vector<AppUsageRunEvent>& runs, std::int64_t& first,
                std::int64_t& last) override {
    first = last = 0;
    struct Read : MeasureRecordCollector {
      struct Record {
        int kind;
        std::int64_t startTime, value, otherTime;
        std::string text1, text2;
        std::size_t stretch;
      };
      std::vector<Record> records;
      std::size_t stretch = 0;
      void Collect(int kind, std::int64_t startTime, std::int64_t value, std::int64_t otherTime,
                   const std::string& text1, const std::string& text2) override {
        records.push_back({kind, startTime, value, otherTime, text1, text2, stretch});
      }
    } read;
    std::vector<std::int64_t> stretchEnds;
    const std::string name = application.ToStdString();
    for (bool atEnd = false; !atEnd; ++read.stretch) {
      std::int64_t from = 0, to = 0;
      atEnd = logger_.ReadFrom(position, name, read, from, to);
      stretchEnds.push_back(to);
      if (from != 0 && (first == 0 || from < first)) first = from;
      last = std::max(last, to);
    }
    const auto same = [](const Read::Record& a, const Read::Record& b) {
      return a.startTime == b.startTime && a.value == b.value && a.text2 == b.text2;
    };
    const std::size_t before = runs.size();
    for (const Read::Record& r : read.records) {
      if (r.kind == 2) {
        const bool started = std::any_of(read.records.begin(), read.records.end(),
                                         [&](const Read::Record& s) { return s.kind == 1 && same(s, r); });
        if (!started) runs.push_back({1, r.startTime, r.text2, r.text1});
        runs.push_back({2, r.otherTime, r.text2, r.text1});
        continue;
      }
      runs.push_back({1, r.startTime, r.text2, r.text1});
      const bool ended = std::any_of(read.records.begin(), read.records.end(),
                                     [&](const Read::Record& e) { return e.kind == 2 && same(r, e); });
      if (ended || IsOpen(r.startTime, r.value, r.text2)) continue;
      runs.push_back({2, std::max(r.startTime, stretchEnds[r.stretch]), r.text2, r.text1});
    }
    return runs.size() != before;
  }

  ClientMeasureLogger& Logger() const { return logger_; }

 private:
  // The log keeps whole seconds.
  bool IsOpen(std::int64_t startTime, std::int64_t value, const std::string& path) const {
    constexpr std::int64_t kSecond = 1000000;
    return std::any_of(open_.begin(), open_.end(), [&](const OpenUsagePeriod& period) {
      return period.value == value && period.text2 == path && period.startTime / kSecond == startTime / kSecond;
    });
  }

  ClientMeasureLogger& logger_;
  std::vector<OpenUsagePeriod> open_;
  std::int64_t startOfRecording_ = 0;
};

// Outlives the logger, whose last flush reads the open periods.
std::unique_ptr<MeasureLoggerObserver> observer;
bool bound = false;

bool RecordingWanted() { return AppUsageSummary::Instance().AppUsageEnabled() && ServerSupportsListenerMode(); }

void Bind(bool wanted) {
  if (!observer || wanted == bound) return;
  if (wanted) observer->Logger().Enable();
  AppUsageSummary::Instance().SetObserver(wanted ? observer.get() : nullptr);
  bound = wanted;
}

}  // namespace

void StartAppUsageRecording(ClientMeasureLogger& logger) {
  const bool wanted = RecordingWanted();
  if (wanted) {
    logger.Enable();
    logger.RestoreFromFile();
  } else {
    logger.Reset();
  }
  observer = std::make_unique<MeasureLoggerObserver>(logger);
  bound = false;
  Bind(wanted);
  AppUsageRefreshIfEnabled(true);
}

void UpdateAppUsageRecording() {
  Bind(RecordingWanted());
  AppUsageRefreshIfEnabled(false);
}

void StopAppUsageRecording() {
  if (bound) AppUsageSummary::Instance().SetObserver(nullptr);
  bound = false;
}
