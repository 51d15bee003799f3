// Opening a guard receiver on a context that carries the evaluation timer starts a fresh work
// slice: a question never inherits the step time an earlier one used up. The context is the
// query tools' own with the timing port beside it, as the query child builds it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "query/eval_context.h"
#include "query/evalq_guard_receiver.h"
#include "query/string_guard_receiver.h"
#include "query/timing_interrupter_port.h"
#include "relevance/engine/deferred_action.h"

namespace {

std::int64_t wallNow = 0;
std::int64_t Wall() { return wallNow; }
bool NoProcessorTime(std::int64_t& microseconds) {
  microseconds = 0;
  return false;
}

struct NeverInterrupted : TimingInspectorInterrupterPortHelper {
  std::uint32_t Sleep(std::uint32_t) override { return 0; }
  bool IsInterruptRequested() override { return false; }
  void ThrowIfInterruptRequested() override {}
  void Interrupt() override { throw ControlAction(ControlAction::kInterruptEvaluation); }
};

class TimedContext : public EvalContext, public TimingInspectorInterrupterPort {
 public:
  explicit TimedContext(TimingInspectorInterrupterPortHelper& inner)
      : TimingInspectorInterrupterPort(inner, {Wall, NoProcessorTime, 1}) {}
};

constexpr std::int64_t kStepLimit = 5'000'000;

TEST(GuardReceiverTimer, TheFirstOpenAfterAResetStartsAFreshWorkSlice) {
  const struct {
    const char* name;
    std::function<std::unique_ptr<ClauseGuardReceiver>(InspectorContext&)> make;
  } receivers[] = {
      {"evalq", [](InspectorContext& c) { return std::make_unique<evalqGuardReceiver>(c, false); }},
      {"string", [](InspectorContext& c) { return std::make_unique<StringGuardReceiver>(c); }},
  };
  for (const auto& r : receivers) {
    NeverInterrupted inner;
    TimedContext context(inner);
    const std::unique_ptr<ClauseGuardReceiver> guard = r.make(context);
    context.ResetTimer();
    wallNow += kStepLimit;
    EXPECT_FALSE(context.MayContinue()) << r.name << ": the step is used up";

    guard->Open();
    EXPECT_TRUE(context.MayContinue()) << r.name << ": the question starts a new step";

    // A further clause of the same question is no new question.
    wallNow += kStepLimit;
    guard->Receive("true");
    guard->Close();
    guard->Open();
    EXPECT_FALSE(context.MayContinue()) << r.name;

    guard->Reset();
    guard->Open();
    EXPECT_TRUE(context.MayContinue()) << r.name;
  }
}

}  // namespace
