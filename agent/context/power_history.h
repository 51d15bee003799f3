// PowerHistory: the tracker of the computer's power and activity over a sliding window of
// days: the system history (agent stop, sleep, wake, users logged on and active), the monitor
// history and one activity history per user session. Any thread posts small event messages;
// the main thread folds them in once per pass, trims the histories to the window and to a
// maximum count, and tells its logger. The histories live in memory only.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_location.h"
#include "platform/threads/reentrant_mutex.h"

namespace PowerEventCode {
inline constexpr std::int32_t HistoryStart = 1, MonitorsOn = 2, AgentStopping = 3, Sleep = 5, Wake = 7;
inline constexpr std::int32_t UserActive = 101, UserIdle = 102, LogOn = 103, LogOff = 104, SystemActive = 105,
                              SystemIdle = 106;
inline constexpr std::int32_t Enable = 401, Disable = 402, TrackingWindow = 403, MonitorPollPeriod = 404,
                              CleanupPeriod = 405, MaximumEntries = 406, IdleThreshold = 407;
}  // namespace PowerEventCode

struct PowerHistoryEntry {
  std::int32_t code = 0;
  std::int64_t time = 0;
  friend bool operator==(const PowerHistoryEntry&, const PowerHistoryEntry&) = default;
};
struct MonitorHistoryEntry {
  std::int32_t code = 0;
  std::int64_t time = 0;
  std::optional<std::int32_t> count;
  friend bool operator==(const MonitorHistoryEntry&, const MonitorHistoryEntry&) = default;
};
struct ActivityEntry {
  std::int32_t code = 0;
  std::int64_t time = 0;
  std::int32_t session = 0;
};

class PowerHistoryEventMessage {
 public:
  explicit PowerHistoryEventMessage(std::int32_t code) : code(code) {}
  virtual ~PowerHistoryEventMessage() = default;
  std::int32_t code;
};
class PowerEventMessage : public PowerHistoryEventMessage {
 public:
  PowerEventMessage(std::int32_t code, std::int64_t time) : PowerHistoryEventMessage(code), time(time) {}
  std::int64_t time;
};
class ActivityEventMessage : public PowerHistoryEventMessage {
 public:
  ActivityEventMessage(std::int32_t code, std::int64_t time, std::int32_t session)
      : PowerHistoryEventMessage(code), time(time), session(session) {}
  std::int64_t time;
  std::int32_t session;
};
class TimeIntervalSettingEventMessage : public PowerHistoryEventMessage {
 public:
  TimeIntervalSettingEventMessage(std::int32_t code, std::int64_t interval)
      : PowerHistoryEventMessage(code), interval(interval) {}
  std::int64_t interval;
};
class UIntSettingEventMessage : public PowerHistoryEventMessage {
 public:
  UIntSettingEventMessage(std::int32_t code, std::uint32_t value) : PowerHistoryEventMessage(code), value(value) {}
  std::uint32_t value;
};

// Records and reloads the histories. The base records nothing: a load starts each history
// with a start entry.
class PowerHistoryLogger {
 public:
  virtual ~PowerHistoryLogger() = default;
  virtual void Open(const FileLocation&) {}
  virtual void LoadPowerEvents(std::int64_t now, std::int64_t, std::list<PowerHistoryEntry>& history) {
    history.push_back({PowerEventCode::HistoryStart, now});
  }
  virtual void LoadMonitorEvents(std::int64_t now, std::int64_t, std::optional<std::int32_t> count,
                                 std::list<MonitorHistoryEntry>& history) {
    history.push_back({PowerEventCode::HistoryStart, now, count});
  }
  virtual void LogPowerEvent(std::int64_t, std::int32_t) {}
  virtual void LogMonitorEvent(std::int64_t, std::int32_t, std::optional<std::int32_t>) {}
  virtual void PrunePowerEvents(std::int64_t, bool) {}
  virtual void PruneMonitorEvents(std::int64_t, bool) {}
  virtual void Clear() {}
  virtual std::string Backup(std::int64_t) { return "NOT IMPLEMENTED"; }
};

class PowerHistory {
 public:
  // What the tracker reads of the world; tests set their own.
  struct Sources {
    std::function<std::int64_t()> wallClock;     // microseconds since 1970
    std::function<std::int64_t()> apparentTime;  // the server's apparent time
    std::function<std::optional<std::int32_t>()> monitorCount = [] { return std::optional<std::int32_t>(); };
    std::function<std::vector<std::int32_t>()> consoleSessions = [] { return std::vector<std::int32_t>(); };
    std::function<void(const std::string&)> log;
  };

  PowerHistory(PowerHistoryLogger& logger, Sources sources);

  void PostPowerEvent3() { PostPower(PowerEventCode::AgentStopping, sources_.wallClock()); }
  void PostPowerEvent5() { PostPower(PowerEventCode::Sleep, sources_.wallClock()); }
  void PostPowerEvent7() { PostPower(PowerEventCode::Wake, sources_.wallClock()); }
  void PostPowerEvent105(std::int64_t time) { PostPower(PowerEventCode::SystemActive, time); }
  void PostPowerEvent106(std::int64_t time) { PostPower(PowerEventCode::SystemIdle, time); }
  void PostActivityEvent101(std::int64_t time, std::int32_t session) { PostActivity(101, time, session); }
  void PostActivityEvent102(std::int64_t time, std::int32_t session) { PostActivity(102, time, session); }
  void PostActivityEvent103(std::int64_t time, std::int32_t session) { PostActivity(103, time, session); }
  void PostActivityEvent104(std::int64_t time, std::int32_t session) { PostActivity(104, time, session); }
  void PostEnabledEvent() { Post(std::make_unique<PowerHistoryEventMessage>(PowerEventCode::Enable)); }
  void PostEvent402() { Post(std::make_unique<PowerHistoryEventMessage>(PowerEventCode::Disable)); }
  void PostTimeIntervalSettingEvent403(std::int64_t interval) { PostInterval(403, interval); }
  void PostTimeIntervalSettingEvent404(std::int64_t interval) { PostInterval(404, interval); }
  void PostTimeIntervalSettingEvent405(std::int64_t interval) { PostInterval(405, interval); }
  void PostUIntSettingEvent406(std::uint32_t value) {
    Post(std::make_unique<UIntSettingEventMessage>(PowerEventCode::MaximumEntries, value));
  }
  void PostTimeIntervalSettingEvent407(std::int64_t interval) { PostInterval(407, interval); }

  // Never throws: failures are logged.
  void Initialize(std::int64_t trackingWindow, std::int64_t monitorPollPeriod, std::int64_t cleanupPeriod,
                  std::int64_t wakeDetectionGap, std::int64_t idleThreshold, std::uint32_t maximumEntries, bool enabled,
                  const FileLocation& database);
  void ProcessEvents();
  // Microseconds until ProcessEvents next has something to do: 0 with events queued, else the
  // next monitor poll or clean-up while enabled; a large value when neither is ahead.
  std::int64_t MicrosecondsToNextWork();

  bool Enabled() const { return enabled_; }
  std::int64_t TrackingWindow() const { return trackingWindow_; }
  std::int64_t IdleThreshold() const { return idleThreshold_; }
  std::uint32_t MaximumEntries() const { return maximumEntries_; }
  const std::list<PowerHistoryEntry>& SystemHistory() const { return systemHistory_; }
  const std::optional<PowerHistoryEntry>& SystemBaseline() const { return systemBaseline_; }
  const std::list<MonitorHistoryEntry>& MonitorHistory() const { return monitorHistory_; }
  const std::optional<MonitorHistoryEntry>& MonitorBaseline() const { return monitorBaseline_; }
  // Both are created empty for a key that has none.
  const std::list<PowerHistoryEntry>& SessionHistory(std::int32_t session);
  const std::optional<PowerHistoryEntry>& SessionBaseline(std::int32_t session);
  bool HasSession(std::int32_t session) const { return sessionHistories_.count(session) > 0; }

 private:
  // Session keys are ordered as unsigned numbers.
  struct UnsignedLess {
    bool operator()(std::int32_t a, std::int32_t b) const {
      return static_cast<std::uint32_t>(a) < static_cast<std::uint32_t>(b);
    }
  };

  void Post(std::unique_ptr<PowerHistoryEventMessage> message);
  void PostPower(std::int32_t code, std::int64_t time) { Post(std::make_unique<PowerEventMessage>(code, time)); }
  void PostActivity(std::int32_t code, std::int64_t time, std::int32_t session) {
    Post(std::make_unique<ActivityEventMessage>(code, time, session));
  }
  void PostInterval(std::int32_t code, std::int64_t interval) {
    Post(std::make_unique<TimeIntervalSettingEventMessage>(code, interval));
  }

  void Log(const std::string& line) const;
  void SetTrackingWindow(std::int64_t window);
  void Load();
  bool LoadTwice(const char* firstFailure, const char* secondFailure);
  void Enable();
  void Disable();
  void AddSystemEntry(std::int32_t code, std::int64_t time);
  void AddSystemEntryWithSessionMarks(std::int32_t code, std::int64_t time);
  void AddMonitorEntry(const MonitorHistoryEntry& entry);
  void AddMonitorOff(std::int64_t time);
  void Defer(const ActivityEntry& entry);
  void FlushDeferred();
  void ReplayDeferred();
  void HandleActivity(const ActivityEntry& entry);
  void PollMonitors(std::int64_t time);
  void CheckMonitorCount();
  void Cleanup(std::int64_t time);
  bool ApplyMessage(const PowerHistoryEventMessage& message, std::int64_t now, std::int64_t apparent);

  bool enabled_ = false;
  std::int64_t trackingWindow_ = 0;
  std::int64_t monitorPollPeriod_ = 0;
  std::int64_t cleanupPeriod_ = 0;
  std::uint32_t maximumEntries_ = 0;
  FileLocation database_;
  std::int64_t idleThreshold_ = 0;
  std::int64_t wakeDetectionGap_ = 0;
  std::optional<std::int64_t> pendingWakeTime_;
  std::optional<std::int64_t> lastMonitorPollTime_;
  std::optional<std::int64_t> lastCleanupTime_;
  std::int32_t lastSystemCode_ = 0;
  std::int64_t lastSystemTime_ = 0;
  PowerHistoryLogger& logger_;
  Sources sources_;
  ReentrantMutex queueLock_;
  std::list<std::unique_ptr<PowerHistoryEventMessage>> queue_;
  std::list<ActivityEntry> deferred_;
  std::list<PowerHistoryEntry> systemHistory_;
  std::optional<PowerHistoryEntry> systemBaseline_;
  std::set<std::int32_t, UnsignedLess> activeSessions_, loggedOnSessions_;
  std::map<std::int32_t, std::list<PowerHistoryEntry>, UnsignedLess> sessionHistories_;
  std::map<std::int32_t, std::optional<PowerHistoryEntry>, UnsignedLess> sessionBaselines_;
  std::map<std::int32_t, std::optional<std::int64_t>, UnsignedLess> sessionLastTimes_;
  std::list<MonitorHistoryEntry> monitorHistory_;
  std::optional<MonitorHistoryEntry> monitorBaseline_;
};

// The tracker is not attached.
struct InvalidPowerHistory : DebuggableException {};

class PowerHistoryContext {
 public:
  virtual ~PowerHistoryContext() = default;
  virtual std::int64_t GetTrackingWindow() = 0;
  virtual std::int64_t GetCurrentTime() = 0;
  virtual std::list<PowerHistoryEntry> GetSessionHistory(std::int32_t session) = 0;
  virtual std::list<PowerHistoryEntry> GetPowerHistory() = 0;
  virtual std::list<MonitorHistoryEntry> GetMonitorHistory() = 0;
};

// The evaluation context's facet over the process's tracker. Histories are handed out as
// copies with the baseline in front; the tracker's own lists stay as they are.
class ClientPowerHistoryContext : public PowerHistoryContext {
 public:
  explicit ClientPowerHistoryContext(std::function<std::int64_t()> apparentTime) : apparentTime_(std::move(apparentTime)) {}
  void Attach(PowerHistory& tracker) { tracker_ = &tracker; }

  std::int64_t GetTrackingWindow() override;
  std::int64_t GetCurrentTime() override;
  std::list<PowerHistoryEntry> GetSessionHistory(std::int32_t session) override;
  std::list<PowerHistoryEntry> GetPowerHistory() override;
  std::list<MonitorHistoryEntry> GetMonitorHistory() override;

 private:
  PowerHistory& Tracker();

  PowerHistory* tracker_ = nullptr;
  std::function<std::int64_t()> apparentTime_;
};
