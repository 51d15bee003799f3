/*
 * Turns a failed operator new into MemoryFullError through the process-wide new-handler.
 */
#include "platform/memory/memory_full.h"

namespace {

[[noreturn]] void RaiseMemoryFull() { throw MemoryFullError(); }

}  // namespace

void InstallNewHandler() { std::set_new_handler(&RaiseMemoryFull); }
