#include "inspectors/agent/app_usage_statistics.h"

#include <algorithm>

UText AppUsageStatRecord::VersionText() const {
  std::size_t n = version.size();
  while (n > 0 && version[n - 1] == '\0') --n;
  return UText(version.data(), n);
}

void AppUsageStatRecord::SetVersion(UText text) {
  version.fill('\0');
  std::copy_n(text.begin, std::min(text.Length(), version.size()), version.begin());
}
