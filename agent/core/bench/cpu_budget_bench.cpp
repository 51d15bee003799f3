// The agent's CPU budget under a busy loop: the processor time the loop takes, over the wall
// time, as a ratio to the share the work/sleep setting allows (work / (work + sleep)).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "agent/core/control_manager.h"
#include "agent/core/power_save.h"
#include "query/timing_interrupter_port.h"

namespace {

double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main() {
  struct Setting {
    unsigned work, sleep;
  } settings[] = {{10, 480}, {20, 60}, {50, 50}};
  ControlManager control;
  for (const Setting& s : settings) {
    TimingInspectorInterrupterPort port(control);
    EvaluationThrottle::Configure(port, s.sleep, s.work, 5000, 0, true);
    AgentCpuBudget budget(&port);
    const double cpuStart = ProcessorSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - wallStart < std::chrono::seconds(4)) budget.Checkpoint();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    const double share = (ProcessorSeconds() - cpuStart) / wall;
    const double allowed = static_cast<double>(s.work) / (s.work + s.sleep);
    std::printf("work/sleep %u/%u ms: cpu/wall %.4f, allowed %.4f, ratio %.3f\n", s.work, s.sleep, share, allowed,
                share / allowed);
  }
  return 0;
}
