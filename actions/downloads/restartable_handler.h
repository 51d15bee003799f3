// HttpRestartableHandler: receives one download into "{n}_tmp" beside its content file n,
// hashing every 10000-byte block into "{n}_hash", so that a later attempt asks only for the
// bytes past the last verified block. The data file becomes the content file only once the
// whole body has arrived with the expected size.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "actions/downloads/download_item.h"
#include "crypto/transportable_errors.h"
#include "http/client/download_exchange.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_location.h"


inline constexpr std::uint64_t kHashBlockSize = 10000;

// The value of `name` (with its colon) at the start of a line of `block`, matched without
// regard to case; blanks after the name skipped; empty when absent.
UText FindHeaderValue(UText block, UText name);

struct ThrottleRequest {
  std::uint32_t bytesPerSecond = 0;
  std::string throttleGroup;
  bool dynamicEnabled = false;
  std::uint32_t dynamicMax = 0;
  std::uint32_t dynamicMin = 0;
  std::uint32_t dynamicPercentage = 0;
};

struct DiskLimits {
  bool diskChecks = false;
  std::uint64_t diskLimit = 0;
  std::uint64_t minimumFree = 0;
};

class HttpRestartableHandler : public HttpHandlerBase {
 public:
  explicit HttpRestartableHandler(std::vector<std::uint64_t> purgeList);
  ~HttpRestartableHandler() override;

  void Setup(const DownloadItem& item, UText url, const FileLocation& folder, UText contentName, std::int32_t ordinal,
             const ThrottleRequest& throttle, const DiskLimits& limits);
  // False when the content file is already there, or when the kept data file verifiably holds
  // the item's whole size (it then became the content file); else true with the verified resume
  // offset.
  bool PrepareResume();
  void SetSizeRecordFile(const FileLocation& file) { sizeRecordFile_ = file; }
  bool IsFinished() const { return finished_; }
  std::uint64_t BytesWritten() const { return bytesWritten_.load(); }
  std::uint64_t BytesPurged() const { return bytesPurged_; }
  void RequestCancel() { cancelRequested_ = true; }
  void RequestPause() { pauseRequested_ = true; }
  void CloseFiles();

  const FileLocation& ContentFile() const { return contentFile_; }
  const FileLocation& HashFile() const { return hashFile_; }
  const FileLocation& DataFile() const { return dataFile_; }
  std::int32_t Status() const { return status_; }

  AutoUString<UTF8> GetURL() override { return url_; }
  void WriteRequestHeaders(MessageReceiver& headers) override;
  void ReceiveResponseHeaders(UText headers) override;
  void SetStatus(std::int32_t status) override { status_ = status; }
  void SetContentLength(std::uint64_t length) override {
    contentLength_ = length;
    hasContentLength_ = true;
  }
  void HeadersComplete() override {}
  void BodyBegin() override;
  void ReceiveBody(UText bytes) override;
  void BodyEnd() override;
  void Progress(UText) override {}
  void Poll() override;

 private:
  void RecordSize(std::uint64_t size);
  bool ItemSize(std::uint64_t& size) const;
  bool VerifyKeptBlocks();
  void StartOver(bool dataExists);
  void MakeRoom(std::uint64_t need, bool forLimit);
  // Adds `length` bytes at `position` of the body to the block digests, writing the records of
  // the blocks they complete.
  void HashPiece(const char* bytes, std::uint64_t length, std::uint64_t position);
  // Waits for the hashing thread of a large body; its failure is raised when `raise` is set.
  void FinishHashing(bool raise);
  void FinishKept();

  const DownloadItem* item_ = nullptr;
  AutoUString<UTF8> url_;
  AutoUString<UTF8> userAgent_;
  FileLocation folder_, contentFile_, hashFile_, dataFile_, sizeRecordFile_;
  std::int32_t ordinal_ = 0;
  std::int32_t status_ = 0;
  std::uint64_t contentLength_ = 0;
  bool hasContentLength_ = false;
  std::atomic<bool> cancelRequested_{false};
  std::atomic<bool> pauseRequested_{false};
  std::atomic<std::uint64_t> bytesWritten_{0};
  std::atomic<bool> finished_{false};
  bool sizeRecorded_ = false;
  // The kept data file already held the whole body; the exchange's body is not written.
  bool keptComplete_ = false;
  ThrottleRequest throttle_;
  DiskLimits limits_;
  std::uint64_t bytesPurged_ = 0;
  std::vector<std::uint64_t> purgeList_;
  int hashFd_ = -1;
  // A body shorter than one hash block completes no record: it goes without a hash file.
  bool unhashed_ = false;
  int dataFd_ = -1;
  EVP_MD_CTX* blockHasher_ = nullptr;
  std::string records_;
  class HashThread;
  std::unique_ptr<HashThread> hashThread_;
};
