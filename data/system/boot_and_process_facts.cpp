// Boot time and per-process facts over the process-facts layer, with the buffer rules of
// their callers: a text that does not fit with its terminator is not stored at all.
#include "data/system/boot_and_process_facts.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

namespace {

bool StoreTerminated(const std::string& text, char* buffer, std::size_t capacity) {
  if (text.empty() || text.size() >= capacity) return false;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

std::int32_t GetSystemBootTime(const ProcessFacts& facts) {
  std::int64_t seconds = facts.BootTime();
  // Times past the 32-bit range are not boot times this interface can tell.
  return seconds > 0 && seconds <= INT32_MAX ? static_cast<std::int32_t>(seconds) : 0;
}

bool ReadProcessPsinfo(std::int64_t pid, char* name, std::size_t capacity, std::int64_t& parentPid,
                       std::int64_t& uid, std::int64_t& effectiveUid, const ProcessFacts& facts) {
  parentPid = uid = effectiveUid = -1;
  ProcessRecord record;
  if (!facts.ReadProcess(pid, record)) return false;
  parentPid = record.parentPid;
  uid = record.uid;
  effectiveUid = record.effectiveUid;
  return StoreTerminated(record.name, name, capacity);
}

bool GetProcessExecutablePath(std::int64_t pid, char* path, std::size_t capacity, const ProcessFacts& facts) {
  std::string found;
  if (!facts.ReadExecutablePath(pid, found)) return false;
  return StoreTerminated(found, path, capacity);
}

bool ProcessExecutablePathsAvailable() {
  // 2: not yet known. Threads that meet the first call together all store the same answer.
  static std::atomic<int> state{2};
  int known = state.load(std::memory_order_relaxed);
  if (known != 2) return known == 1;
  char path[1024];
  known = GetProcessExecutablePath(::getpid(), path, sizeof path) ? 1 : 0;
  state.store(known, std::memory_order_relaxed);
  return known == 1;
}
