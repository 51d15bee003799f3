/*
 * Parses the list's epoch text once; the flag is set last, so a parse that throws can be tried
 * again.
 */
#include "sites/gather/file_list_epoch.h"

#include "relevance/datetime/time_parser.h"

bool FileListEpoch::Parse(const FileListHeader& header) {
  if (parsed_) return true;
  if (header.actionSiteEpoch.empty()) return false;
  value_ = ParseTimeWithZone(UText(header.actionSiteEpoch));
  parsed_ = true;
  return true;
}
