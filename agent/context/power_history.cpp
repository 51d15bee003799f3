// The power history tracker's processing: time conversion to the apparent clock, the sleep
// state with its deferred activity, the session bookkeeping, monitor entries and trimming.
#include "agent/context/power_history.h"

#include <algorithm>

#include "platform/exceptions/describe_exception.h"
#include "platform/files/stored_door.h"
#include "platform/threads/loop_wake.h"
#include "text/format/format_message.h"

namespace {

using namespace PowerEventCode;

bool SameMonitorEntry(const MonitorHistoryEntry& a, const MonitorHistoryEntry& b) {
  return a.count == b.count && (a.code == b.code || (a.code != AgentStopping && b.code != AgentStopping));
}

// Trims `history` at cutoff `c` to at most `m` entries; removed entries feed the baseline.
template <typename Entry, typename Start>
std::int64_t Trim(std::list<Entry>& history, std::optional<Entry>& baseline, std::int64_t c, std::uint32_t m,
                  Start start) {
  while (!history.empty() && history.front().time < c) {
    if (history.front().code != Sleep && history.front().code != Wake) baseline = history.front();
    history.pop_front();
  }
  if (history.size() > m) {
    Entry last{};
    while (history.size() > m) {
      last = history.front();
      history.pop_front();
    }
    baseline = start(last);
  }
  return baseline ? baseline->time : c;
}

}  // namespace

PowerHistory::PowerHistory(PowerHistoryLogger& logger, Sources sources) : logger_(logger), sources_(std::move(sources)) {}

void PowerHistory::Log(const std::string& line) const {
  if (sources_.log) sources_.log(line);
}

void PowerHistory::Post(std::unique_ptr<PowerHistoryEventMessage> message) {
  {
    ReentrantMutexGuard guard(queueLock_.Lock());
    queue_.push_back(std::move(message));
  }
  WakeServiceLoop();
}

std::int64_t PowerHistory::MicrosecondsToNextWork() {
  constexpr std::int64_t kDay = 86400000000;
  {
    ReentrantMutexGuard guard(queueLock_.Lock());
    if (!queue_.empty()) return 0;
  }
  if (!enabled_) return kDay;
  if (!lastMonitorPollTime_ || !lastCleanupTime_) return 0;
  const std::int64_t apparent = sources_.apparentTime();
  const std::int64_t due = std::min(*lastMonitorPollTime_ + monitorPollPeriod_, *lastCleanupTime_ + cleanupPeriod_);
  return std::clamp<std::int64_t>(due - apparent, 0, kDay);
}

const std::list<PowerHistoryEntry>& PowerHistory::SessionHistory(std::int32_t session) {
  sessionBaselines_[session];
  return sessionHistories_[session];
}

const std::optional<PowerHistoryEntry>& PowerHistory::SessionBaseline(std::int32_t session) {
  sessionHistories_[session];
  return sessionBaselines_[session];
}

void PowerHistory::SetTrackingWindow(std::int64_t window) {
  if (window > trackingWindow_ && !systemHistory_.empty() && !monitorHistory_.empty()) {
    systemHistory_.push_front({HistoryStart, systemHistory_.front().time});
    const MonitorHistoryEntry oldest = monitorHistory_.front();
    monitorHistory_.push_front({HistoryStart, oldest.time, oldest.count});
  }
  trackingWindow_ = window;
}

void PowerHistory::Initialize(std::int64_t trackingWindow, std::int64_t monitorPollPeriod, std::int64_t cleanupPeriod,
                              std::int64_t wakeDetectionGap, std::int64_t idleThreshold, std::uint32_t maximumEntries,
                              bool enabled, const FileLocation& database) {
  SetTrackingWindow(trackingWindow);
  monitorPollPeriod_ = monitorPollPeriod;
  cleanupPeriod_ = cleanupPeriod;
  maximumEntries_ = maximumEntries;
  wakeDetectionGap_ = wakeDetectionGap;
  idleThreshold_ = idleThreshold;
  database_ = database;
  if (!enabled) return;
  if (LoadTwice("Power History: Failed to Initialize once, backing up log and trying to initialize with clean logs:{m}. {l}",
                "Power History: Failed to Initialize twice, disabling power tracking:"))
    enabled_ = true;
}

bool PowerHistory::LoadTwice(const char* firstFailure, const char* secondFailure) {
  try {
    Load();
    return true;
  } catch (...) {
    const std::string message = DescribeCurrentException();
    try {
      const std::string backup = logger_.Backup(sources_.apparentTime());
      Log(std::string(FormatText(UText(firstFailure), UText(message), UText(backup)).AsUText().View()));
      Load();
      return true;
    } catch (...) {
      Log(secondFailure + DescribeCurrentException());
      return false;
    }
  }
}

void PowerHistory::Load() {
  const std::int64_t t = sources_.apparentTime();
  logger_.Open(database_);
  logger_.LoadPowerEvents(t, trackingWindow_, systemHistory_);
  if (!systemHistory_.empty()) {
    lastSystemCode_ = systemHistory_.back().code;
    lastSystemTime_ = systemHistory_.back().time;
  }
  logger_.LoadMonitorEvents(t, trackingWindow_, sources_.monitorCount(), monitorHistory_);
  Cleanup(t);
}

void PowerHistory::Enable() {
  if (LoadTwice(
          "Power History: Failed to enable power tracking once, backing up log and trying to enable with clean logs:{m}. {l}",
          "Power History: Failed to enable power tracking twice, disabling power tracking:"))
    enabled_ = true;
  const std::int64_t now = sources_.apparentTime();
  for (const std::int32_t session : sources_.consoleSessions()) HandleActivity({LogOn, now, session});
}

void PowerHistory::Disable() {
  enabled_ = false;
  activeSessions_.clear();
  loggedOnSessions_.clear();
  monitorHistory_.clear();
  systemHistory_.clear();
  sessionHistories_.clear();
  sessionBaselines_.clear();
  sessionLastTimes_.clear();
  systemBaseline_.reset();
  monitorBaseline_.reset();
  try {
    logger_.Clear();
  } catch (...) {
    Log("Power History: Failed to clear database while disabling, will remove PowerHistory.db entirely: " +
        DescribeCurrentException());
    try {
      StoredDoor::Delete(StoredRow::PowerHistoryDatabase, database_);
    } catch (...) {
      // The next enable starts from the logger's load whatever is left.
    }
  }
}

void PowerHistory::AddSystemEntry(std::int32_t code, std::int64_t time) {
  const std::int64_t stamped = std::max(lastSystemTime_, time);
  lastSystemCode_ = code;
  lastSystemTime_ = stamped;
  systemHistory_.push_back({code, stamped});
  logger_.LogPowerEvent(stamped, code);
}

void PowerHistory::AddSystemEntryWithSessionMarks(std::int32_t code, std::int64_t time) {
  AddSystemEntry(code, time);
  const PowerHistoryEntry mark = systemHistory_.back();
  for (auto& [session, history] : sessionHistories_) {
    if (code == Sleep && !history.empty()) history.push_back(mark);
    if (code == Wake && !history.empty() && history.back().code == Sleep) history.push_back(mark);
  }
}

void PowerHistory::AddMonitorEntry(const MonitorHistoryEntry& entry) {
  if (monitorHistory_.empty() ? (monitorBaseline_ && SameMonitorEntry(*monitorBaseline_, entry))
                              : SameMonitorEntry(monitorHistory_.back(), entry))
    return;
  monitorHistory_.push_back(entry);
  logger_.LogMonitorEvent(entry.time, entry.code, entry.count);
}

void PowerHistory::AddMonitorOff(std::int64_t time) { AddMonitorEntry({AgentStopping, time, sources_.monitorCount()}); }

void PowerHistory::Defer(const ActivityEntry& entry) {
  deferred_.push_back(entry);
  if (pendingWakeTime_ && entry.time > *pendingWakeTime_ + wakeDetectionGap_) FlushDeferred();
  else if (entry.time > lastSystemTime_ + wakeDetectionGap_) pendingWakeTime_ = entry.time;
}

void PowerHistory::FlushDeferred() {
  AddSystemEntryWithSessionMarks(Wake, pendingWakeTime_.value_or(lastSystemTime_));
  ReplayDeferred();
}

void PowerHistory::ReplayDeferred() {
  std::list<ActivityEntry> entries;
  entries.swap(deferred_);
  for (const ActivityEntry& entry : entries) HandleActivity(entry);
  pendingWakeTime_.reset();
}

void PowerHistory::HandleActivity(const ActivityEntry& entry) {
  const std::int32_t session = entry.session;
  if (entry.code != LogOff) {
    auto& history = sessionHistories_[session];
    auto& baseline = sessionBaselines_[session];
    if (history.empty() && !baseline) history.push_back({HistoryStart, entry.time});
  }
  auto& last = sessionLastTimes_[session];
  const std::int64_t t = last ? std::max(*last, entry.time) : entry.time;
  last = t;
  if (entry.code == LogOff) {
    sessionHistories_.erase(session);
    sessionBaselines_[session].reset();
    loggedOnSessions_.erase(session);
    activeSessions_.erase(session);
    if (loggedOnSessions_.empty()) AddSystemEntry(LogOff, t);
    else if (activeSessions_.empty() && lastSystemCode_ != UserIdle) AddSystemEntry(UserIdle, t);
    return;
  }
  sessionHistories_[session].push_back({entry.code, t});
  switch (entry.code) {
    case UserActive:
      if (activeSessions_.empty()) AddSystemEntry(UserActive, t);
      activeSessions_.insert(session);
      break;
    case UserIdle:
      activeSessions_.erase(session);
      if (activeSessions_.empty()) AddSystemEntry(UserIdle, t);
      break;
    case LogOn:
      if (loggedOnSessions_.empty()) AddSystemEntry(LogOn, t);
      else if (activeSessions_.empty()) AddSystemEntry(UserActive, t);
      loggedOnSessions_.insert(session);
      activeSessions_.insert(session);
      break;
    default: break;
  }
}

void PowerHistory::PollMonitors(std::int64_t time) {
  if (lastMonitorPollTime_ && time - *lastMonitorPollTime_ < monitorPollPeriod_) return;
  lastMonitorPollTime_ = time;
  // This platform reports no monitor information of its own: the count is checked instead.
  CheckMonitorCount();
}

void PowerHistory::CheckMonitorCount() {
  std::optional<std::int32_t> count;
  try {
    count = sources_.monitorCount();
  } catch (...) {
    Log("Power History: Failed to get the monitor count.");
    return;
  }
  if (!count) return;
  const std::int32_t code = !monitorHistory_.empty() ? monitorHistory_.back().code
                            : monitorBaseline_        ? monitorBaseline_->code
                                                      : MonitorsOn;
  AddMonitorEntry({code, sources_.apparentTime(), count});
}

void PowerHistory::Cleanup(std::int64_t time) {
  if (lastCleanupTime_ && time - *lastCleanupTime_ < cleanupPeriod_) return;
  lastCleanupTime_ = time;
  const std::int64_t cutoff = time - trackingWindow_;
  const std::int64_t monitorKept = Trim(monitorHistory_, monitorBaseline_, cutoff, maximumEntries_,
                                        [](const MonitorHistoryEntry& e) { return MonitorHistoryEntry{HistoryStart, e.time, e.count}; });
  const auto start = [](const PowerHistoryEntry& e) { return PowerHistoryEntry{HistoryStart, e.time}; };
  const std::int64_t systemKept = Trim(systemHistory_, systemBaseline_, cutoff, maximumEntries_, start);
  for (auto& [session, history] : sessionHistories_) Trim(history, sessionBaselines_[session], cutoff, maximumEntries_, start);
  logger_.PruneMonitorEvents(monitorKept, monitorHistory_.size() >= maximumEntries_);
  logger_.PrunePowerEvents(systemKept, systemHistory_.size() >= maximumEntries_);
}

// False when the batch ends here (the agent stops).
bool PowerHistory::ApplyMessage(const PowerHistoryEventMessage& message, std::int64_t now, std::int64_t apparent) {
  const auto converted = [&](std::int64_t t) { return std::max(lastSystemTime_, apparent + (t - now)); };
  switch (message.code) {
    case PowerEventCode::TrackingWindow: SetTrackingWindow(static_cast<const TimeIntervalSettingEventMessage&>(message).interval); return true;
    case MonitorPollPeriod: monitorPollPeriod_ = static_cast<const TimeIntervalSettingEventMessage&>(message).interval; return true;
    case CleanupPeriod: cleanupPeriod_ = static_cast<const TimeIntervalSettingEventMessage&>(message).interval; return true;
    case PowerEventCode::MaximumEntries: maximumEntries_ = static_cast<const UIntSettingEventMessage&>(message).value; return true;
    case PowerEventCode::IdleThreshold: idleThreshold_ = static_cast<const TimeIntervalSettingEventMessage&>(message).interval; return true;
    default: break;
  }
  if (!enabled_) {
    if (message.code == PowerEventCode::Enable) Enable();
    return true;
  }
  switch (message.code) {
    case PowerEventCode::Disable: Disable(); return true;
    case SystemActive:
    case SystemIdle:
      if (!loggedOnSessions_.empty())
        AddSystemEntry(message.code == SystemActive ? UserActive : UserIdle,
                       converted(static_cast<const PowerEventMessage&>(message).time));
      return true;
    case UserActive:
    case UserIdle:
    case LogOn:
    case LogOff: {
      const auto& activity = static_cast<const ActivityEventMessage&>(message);
      const ActivityEntry entry{activity.code, converted(activity.time), activity.session};
      if (lastSystemCode_ == Sleep) Defer(entry);
      else HandleActivity(entry);
      return true;
    }
    case Sleep: {
      const std::int64_t time = converted(static_cast<const PowerEventMessage&>(message).time);
      if (lastSystemCode_ == Sleep) {
        if (!pendingWakeTime_) pendingWakeTime_ = deferred_.empty() ? time : deferred_.front().time;
        FlushDeferred();
      }
      AddSystemEntryWithSessionMarks(Sleep, time);
      AddMonitorOff(systemHistory_.back().time);
      return true;
    }
    case Wake:
      AddSystemEntryWithSessionMarks(Wake, converted(static_cast<const PowerEventMessage&>(message).time));
      ReplayDeferred();
      return true;
    case AgentStopping: {
      const std::int64_t time = converted(static_cast<const PowerEventMessage&>(message).time);
      if (lastSystemCode_ == Sleep) AddSystemEntryWithSessionMarks(Wake, time);
      AddSystemEntry(AgentStopping, time);
      AddMonitorOff(systemHistory_.back().time);
      return false;
    }
    default: return true;
  }
}

void PowerHistory::ProcessEvents() {
  std::list<std::unique_ptr<PowerHistoryEventMessage>> batch;
  {
    ReentrantMutexGuard guard(queueLock_.Lock());
    batch.swap(queue_);
  }
  try {
    const std::int64_t now = sources_.wallClock();
    const std::int64_t apparent = sources_.apparentTime();
    for (const auto& message : batch)
      if (!ApplyMessage(*message, now, apparent)) return;
    if (enabled_) {
      PollMonitors(apparent);
      Cleanup(apparent);
    }
  } catch (...) {
    Log("Power History: Failed to process system and monitor events - " + DescribeCurrentException());
  }
}

PowerHistory& ClientPowerHistoryContext::Tracker() {
  if (!tracker_) throw InvalidPowerHistory();
  return *tracker_;
}

std::int64_t ClientPowerHistoryContext::GetTrackingWindow() { return Tracker().TrackingWindow(); }

std::int64_t ClientPowerHistoryContext::GetCurrentTime() {
  Tracker();
  return apparentTime_();
}

namespace {

template <typename Entry>
std::list<Entry> WithBaseline(const std::list<Entry>& history, const std::optional<Entry>& baseline) {
  std::list<Entry> copy = history;
  if (baseline) copy.push_front(*baseline);
  return copy;
}

}  // namespace

std::list<PowerHistoryEntry> ClientPowerHistoryContext::GetSessionHistory(std::int32_t session) {
  PowerHistory& tracker = Tracker();
  return WithBaseline(tracker.SessionHistory(session), tracker.SessionBaseline(session));
}

std::list<PowerHistoryEntry> ClientPowerHistoryContext::GetPowerHistory() {
  return WithBaseline(Tracker().SystemHistory(), Tracker().SystemBaseline());
}

std::list<MonitorHistoryEntry> ClientPowerHistoryContext::GetMonitorHistory() {
  return WithBaseline(Tracker().MonitorHistory(), Tracker().MonitorBaseline());
}
