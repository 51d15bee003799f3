// The fixed folders, masthead locations and site names.
#include "settings/client_folders.h"

#include "data/numerals/numerals.h"
#include "platform/system_paths.h"
#include "text/charset/action_masthead_path.h"

const FileLocation& DefaultStorageLocation() {
  static const FileLocation location(SystemPaths::Map("/var/opt/TVKClient"));
  return location;
}

const FileLocation& DefaultLibLocation() {
  static const FileLocation location(SystemPaths::Map("/opt/TVKClient/TVKLib"));
  return location;
}

const FileLocation& GetActionMastheadLocation() {
  static const FileLocation location(GetActionMastheadPath());
  return location;
}

const FileLocation& GetActionMastheadBackupPath() {
  static const FileLocation location(GetActionMastheadPath() + ".bak1024");
  return location;
}

std::string VuzazuVedeName() { return "vuzazuvede"; }

std::string MailboxSiteName(std::uint64_t computerId) {
  return "mailboxsite" + FormatDecimal64(computerId, 1).Text().ToStdString();
}

std::string OperatorSiteName(std::uint32_t operatorNumber) {
  return "opsite" + FormatDecimal32(operatorNumber, 1).Text().ToStdString();
}
