// Message digests of files: OpenSSLHashReceiver, the DataReceiver that digests the bytes it
// is given through OpenSSL's EVP interface, and the operations that stream a file, a window
// of it, or a file into several digests at once.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include <openssl/evp.h>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_location.h"
#include "platform/streams/data_receiver.h"

// OpenSSL refused to set up or run a digest.
struct OpenSSLDigestError : DebuggableException {};

// A digest: its algorithm (OpenSSL NID) and up to 64 bytes.
struct OpenSSLHashValue {
  int algorithm = 0;
  std::uint32_t length = 0;
  unsigned char bytes[EVP_MAX_MD_SIZE] = {};

  UText Bytes() const { return UText(reinterpret_cast<const char*>(bytes), length); }
};

class OpenSSLHashReceiver : public DataReceiver {
 public:
  OpenSSLHashReceiver();
  ~OpenSSLHashReceiver() override;
  OpenSSLHashReceiver(const OpenSSLHashReceiver&) = delete;
  OpenSSLHashReceiver& operator=(const OpenSSLHashReceiver&) = delete;

  OpenSSLHashReceiver& Init(const EVP_MD* digest);

  // Starts over; Receive digests, End does nothing.
  void Begin() override;
  void Receive(UText bytes) override;
  // Finalises once; later calls return the same value.
  const OpenSSLHashValue& GetHashValue();

 private:
  const EVP_MD* digest_ = nullptr;
  EVP_MD_CTX* context_;
  bool finished_ = false;
  OpenSSLHashValue value_;
};

// The digest of the bytes from `start` to the end of the file.
OpenSSLHashValue HashData(const FileLocation& file, const EVP_MD* digest, std::uint64_t start);
// The digest of the bytes [start, end).
OpenSSLHashValue HashFileRange(const FileLocation& file, const EVP_MD* digest, std::uint64_t start, std::uint64_t end);
// One digest per algorithm number (NID) of the whole file, in the order of the set.
// OpenSSLDigestError for a number OpenSSL has no digest for.
std::vector<OpenSSLHashValue> HashFileInto(const FileLocation& file, const std::set<int>& algorithms);
