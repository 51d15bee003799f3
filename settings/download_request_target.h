// DownloadRequestTarget: one wanted download of an itemized download request: a whole
// action, an item by its number, or an item described by its hashes and size. Any other
// combination of fields is refused at construction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/exceptions/debuggable_exception.h"
#include "xml/mime/file_digests.h"

struct NotADownloadRequestTarget : DebuggableException {};

class DownloadRequestTarget {
 public:
  // NotADownloadRequestTarget unless the fields form one of the three shapes.
  DownloadRequestTarget(std::optional<std::uint32_t> actionId, std::optional<std::uint32_t> itemNumber,
                        std::vector<OpenSSLHashValue> hashes, std::optional<std::uint64_t> size,
                        std::optional<std::string> url);

  bool IsWholeActionTarget() const;
  bool IsNumberedItemTarget() const;
  bool IsDescribedItemTarget() const;

  std::optional<std::uint32_t> ActionId() const { return actionId_; }
  std::optional<std::uint32_t> ItemNumber() const { return itemNumber_; }
  const std::vector<OpenSSLHashValue>& Hashes() const { return hashes_; }
  std::optional<std::uint64_t> Size() const { return size_; }
  const std::optional<std::string>& URL() const { return url_; }

 private:
  std::optional<std::uint32_t> actionId_;
  std::optional<std::uint32_t> itemNumber_;
  std::vector<OpenSSLHashValue> hashes_;
  std::optional<std::uint64_t> size_;
  std::optional<std::string> url_;
};
