#include "agent/core/child_ui_acceleration.h"

#include <algorithm>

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

// Never destroyed: limiters owned by singletons leave it during the exit's destructors.
std::vector<ChildUIAccelerationRecord*>& Registered() {
  static auto* records = new std::vector<ChildUIAccelerationRecord*>;
  return *records;
}

}  // namespace

ChildUIAcceleration::ChildUIAcceleration(std::string activity, std::uint32_t maximumCount, std::uint32_t limitMinutes,
                                         Clock clock)
    : maximumCount_(maximumCount), limitMinutes_(limitMinutes), clock_(clock ? clock : LocalMicroseconds) {
  record_.name = std::move(activity);
  Registered().push_back(&record_);
}

ChildUIAcceleration::~ChildUIAcceleration() { std::erase(Registered(), &record_); }

std::vector<ChildUIAccelerationRecord*> ChildUIAcceleration::Entries() { return Registered(); }

bool ChildUIAcceleration::ShouldSkip() {
  const std::int64_t now = clock_();
  std::int64_t& start = record_.time;
  std::uint32_t& count = record_.activeCount;
  // A clock set back moves the start rather than giving a negative duration.
  if (start == ChildUIAccelerationRecord::kNotSet || start > now) start = now;
  if (count < maximumCount_) {
    if (++count == 1) SayIfDetailed("Skipping " + record_.name + " processing for child UI acceleration.");
    return true;
  }
  if (now - start < static_cast<std::int64_t>(limitMinutes_) * 60'000'000) {
    ++count;
    return true;
  }
  if (record_.flag == 0) {
    SayIfDetailed("Resuming normal " + record_.name + " processing (child UI driving too hard).");
    record_.flag = 1;
  }
  return false;
}

void ChildUIAcceleration::Reset() {
  record_.time = ChildUIAccelerationRecord::kNotSet;
  record_.activeCount = 0;
  record_.flag = 0;
}
