// Session ids come from the process records of the facts source (the stat record of each
// /proc entry on Linux); a process whose record cannot be read is passed over.
#include "data/system/session_processes.h"

bool SessionHasProcesses(std::int64_t session, const ProcessFacts& facts) {
  for (const std::int64_t pid : facts.ProcessIds()) {
    if (pid == 0) continue;
    ProcessRecord record;
    if (facts.ReadProcess(pid, record) && record.session == session) return true;
  }
  return false;
}
