#include "clientui/client_state.h"

#include <chrono>

namespace {

std::int64_t SystemNow() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::int64_t (*theClock)() = SystemNow;
ClientWindows* theWindows = nullptr;

}  // namespace

ClientUIState& TheClientUIState() {
  static ClientUIState state;
  return state;
}

std::int64_t ClientNow() { return theClock(); }
void SetClientClock(std::int64_t (*clock)()) { theClock = clock ? clock : SystemNow; }

ClientWindows& TheClientWindows() {
  static ClientWindows nothing;
  return theWindows ? *theWindows : nothing;
}
void SetClientWindows(ClientWindows* windows) { theWindows = windows; }
bool ClientWindowsInstalled() { return theWindows != nullptr; }
