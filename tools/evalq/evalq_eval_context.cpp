// The inner port reads nothing: it only asks whether the agent's pipe has something waiting,
// so the worker still finds the message there once the query has ended.
#include "tools/evalq/evalq_eval_context.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "relevance/engine/deferred_action.h"

using Helper = EVALQEvalContext::EvalQTimingInspectorInterrupterPortHelper;

namespace {

constexpr std::uint32_t kSleepSliceMs = 250;

}  // namespace

bool Helper::WaitReadable(int milliseconds) {
  struct pollfd watched = {descriptor_, POLLIN, 0};
  int result;
  do {
    result = ::poll(&watched, 1, milliseconds);
  } while (result < 0 && errno == EINTR);
  // A closed or failed pipe also makes poll return 1, so hang-up counts as readable here; a
  // timeout gives 0 and a poll error -1, both read as nothing waiting.
  return result > 0;
}

bool Helper::IsInterruptRequested() { return descriptor_ >= 0 && WaitReadable(0); }

std::uint32_t Helper::Sleep(std::uint32_t milliseconds) {
  while (milliseconds != 0) {
    const std::uint32_t slice = milliseconds < kSleepSliceMs ? milliseconds : kSleepSliceMs;
    if (descriptor_ >= 0) {
      using std::chrono::steady_clock;
      const steady_clock::time_point started = steady_clock::now();
      if (WaitReadable(static_cast<int>(slice))) {
        const auto slept = std::chrono::duration_cast<std::chrono::milliseconds>(steady_clock::now() - started);
        // Returns the time not slept. For Sleep(600) with input arriving 100 ms into the second
        // slice, 350 remain and 250 is returned. Capping at the slice keeps a late wake-up from
        // wrapping the unsigned result.
        return milliseconds - std::min<std::uint32_t>(static_cast<std::uint32_t>(slept.count()), slice);
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(slice));
    }
    // The slice never exceeds what is left, so the count lands exactly on zero: 600, 350, 100, 0.
    milliseconds -= slice;
  }
  return 0;
}

void Helper::ThrowIfInterruptRequested() {
  if (IsInterruptRequested()) throw ControlAction(ControlAction::kInterruptEvaluation);
}

void Helper::Interrupt() { throw ControlAction(ControlAction::kInterruptEvaluation); }

Helper& EVALQEvalContext::InnerPort() {
  static Helper port;
  return port;
}

EVALQEvalContext::EVALQEvalContext(std::int64_t notationBusyWaitMicroseconds)
    : TimingInspectorInterrupterPort(InnerPort()),
      EvalContext(static_cast<TimingInspectorInterrupterPort*>(this)),
      notations_(notationBusyWaitMicroseconds) {
  // The lambda captures nothing and finds its context through the argument, so the downcast holds
  // only while the hook is called with the facet of an EVALQEvalContext.
  NextSiteItem = [](InspectorTarnelContext& tarnels, const SiteRecord* site, TarnelRecord& item, bool relevantOnly,
                    bool offersOnly) {
    return static_cast<EVALQEvalContext&>(tarnels).notations_.Next(site, item, relevantOnly, offersOnly);
  };
}
