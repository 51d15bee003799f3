// The content layer's services to the site code: content files are MessageFiles, and their
// notations are stored in, restored from and converted into the site database's rows.
#pragma once

#include "sites/content/omitted_file_list.h"

class ContentServices : public OmittedFileServices {
 public:
  // Makes these the process's services, with the advice list that restored items join. A site
  // loaded before would make plain items and restore no notations, and its stored check value,
  // which covers them, would not match.
  static void Install();

  std::unique_ptr<ContentItem> MakeItem(Site& site, const FileLocation& location, UText fileName, std::uint64_t size,
                                        std::int64_t date) override;
  void ReleaseItem(ContentItem& item) override;
  // The site's changed notations are written to their notation files before its rows are.
  void OpenMarkedForSite(Site& site) override;
  std::uint32_t StoreNotations(ContentItem& item, sqlite3* connection) override;
  void RestoreNotations(ContentItem& item, sqlite3* connection, ChecksumReceiver& crc) override;
  void CloseNotationFile(ContentItem& item) override;

  std::uint32_t InsertLegacyNotations(DataReader& reader, sqlite3* connection, UText siteName, std::uint32_t fileId,
                                      UpgradeFaults& faults) override;
  void ConvertLegacyNotations(DataReader& reader, int sourceLevel, bool earlyFormat, DataReceiver& output,
                              UpgradeFaults& faults) override;
  std::uint32_t UpgradeNotationRows(sqlite3* connection, UText siteName, int level, std::uint32_t fileId,
                                    UpgradeFaults& faults) override;
};
