// The clock-shift tracker.
#include "agent/core/clock_shift_tracker.h"

#include <sys/time.h>
#include <time.h>

#include <string>

#include "agent/core/client_log.h"
#include "agent/core/client_state.h"
#include "agent/core/control_manager.h"
#include "agent/core/relay_selection_triggers.h"
#include "relevance/datetime/short_texts.h"
#include "relevance/datetime/time_parser.h"
#include "settings/debug_messages.h"

namespace {

constexpr std::int64_t kLogThreshold = 60000000;

std::int64_t ReadClockMilliseconds(clockid_t clock, bool& ok) {
  timespec now{};
  ok = ::clock_gettime(clock, &now) == 0;
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

std::atomic<bool> setSystemTimeFromServer{false};

}  // namespace

std::int64_t SystemTimeMicroseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

std::int64_t MonotonicMilliseconds() {
  static const bool monotonic = [] {
    bool ok = false;
    ReadClockMilliseconds(CLOCK_MONOTONIC, ok);
    return ok;
  }();
  bool ok = false;
  return ReadClockMilliseconds(monotonic ? CLOCK_MONOTONIC : CLOCK_REALTIME, ok);
}

bool SetSystemClockSeconds(std::int64_t seconds) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(seconds);
  return ::settimeofday(&value, nullptr) == 0;
}

ClockShiftTracker& ClockShiftTracker::Instance() {
  static ClockShiftTracker tracker{Clocks{}};
  return tracker;
}

ClockShiftTracker::ClockShiftTracker(Clocks clocks) : clocks_(clocks) {
  startBase_.store(clocks_.localTime() - ClientSettings::GetLastKnownClockShift());
  monotonicBase_.store(clocks_.monotonicMilliseconds());
}

std::int64_t ClockShiftTracker::ApparentServerTime() const {
  std::int64_t base, monotonic;
  for (;;) {
    const std::uint32_t before = sequence_.load(std::memory_order_acquire);
    const std::int64_t corrected = correctedBase_.load(std::memory_order_acquire);
    base = corrected != 0 ? corrected : startBase_.load(std::memory_order_acquire);
    monotonic = monotonicBase_.load(std::memory_order_acquire);
    std::atomic_thread_fence(std::memory_order_acquire);
    if ((before & 1) == 0 && sequence_.load(std::memory_order_relaxed) == before) break;
  }
  return base + (clocks_.monotonicMilliseconds() - monotonic) * 1000;
}

void ClockShiftTracker::Store(std::int64_t corrected, std::int64_t monotonic) {
  sequence_.fetch_add(1, std::memory_order_acq_rel);
  correctedBase_.store(corrected, std::memory_order_release);
  monotonicBase_.store(monotonic, std::memory_order_release);
  sequence_.fetch_add(1, std::memory_order_release);
}

void ClockShiftTracker::SetShift(std::int64_t time) {
  ClientSettings::SetLastKnownClockShift(clocks_.localTime() - time);
}

void ClockShiftTracker::Correct(UText dateValue, bool setSystemTime, std::int64_t expected) {
  std::int64_t server = 0;
  if (dateValue.Length() != 0) {
    try {
      server = ParseTimeWithZone(dateValue).ToMicroseconds();
    } catch (const std::exception&) {
      server = 0;
    }
  }
  // A date at or before 1970 is no server time: the tracker keeps its base.
  if (server > 0) {
    Store(server, clocks_.monotonicMilliseconds());
    SetShift(server);
    if (setSystemTime) {
      LogMessage(UText("Set time from registration server time"));
      if (!clocks_.setSystemClock(server / 1000000)) EmitDebugMessage(UText("Failed to set time"));
    } else {
      const std::int64_t difference = server - expected;
      if (difference > kLogThreshold)
        LogMessage(UText("Server time is greater than expected.  Increasing apparent server time by " +
                         FormatTimeIntervalIntoShortText(difference).ToStdString()));
      else if (difference < -kLogThreshold)
        LogMessage(UText("Server time is less than expected.  Reducing apparent server time by " +
                         FormatTimeIntervalIntoShortText(-difference).ToStdString()));
    }
  }
  if (auto check = TheControlHooks().checkLockStateTime) check(ApparentServerTime());
}

void CorrectServerTime(UText dateValue, bool setSystemTime, std::int64_t expected) {
  ClockShiftTracker::Instance().Correct(dateValue, setSystemTime, expected);
}

bool ApparentServerTimeReached(UText timeText, bool utc) {
  std::int64_t time = 0;
  try {
    time = ParseTime(timeText, utc ? ZoneOffset{} : LocalTimeZoneOffset()).ToMicroseconds();
  } catch (const std::exception&) {
    return true;
  }
  return time <= ClockShiftTracker::Instance().ApparentServerTime();
}

bool GetSetSystemTimeFromServer() { return setSystemTimeFromServer.load(); }
void SetSetSystemTimeFromServer(bool set) { setSystemTimeFromServer.store(set); }

bool RequestClockSynchronisation() {
  SetSetSystemTimeFromServer(true);
  RelaySelectionTriggers::Instance().SetRegistrationReason(TriggerReason::kSynchronizeToServerTime);
  return true;
}
