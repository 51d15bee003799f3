#include "settings/own_file_losses.h"

#include <cerrno>
#include <cstring>

#include "platform/exceptions/error_number_text.h"
#include "platform/text_range.h"
#include "settings/settings_roots.h"

namespace {

int ValueCount(const IniDictionary* dictionary) {
  int count = 0;
  if (dictionary)
    for (int i = 0; i < dictionary->count; ++i) count += dictionary->hasValue[i] ? 1 : 0;
  return count;
}

// The entries that held a value before and hold none now.
int LostCount(const IniDictionary* before, const IniDictionary* after) {
  int lost = 0;
  for (int i = 0; i < before->count; ++i)
    if (before->hasValue[i] && !IniDictionary::GetString(after, before->names[i].c_str())) ++lost;
  return lost;
}

bool IsOwnOption(const std::string& name) {
  static const std::string prefix = std::string(kGlobalOptionsKeyPath) + ":";
  return name.size() > prefix.size() && StartsWithIgnoringCase(UText(name), UText(prefix));
}

int OwnOptionCount(const IniDictionary* dictionary) {
  int count = 0;
  if (dictionary)
    for (int i = 0; i < dictionary->count; ++i) count += dictionary->hasValue[i] && IsOwnOption(dictionary->names[i]);
  return count;
}

}  // namespace

int SettingCount(const IniDictionary* dictionary) { return ValueCount(dictionary); }

bool EmptiedOfSettings(const IniDictionary* before, const IniDictionary* after) {
  return after && ValueCount(before) > 0 && ValueCount(after) == 0;
}

int KeepOwnOptions(const IniDictionary* before, IniDictionary* after) {
  if (!before || !after) return 0;
  int kept = 0;
  for (int i = 0; i < before->count; ++i) {
    const std::string& name = before->names[i];
    if (!before->hasValue[i] || !IsOwnOption(name) || IniDictionary::GetString(after, name.c_str())) continue;
    const std::string section = name.substr(0, name.find(':'));
    if (!IniDictionary::Contains(after, section.c_str())) IniDictionary::Set(after, section.c_str(), nullptr);
    IniDictionary::Set(after, name.c_str(), before->values[i].c_str());
    ++kept;
  }
  return kept;
}

std::string UnreadableOwnFile(const FileLocation& path, const IniDictionary* read) {
  if (!read || ValueCount(read) > 0) return std::string();
  const std::int64_t lines = static_cast<std::int64_t>(read->ignoredLines) + read->overlongLines;
  if (lines == 0) return std::string();
  return "The settings file " + path.DisplayText() + " holds " + std::to_string(lines) +
         (lines == 1 ? " line" : " lines") + " and not one setting the agent can read";
}

std::string OwnFileLossNotice(const FileLocation& path, const IniDictionary* before, const IniDictionary* after,
                              int openError, bool ownOptionsKept) {
  const int held = ValueCount(before);
  if (held == 0) return std::string();
  const std::string idEntry = std::string(kGlobalOptionsKeyPath) + ":ComputerId";
  const char* idBefore = IniDictionary::GetString(before, idEntry.c_str());
  const char* idAfter = IniDictionary::GetString(after, idEntry.c_str());
  const bool idLost = idBefore && (!idAfter || std::strcmp(idBefore, idAfter) != 0);
  const int left = ValueCount(after);
  if (!idLost && left > 0) return std::string();

  std::string line = "The settings file " + path.DisplayText();
  if (!after)
    line += openError == ENOENT ? " is gone" : " can no longer be read (" + ErrorNumberText(openError) + ")";
  else
    line += left == 0 ? " was emptied or holds no setting" : " was cut short or replaced";
  line += ": " + std::to_string(LostCount(before, after)) + " of the " + std::to_string(held) +
          " settings the agent read from it are gone";
  if (idLost && idAfter)
    line += std::string(", and its computer id ") + idBefore + " now reads " + idAfter;
  else if (idLost)
    line += std::string(", its computer id ") + idBefore + " among them";
  if (after && after->ignoredLines > 0)
    line += ", and " + std::to_string(after->ignoredLines) + " of its lines are no settings";
  if (ownOptionsKept && OwnOptionCount(before) > 0)
    line += ": the agent keeps the GlobalOptions it read and writes them back with its next change of the file.";
  else
    line += idLost ? ": started again without it, the agent registers as a new computer unless the file is put back."
                   : ".";
  return line;
}
