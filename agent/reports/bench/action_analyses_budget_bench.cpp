// The action analyses' pass over a site of many actions under the agent's CPU budget: the
// processor time the pass takes over its wall time, as a ratio to the share the work/sleep
// setting allows, beside the same pass with no budget (its speed the measure of the cost).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "agent/core/control_manager.h"
#include "agent/core/power_save.h"
#include "agent/reports/action_analyses.h"
#include "agent/reports/tests/report_test_support.h"
#include "query/eval_context.h"
#include "query/timing_interrupter_port.h"
#include "sites/client_cpu_budget.h"
#include "sites/content/notation_cache.h"

namespace {

constexpr int kActions = 3000;
constexpr std::uint64_t kFirstId = 1000;

double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

AgentCpuBudget* budget = nullptr;

class Bench : public ReportTests::ReportTest {
 public:
  void TestBody() override {}

  void Run() {
    SetUp();
    ActionAnalyses::SetEvaluationContext(&context_);
    AddItems(*actionSite, "actions.fxf", kActions, kFirstId);
    TimedPass();  // the first pass also writes each action's first notation
    const Pass free = TimedPass();
    std::printf("%d actions, no budget: %.3f s, cpu/wall %.3f\n", kActions, free.wall, free.cpu / free.wall);
    const struct {
      unsigned work, sleep;
    } settings[] = {{10, 90}, {20, 60}, {50, 50}};
    ControlManager control;
    for (const auto& s : settings) {
      TimingInspectorInterrupterPort port(control);
      EvaluationThrottle::Configure(port, s.sleep, s.work, 5000, 0, true);
      AgentCpuBudget portBudget(&port);
      budget = &portBudget;
      ClientCpuBudget::Install([] { budget->Checkpoint(); });
      const Pass pass = TimedPass();
      ClientCpuBudget::Install(nullptr);
      budget = nullptr;
      const double share = pass.cpu / pass.wall;
      const double allowed = static_cast<double>(s.work) / (s.work + s.sleep);
      std::printf("work/sleep %u/%u ms: %.3f s, cpu/wall %.4f, allowed %.4f, ratio %.3f; cpu over the free pass's %.3f\n",
                  s.work, s.sleep, pass.wall, share, allowed, share / allowed, pass.cpu / free.cpu);
    }
    ActionAnalyses::SetEvaluationContext(nullptr);
    TearDown();
  }

 private:
  struct Pass {
    double wall, cpu;
  };

  // Every action made due for its analysis again, then one pass.
  Pass TimedPass() {
    AdviceList& list = AdviceList::Instance();
    for (std::uint32_t index = 1; index <= kActions; ++index) {
      std::filesystem::remove(ActionFolder() + "/__" + std::to_string((kFirstId + index - 1) | 0x80000000u) + ".qtp");
      list.At(index).flags = (list.At(index).flags & ~0x40u) | 0x4000;
      NotationHandle handle(list.At(index));
      handle.GetForChange().flags |= 0x1000;
      handle.GetForUpdate().changeTime = handle.Get().timestamp + 1;
    }
    const double cpuStart = ProcessorSeconds();
    const auto start = std::chrono::steady_clock::now();
    ActionAnalyses::RunActionAnalyses(true);
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), ProcessorSeconds() - cpuStart};
  }

  EvalContext context_;
};

}  // namespace

int main() {
  Bench bench;
  bench.Run();
  return 0;
}
