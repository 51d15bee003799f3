#include "actions/script/present_downloads.h"

#include "actions/downloads/download_cache.h"
#include "actions/downloads/download_item.h"
#include "actions/downloads/hash_verify_acceleration.h"
#include "actions/downloads/redirection_index.h"
#include "platform/files/file_error.h"
#include "platform/files/file_status.h"
#include "platform/files/stored_door.h"

namespace {

void AppendJoined(std::string& text, const std::string& piece) {
  if (!text.empty()) text += ", ";
  text += piece;
}

// Ends the acceleration however the placement is left.
struct AccelerationEnd {
  HashVerifyAcceleration* acceleration;
  ~AccelerationEnd() {
    if (acceleration) acceleration->End();
  }
};

}  // namespace

bool PlacePresentDownloads(DownloadList& list, const FileLocation& downloadFolder, const FileLocation& namedFolder,
                           Interruptor& interruptor, HashVerifyAcceleration* acceleration) {
  const AccelerationEnd end{acceleration};
  RedirectionIndex index(list);
  std::string computedHashes;
  std::string positions;
  std::uint32_t missing = 0;
  for (std::size_t i = 0; i < index.records.size(); ++i) {
    const RedirectionRecord& record = index.records[i];
    DownloadItem& item = list.At(static_cast<std::uint32_t>(i));
    if (!item.active || record.isSynonym || record.isDuplicate) continue;
    const FileLocation content(downloadFolder, item.ContentFileName().AsUText());
    if (ExistsWithoutFollowing(content)) {
      if (record.hasHash) {
        std::string computed;
        if (acceleration) acceleration->Begin();
        const HashCheck check = VerifyFileHash(content, record.hashValue.AsUText(), record.hashAlgorithm.AsUText(),
                                               computed, interruptor);
        if (check != HashCheck::Matches) {
          StoredDoor::Delete(StoredRow::DownloadArea, content);
          // A digest the verification could not compute still counts the item as missing.
          if (!computed.empty()) {
            AppendJoined(computedHashes, computed);
            AppendJoined(positions, std::to_string(i + 1));
          }
          ++missing;
          continue;
        }
      }
      if (record.PlaceNamedFiles(downloadFolder, namedFolder, content, true) == RedirectionRecord::Placement::Complete)
        item.placed = true;
    } else if (record.PlaceNamedFiles(downloadFolder, namedFolder, FileLocation(), false) ==
               RedirectionRecord::Placement::Complete) {
      item.placed = true;
    } else {
      ++missing;
    }
  }
  if (!computedHashes.empty()) throw DownloadHashMismatchErrorInfo(computedHashes, positions);
  return missing != 0;
}
