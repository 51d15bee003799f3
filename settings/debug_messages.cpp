#include "settings/debug_messages.h"

#include <atomic>

namespace {
std::atomic<DebugMessages::Writer> installed{nullptr};
}  // namespace

DebugMessages::Writer DebugMessages::Install(Writer writer) { return installed.exchange(writer); }

void EmitDebugMessage(UText message) {
  if (DebugMessages::Writer writer = installed.load()) writer(message);
}
