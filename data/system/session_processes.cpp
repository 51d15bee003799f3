// Session ids come from the process records of the facts source (the stat record of each
// /proc entry on Linux); a process whose record cannot be read is passed over.
#include "data/system/session_processes.h"

#include "platform/files/file_error.h"

bool SessionHasProcesses(std::int64_t session, const ProcessFacts& facts) {
  std::vector<std::int64_t> ids;
  try {
    ids = facts.ProcessIds();
  } catch (const FileIOError&) {
    // Nothing shows the session still running, so a wait for its end ends.
    return false;
  }
  for (const std::int64_t pid : ids) {
    if (pid == 0) continue;
    ProcessRecord record;
    if (facts.ReadProcess(pid, record) && record.session == session) return true;
  }
  return false;
}
