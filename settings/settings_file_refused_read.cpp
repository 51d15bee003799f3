// The agent's own settings file made unreadable while the agent runs (its mode set to 000, say):
// the agent goes on with the settings it holds rather than lose them all, and the file, which may
// hold what the agent never read, is kept as it is. Once it can be read again and still holds what
// the agent held when it could no longer be read, it takes what the agent holds now, its changes
// meanwhile among them; edited meanwhile, it is read as any edit is.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/exceptions/error_number_text.h"
#include "platform/files/stored_door.h"
#include "settings/settings_file.h"
#include "settings/settings_notices.h"

bool SettingsFileChain::HeldThroughRefusedRead(Row& row, int descriptor, int openError, const struct stat& status) {
  if (&row != &rows_[0] || role_ != SettingsFileRole::Agent) return false;
  if (descriptor < 0) {
    // Nothing held (the first read): the start's own check refuses such a file.
    if (!row.dictionary) return false;
    if (!heldThroughRefusedRead_) {
      heldThroughRefusedRead_ = true;
      // A file of no readable setting that the agent keeps as it is was never the agent's to write.
      heldFrom_.reset();
      if (std::string text; !ownFileKept_ && IniDictionary::Render(row.dictionary.get(), text)) heldFrom_ = std::move(text);
      SettingsNotices::Say("The settings file " + row.path.DisplayText() + " can no longer be read (" +
                           ErrorNumberText(openError) +
                           "): it is kept as it is, and the agent goes on with the settings it holds, its changes "
                           "held in memory until the file can be read again.");
    }
    ownFileKept_ = true;
    Remember(row, status);
    return true;
  }
  if (!heldThroughRefusedRead_) return false;
  heldThroughRefusedRead_ = false;
  ownFileKept_ = false;
  const std::optional<std::string> heldFrom = std::move(heldFrom_);
  heldFrom_.reset();
  if (!heldFrom) return false;
  const IniDictionaryPtr read(IniDictionary::LoadFromDescriptor(descriptor));
  std::string text;
  if (!read || !IniDictionary::Render(read.get(), text) || text != *heldFrom) {
    // The load reads the file from its start.
    ::lseek(descriptor, 0, SEEK_SET);
    return false;
  }
  Remember(row, status);
  if (SaveAgentFile(true)) {
    StoredDoor::Written(row.path);
    SettingsNotices::Say("The settings file " + row.path.DisplayText() +
                         " can be read again: the settings the agent held, its changes meanwhile among them, are "
                         "written to it.");
  } else {
    StoredDoor::TellUnwritable(StoredRow::SettingsFile, row.path, errno);
  }
  return true;
}
