// Skipping a phase while a child user interface drives the agent (see child_ui_limiter.h).
#include "agent/archives/child_ui_limiter.h"

#include "agent/core/event_message_log.h"
#include "settings/debug_messages.h"

namespace {

std::vector<ChildUILimiter*>& Registered() {
  static std::vector<ChildUILimiter*> limiters;
  return limiters;
}

void Debug(const std::string& text) {
  if (GetDebugMessageLevel() > 9) EmitDebugMessage(UText(text));
}

}  // namespace

ChildUILimiter::ChildUILimiter(std::string name, std::uint32_t count, std::uint32_t minutes)
    : limitCount(count), limitMinutes(minutes), label(std::move(name)) {
  Registered().push_back(this);
}

const std::vector<ChildUILimiter*>& ChildUILimiter::All() { return Registered(); }

bool ChildUILimiter::ShouldSkip(std::int64_t now) {
  if (givenUp) return false;
  if (firstSkipTime == kNotSet) firstSkipTime = now;
  const std::int64_t limit = static_cast<std::int64_t>(limitMinutes) * 60 * 1000000;
  if (skipCount < limitCount || now - firstSkipTime < limit) {
    if (skipCount == 0) Debug("Skipping " + label + " processing for child UI acceleration.");
    ++skipCount;
    return true;
  }
  Debug("Resuming normal " + label + " processing (child UI driving too hard).");
  givenUp = true;
  return false;
}

void ChildUILimiter::Reset() {
  firstSkipTime = kNotSet;
  skipCount = 0;
  givenUp = false;
}
