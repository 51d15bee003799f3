#include "agent/core/child_ui_acceleration.h"

#include "agent/core/event_message_log.h"
#include "relevance/datetime/date_time.h"
#include "settings/debug_messages.h"

namespace {

std::int64_t LocalMicroseconds() {
  const DateTime now = NowWithLocalZone();
  return now.ToMicroseconds() + now.zone.microseconds;
}

void SayIfDetailed(const std::string& text) {
  if (DebugMessageLevelAbove9()) EmitDebugMessage(UText(text));
}

}  // namespace

ChildUIAcceleration::ChildUIAcceleration(std::string activity, std::uint32_t maximumCount, std::uint32_t limitMinutes,
                                         Clock clock)
    : maximumCount_(maximumCount), limitMinutes_(limitMinutes), activity_(std::move(activity)),
      clock_(clock ? clock : LocalMicroseconds) {}

bool ChildUIAcceleration::ShouldSkip() {
  const std::int64_t now = clock_();
  // A clock set back moves the start rather than giving a negative duration.
  if (start_ == kNotStarted || start_ > now) start_ = now;
  if (count_ < maximumCount_) {
    if (++count_ == 1) SayIfDetailed("Skipping " + activity_ + " processing for child UI acceleration.");
    return true;
  }
  if (now - start_ < static_cast<std::int64_t>(limitMinutes_) * 60'000'000) {
    ++count_;
    return true;
  }
  if (!gaveUp_) {
    SayIfDetailed("Resuming normal " + activity_ + " processing (child UI driving too hard).");
    gaveUp_ = true;
  }
  return false;
}

void ChildUIAcceleration::Reset() {
  start_ = kNotStarted;
  count_ = 0;
  gaveUp_ = false;
}
