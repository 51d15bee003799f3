#include "actions/ombrel_download_preparation.h"

#include <algorithm>
#include <exception>

#include "actions/downloads/itemized_download_request.h"

bool IsShareableDownload(const DownloadItem& item) {
  const UText hash = item.hashValue.AsUText();
  return !item.hashAlgorithm.AsUText().IsEmpty() && !hash.IsEmpty() && hash.View() != "null";
}

bool OmbrelDownloadPreparation::PrepareActionDownload(std::uint64_t actionId, const DownloadList& downloads) {
  const std::uint32_t state = tables_.GetActionDownloadState(actionId);
  if (state == 0) {
    tables_.RegisterActionDownload(actionId);
    RegisterActionFiles(actionId, downloads);
    return false;
  }
  // Fallen back to the relay, or the peer download failed: the list no longer matters.
  if (state == 5 || state == 6) return tables_.StepActionDownload(actionId);
  if (HaveActionFilesChanged(actionId, downloads) && RegisterActionFiles(actionId, downloads))
    tables_.SetActionDownloadState(actionId, 1);
  return tables_.StepActionDownload(actionId);
}

bool OmbrelDownloadPreparation::RegisterActionFiles(std::uint64_t actionId, const DownloadList& downloads) {
  tables_.ClearActionFiles(actionId);
  bool shareable = false;
  for (std::uint32_t i = 0; i < downloads.Count(); ++i) {
    try {
      const DownloadItem& item = downloads.At(i);
      if (IsShareableDownload(item)) {
        std::uint64_t size = 0;
        item.ParseSize(size);
        tables_.AskForFile(OmbrelFileEntry(item.hashValue.AsUText(), size, actionId), actionId);
        shareable = true;
      } else {
        tables_.CountUnshareableFile(actionId);
      }
    } catch (const std::exception&) {
      // The relay request reports its own preparation failures the same way.
      throw ErrorPreparingDownloadRequestPostFile();
    }
  }
  return shareable;
}

bool OmbrelDownloadPreparation::HaveActionFilesChanged(std::uint64_t actionId, const DownloadList& downloads) {
  if (downloads.Count() != tables_.GetActionFileCount(actionId)) return true;
  const std::vector<std::string> registered = tables_.CollectActionFileHashes(actionId);
  for (std::uint32_t i = 0; i < downloads.Count(); ++i) {
    const DownloadItem& item = downloads.At(i);
    if (!IsShareableDownload(item)) continue;
    const std::string_view hash = item.hashValue.AsUText().View();
    if (std::find(registered.begin(), registered.end(), hash) == registered.end()) return true;
  }
  return false;
}
