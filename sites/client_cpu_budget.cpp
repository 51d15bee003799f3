// The installed CPU-budget check; main thread only, like the site code that calls it.
#include "sites/client_cpu_budget.h"

namespace {
ClientCpuBudget::CheckFunction installed = nullptr;
}

namespace ClientCpuBudget {

void Install(CheckFunction check) { installed = check; }

void Check() {
  if (installed) installed();
}

}  // namespace ClientCpuBudget
