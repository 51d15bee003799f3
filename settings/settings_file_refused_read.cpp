// The agent's own settings file made unreadable while the agent runs (its mode set to 000, say):
// the agent goes on with the settings it holds rather than lose them all, and the file, which may
// hold what the agent never read, is kept as it is. Once it can be read again and is still the
// file the agent read, it takes what the agent held, its changes meanwhile among them.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/exceptions/error_number_text.h"
#include "platform/files/stored_door.h"
#include "settings/settings_file.h"
#include "settings/settings_notices.h"

bool SettingsFileChain::RemembersButItsStatus(const Row& row, struct stat status) const {
  const std::int64_t changed = row.changeTime.load();
  status.st_ctim.tv_sec = static_cast<time_t>(changed / 1000000000);
  status.st_ctim.tv_nsec = static_cast<long>(changed % 1000000000);
  return Remembers(row, status);
}

bool SettingsFileChain::HeldThroughRefusedRead(Row& row, int descriptor, int openError, const struct stat& status) {
  if (&row != &rows_[0] || role_ != SettingsFileRole::Agent) return false;
  if (descriptor < 0) {
    // Nothing held (the first read): the start's own check refuses such a file.
    if (!row.dictionary) return false;
    if (!heldThroughRefusedRead_) {
      heldThroughRefusedRead_ = true;
      // A file of no readable setting the agent keeps as it is was never the agent's to write.
      heldFileIntact_ = !ownFileKept_;
      SettingsNotices::Say("The settings file " + row.path.DisplayText() + " can no longer be read (" +
                           ErrorNumberText(openError) +
                           "): it is kept as it is, and the agent goes on with the settings it holds, its changes "
                           "held in memory until the file can be read again.");
    }
    heldFileIntact_ = heldFileIntact_ && RemembersButItsStatus(row, status);
    ownFileKept_ = true;
    Remember(row, status);
    return true;
  }
  if (!heldThroughRefusedRead_) return false;
  heldThroughRefusedRead_ = false;
  ownFileKept_ = false;
  // Edited meanwhile, the file is read as any changed file is.
  if (!heldFileIntact_ || !RemembersButItsStatus(row, status)) return false;
  Remember(row, status);
  if (SaveAgentFile(true)) {
    StoredDoor::Written(row.path);
    StoredDoor::Written(SaveScratch());
    SettingsNotices::Say("The settings file " + row.path.DisplayText() +
                         " can be read again: the settings the agent held, its changes meanwhile among them, are "
                         "written to it.");
  } else {
    StoredDoor::TellUnwritable(StoredRow::SettingsFile, row.path, errno);
  }
  return true;
}
