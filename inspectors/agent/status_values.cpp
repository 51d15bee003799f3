// Times and owner names of status records.
#include "inspectors/agent/status_values.h"

#include "data/system/user_lookup.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/calendar_values.h"
#include "relevance/types/int64_arithmetic.h"
#include "text/strings/local_conversions.h"

std::int64_t TimeOfSeconds(std::int64_t seconds) { return Int64TimesChecked(seconds, Calendar::OneSecond); }

std::string GroupNameForGid(gid_t gid) {
  std::string name;
  if (FindGroupNameById(gid, name) != 0) throw NoSuchObject();
  return ConvertLocal8BitToUTF8(UText(name)).AsUText().ToStdString();
}
