#include "xml/mime/file_digests.h"

#include <cstring>
#include <memory>

#include <openssl/objects.h>

#include "data/codecs/hex_decoder.h"
#include "data/streams/file_feeding.h"
#include "xml/mime/digest_names.h"
#include "xml/mime/hex_encoder.h"

void OpenSSLHashValue::Init(int nid) {
  algorithm = ValidatedDigestCode(nid);
  length = 0;
}

void OpenSSLHashValue::Assign(UText digest, int nid) {
  Init(nid);
  if (digest.Length() > sizeof bytes) return;
  length = static_cast<std::uint32_t>(digest.Length());
  if (length) std::memcpy(bytes, digest.begin, length);
}

void OpenSSLHashValue::AssignByName(UText digest, UText name) { Assign(digest, DigestAlgorithm::FromName(name)); }

int OpenSSLHashValue::Algorithm() const {
  if (algorithm == 0) throw OpenSSLNoAlgorithm();
  return algorithm;
}

AutoUString<UTF8> OpenSSLHashValue::AlgorithmName() const {
  return AutoUString<UTF8>(UText(DigestAlgorithmShortName(algorithm)));
}

std::string OpenSSLHashValue::ToHexString() const { return HexEncodeToString(Bytes()); }

AutoUString<UTF8> OpenSSLHashValue::ToHexBuffer() const { return HexEncodeToText(Bytes()); }

bool operator==(const OpenSSLHashValue& a, const OpenSSLHashValue& b) {
  return a.IsSet() && b.IsSet() && a.algorithm == b.algorithm && a.length == b.length &&
         std::memcmp(a.bytes, b.bytes, a.length) == 0;
}

void OpenSSLHashReceiver::Begin() {
  OwnedBIO chain = NewDigestBIO(digest_);
  OwnedBIO sink = NewBIO(BIO_s_null());
  BIOChain::Push(chain, sink);
  chain_ = std::move(chain);
  value_.Clear();
}

void OpenSSLHashReceiver::Receive(UText bytes) {
  BIOWriteAll(chain_.get(), bytes);
  value_.Clear();
}

void OpenSSLHashReceiver::End() {
  BIOFlush(chain_.get());
  value_.Clear();
}

const OpenSSLHashValue& OpenSSLHashReceiver::GetHashValue() {
  if (!value_.IsSet()) value_ = FinishDigest(chain_.get(), EVP_MD_get_type(digest_));
  return value_;
}

OpenSSLHashValue FinishDigest(BIO* chain, int nid) {
  OpenSSLHashValue value;
  value.Init(nid);
  EVP_MD_CTX* running = nullptr;
  if (!chain || BIO_get_md_ctx(chain, &running) < 1 || !running) throw OpenSSLDigestError();
  // Finishing a copy keeps the running digest open, so more bytes may still follow.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> copy(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  unsigned length = 0;
  if (!copy || EVP_MD_CTX_copy_ex(copy.get(), running) != 1 || EVP_DigestFinal_ex(copy.get(), value.bytes, &length) != 1)
    throw OpenSSLDigestError();
  value.length = length;
  return value;
}

OpenSSLHashValue HashValueFromHexText(UText hex, int nid) {
  unsigned char bytes[64];
  MutableUText room(reinterpret_cast<char*>(bytes), sizeof bytes);
  HexDecoder decoder;
  decoder.Filter(hex, room);
  OpenSSLHashValue value;
  value.Assign(UText(reinterpret_cast<const char*>(bytes), room.begin), nid);
  return value;
}

OpenSSLHashValue HashValueFromHexTextAndName(UText hex, UText name) {
  return HashValueFromHexText(hex, DigestAlgorithm::FromName(name));
}

const EVP_MD* DigestByNid(int nid) {
  const EVP_MD* digest = EVP_get_digestbynid(nid);
  if (!digest) throw OpenSSLDigestError();
  return digest;
}

OpenSSLHashValue HashData(const FileLocation& file, const EVP_MD* digest, std::uint64_t start) {
  OpenSSLHashReceiver receiver(digest);
  ReadFileLines(file, receiver, start);
  return receiver.GetHashValue();
}

OpenSSLHashValue HashFileRange(const FileLocation& file, const EVP_MD* digest, std::uint64_t start, std::uint64_t end) {
  OpenSSLHashReceiver receiver(digest);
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
  void End() override {
    for (auto& r : receivers_) r->End();
  }

 private:
  std::vector<std::unique_ptr<OpenSSLHashReceiver>>& receivers_;
};

}  // namespace

std::vector<OpenSSLHashValue> HashFileInto(const FileLocation& file, const std::set<int>& algorithms) {
  std::vector<std::unique_ptr<OpenSSLHashReceiver>> receivers;
  for (int nid : algorithms) receivers.push_back(std::make_unique<OpenSSLHashReceiver>(DigestByNid(nid)));
  DigestFanOut fanOut(receivers);
  ReadFileLines(file, fanOut, 0);
  std::vector<OpenSSLHashValue> values;
  for (auto& r : receivers) values.push_back(r->GetHashValue());
  return values;
}
