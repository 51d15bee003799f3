#include "agent/app_usage_recording.h"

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

  ClientMeasureLogger& Logger() const { return logger_; }

 private:
  ClientMeasureLogger& logger_;
  std::vector<OpenUsagePeriod> open_;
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
