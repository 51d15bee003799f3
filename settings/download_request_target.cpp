#include "settings/download_request_target.h"

DownloadRequestTarget::DownloadRequestTarget(std::optional<std::uint32_t> actionId,
                                             std::optional<std::uint32_t> itemNumber,
                                             std::vector<OpenSSLHashValue> hashes, std::optional<std::uint64_t> size,
                                             std::optional<std::string> url)
    : actionId_(actionId), itemNumber_(itemNumber), hashes_(std::move(hashes)), size_(size), url_(std::move(url)) {
  if (!IsWholeActionTarget() && !IsNumberedItemTarget() && !IsDescribedItemTarget()) {
    throw NotADownloadRequestTarget();
  }
}

bool DownloadRequestTarget::IsWholeActionTarget() const {
  return actionId_ && !itemNumber_ && hashes_.empty() && !size_ && !url_;
}

bool DownloadRequestTarget::IsNumberedItemTarget() const { return actionId_ && itemNumber_ && url_.has_value(); }

bool DownloadRequestTarget::IsDescribedItemTarget() const {
  return actionId_ && !itemNumber_ && !hashes_.empty() && size_ && url_;
}
