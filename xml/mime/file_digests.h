// Message digests: OpenSSLHashValue, a digest's bytes with the algorithm (OpenSSL NID) that
// made them; OpenSSLHashReceiver, the DataReceiver that digests what it is given through an
// OpenSSL digest BIO; and the operations that stream a file, a window of it, or a file into
// several digests at once.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include "crypto/openssl/bio.h"
#include "crypto/openssl/openssl_error.h"
#include "platform/files/file_location.h"
#include "platform/streams/data_receiver.h"
#include "text/strings/auto_ustring.h"

// OpenSSL has no digest for an algorithm number, or could not finish one.
struct OpenSSLDigestError : OpenSSLError {};

// Set when both the length and the algorithm are; the six algorithms of digest_names.h only.
struct OpenSSLHashValue {
  int algorithm = 0;
  std::uint32_t length = 0;
  unsigned char bytes[64] = {};

  UText Bytes() const { return UText(reinterpret_cast<const char*>(bytes), length); }
  bool IsSet() const { return length != 0 && algorithm != 0; }

  void Clear() {
    algorithm = 0;
    length = 0;
  }
  // Length 0 and a validated algorithm (OpenSSLBadHashValueAlgorithm).
  void Init(int nid);
  // A range longer than 64 bytes leaves the length 0.
  void Assign(UText digest, int nid);
  void AssignByName(UText digest, UText name);
  // OpenSSLNoAlgorithm when none is set.
  int Algorithm() const;
  // InvalidHashAlgorithmNID (0) when none is set.
  AutoUString<UTF8> AlgorithmName() const;
  std::string ToHexString() const;
  AutoUString<UTF8> ToHexBuffer() const;

  // False when either value is not set.
  friend bool operator==(const OpenSSLHashValue& a, const OpenSSLHashValue& b);
};

class OpenSSLHashReceiver : public DataReceiver {
 public:
  // The digest is not owned; nothing is digested before Begin.
  explicit OpenSSLHashReceiver(const EVP_MD* digest) : digest_(digest) {}
  OpenSSLHashReceiver(const OpenSSLHashReceiver&) = delete;
  OpenSSLHashReceiver& operator=(const OpenSSLHashReceiver&) = delete;

  // Starts a new digest (NewDigestBIOFailed).
  void Begin() override;
  void Receive(UText bytes) override;
  void End() override;
  // The digest of everything received since Begin, computed once until more arrives.
  // OpenSSLBadHashValueAlgorithm for a digest that is not one of the six.
  const OpenSSLHashValue& GetHashValue();
  // The running digest chain (absent before Begin), for checks that read the digest in place.
  BIO* DigestBIO() const { return chain_.get(); }

 private:
  const EVP_MD* digest_;
  OwnedBIO chain_;
  OpenSSLHashValue value_;
};

// The digest a digest BIO chain has taken in so far, with its algorithm number; the running
// digest stays open. OpenSSLDigestError when the chain holds no digest or cannot finish one.
OpenSSLHashValue FinishDigest(BIO* chain, int nid);
// A digest written in hexadecimal (either case), for comparing with one computed: digits past
// the 64th byte and a last unpaired digit are not read; InvalidHexDigit for any other
// character before them.
OpenSSLHashValue HashValueFromHexText(UText hex, int nid);
// The same with the algorithm named ("sha256", "SHA-256" ...).
OpenSSLHashValue HashValueFromHexTextAndName(UText hex, UText name);

// The digest registered for an algorithm number; OpenSSLDigestError when OpenSSL has none.
const EVP_MD* DigestByNid(int nid);

// The digest of the bytes from `start` to the end of the file.
OpenSSLHashValue HashData(const FileLocation& file, const EVP_MD* digest, std::uint64_t start);
// The digest of the bytes [start, end).
OpenSSLHashValue HashFileRange(const FileLocation& file, const EVP_MD* digest, std::uint64_t start, std::uint64_t end);
// One digest per algorithm number (NID) of the whole file, in the order of the set.
// OpenSSLDigestError for a number OpenSSL has no digest for.
std::vector<OpenSSLHashValue> HashFileInto(const FileLocation& file, const std::set<int>& algorithms);
