#include "settings/debug_messages.h"

#include <atomic>

namespace {
std::atomic<DebugMessages::Writer> installed{nullptr};
}  // namespace

void DebugMessages::Install(Writer writer) { installed.store(writer); }

void EmitDebugMessage(UText message) {
  if (DebugMessages::Writer writer = installed.load()) writer(message);
}
