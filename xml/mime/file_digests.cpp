#include "xml/mime/file_digests.h"

#include <memory>

#include <openssl/objects.h>

#include "data/streams/file_feeding.h"

OpenSSLHashReceiver::OpenSSLHashReceiver() : context_(EVP_MD_CTX_new()) {
  if (!context_) throw OpenSSLDigestError();
}

OpenSSLHashReceiver::~OpenSSLHashReceiver() { EVP_MD_CTX_free(context_); }

OpenSSLHashReceiver& OpenSSLHashReceiver::Init(const EVP_MD* digest) {
  if (!digest) throw OpenSSLDigestError();
  digest_ = digest;
  Begin();
  return *this;
}

void OpenSSLHashReceiver::Begin() {
  if (EVP_DigestInit_ex(context_, digest_, nullptr) != 1) throw OpenSSLDigestError();
  finished_ = false;
}

void OpenSSLHashReceiver::Receive(UText bytes) {
  if (finished_ || EVP_DigestUpdate(context_, bytes.begin, bytes.Length()) != 1) throw OpenSSLDigestError();
}

const OpenSSLHashValue& OpenSSLHashReceiver::GetHashValue() {
  if (!finished_) {
    unsigned length = 0;
    if (EVP_DigestFinal_ex(context_, value_.bytes, &length) != 1) throw OpenSSLDigestError();
    value_.length = length;
    value_.algorithm = EVP_MD_get_type(digest_);
    finished_ = true;
  }
  return value_;
}

OpenSSLHashValue HashData(const FileLocation& file, const EVP_MD* digest, std::uint64_t start) {
  OpenSSLHashReceiver receiver;
  receiver.Init(digest);
  ReadFileLines(file, receiver, start);
  return receiver.GetHashValue();
}

OpenSSLHashValue HashFileRange(const FileLocation& file, const EVP_MD* digest, std::uint64_t start, std::uint64_t end) {
  OpenSSLHashReceiver receiver;
  receiver.Init(digest);
  ReadFileThroughReceiver(file, receiver, start, end);
  return receiver.GetHashValue();
}

namespace {

// Every received range to each receiver of a list.
class DigestFanOut : public DataReceiver {
 public:
  explicit DigestFanOut(std::vector<std::unique_ptr<OpenSSLHashReceiver>>& receivers) : receivers_(receivers) {}
  void Begin() override {
    for (auto& r : receivers_) r->Begin();
  }
  void Receive(UText bytes) override {
    for (auto& r : receivers_) r->Receive(bytes);
  }

 private:
  std::vector<std::unique_ptr<OpenSSLHashReceiver>>& receivers_;
};

}  // namespace

std::vector<OpenSSLHashValue> HashFileInto(const FileLocation& file, const std::set<int>& algorithms) {
  std::vector<std::unique_ptr<OpenSSLHashReceiver>> receivers;
  for (int nid : algorithms) {
    receivers.push_back(std::make_unique<OpenSSLHashReceiver>());
    receivers.back()->Init(EVP_get_digestbynid(nid));
  }
  DigestFanOut fanOut(receivers);
  ReadFileLines(file, fanOut, 0);
  std::vector<OpenSSLHashValue> values;
  for (auto& r : receivers) values.push_back(r->GetHashValue());
  return values;
}
