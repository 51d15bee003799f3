// The S/MIME "multipart/signed" messages the agent sends upward: the streaming signer that
// report and archive writers put in their output chain (SignedDataWriter), which writes the
// content as it passes and a detached PKCS#7 signature of one signer info after it, and the
// one-shot writer of a message whose signature the caller made; with the building blocks the
// multiple-signature utilities share.
#pragma once

#include <optional>
#include <string>

#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include "crypto/encrypted_file_writer.h"
#include "crypto/pkcs7.h"
#include "crypto/signer_infos.h"
#include "settings/hash_set.h"
#include "xml/mime/file_digests.h"
#include "xml/mime/multipart_writer.h"

// Signed data with inner content of type data, marked detached.
OwnedPKCS7 NewDetachedSignedPKCS7();
// Content type data, signing time now and message digest `hash`, then the intended site when
// `intendedSite` is not empty.
OwnedX509AttributeStack SignedAttributesNow(const OpenSSLHashValue& hash, UText intendedSite);
// The key's signature over the attributes' DER names the certificate's issuer and serial.
OwnedSignerInfo SignAttributes(OwnedX509AttributeStack attributes, X509* certificate, EVP_PKEY* key,
                               const EVP_MD* digest);
// The structure takes the signer info.
void AddSignerInfo(PKCS7* p7, OwnedSignerInfo signer);

void AddSignerWithAttributes(PKCS7* p7, X509* certificate, EVP_PKEY* key, const OpenSSLHashValue& contentHash,
                             const EVP_MD* digest, UText intendedSite);
// The DER in Base64 lines of 64 characters, each (the last too) ending in LF.
void WritePKCS7Base64(DataReceiver& receiver, PKCS7* p7);

// The short names of SHA-1, SHA-256 and SHA-384 when the set holds them, in that order,
// joined by ",": "SHA1,SHA256"; "" for a set without them.
std::string MicalgText(const IntSet& digests);
// The whole message: a new "----" and 32 hexadecimal digits boundary, `micalg` quoted.
void WriteSMIMESigned(DataReceiver& receiver, UText content, PKCS7* signature, const IntSet& digests);

// Signs one message at a time; every message of one signer carries the same boundary.
class PKCS7Signer : public DataReceiver {
 public:
  PKCS7Signer() = default;

  // The certificate, key, extra certificates and output are borrowed and must outlive the
  // message. A digest name that names no digest fails at Begin.
  DataReceiver& Prepare(DataReceiver& output, X509* certificate, EVP_PKEY* key, UText digestName,
                        STACK_OF(X509) * extraCertificates);
  UText Boundary() const { return boundary_.Boundary(); }

  void Begin() override;
  // The content is written and hashed exactly as received.
  void Receive(UText bytes) override;
  void End() override;

 private:
  void Put(UText bytes) { output_->Receive(bytes); }

  X509* certificate_ = nullptr;
  EVP_PKEY* key_ = nullptr;
  STACK_OF(X509)* extraCertificates_ = nullptr;
  OwnedPKCS7 p7_;
  DataReceiver* output_ = nullptr;
  MultipartWriter boundary_;
  const EVP_MD* digest_ = nullptr;
  std::optional<OpenSSLHashReceiver> contentHash_;
  std::string micalg_;
};

// The stage of an output chain that signs what passes through it; the target sees one Begin
// and one End around the whole message.
class SignedDataWriter : public DataReceiver {
 public:
  // Writes nothing yet.
  void Begin(DataReceiver& target, X509* certificate, EVP_PKEY* key, UText digestName,
             STACK_OF(X509) * extraCertificates);
  UText Boundary() const { return signer_.Boundary(); }

  void Begin() override;
  void Receive(UText bytes) override;
  void End() override;

 private:
  PKCS7Signer signer_;
  DataAppender appender_;
  DataReceiver* target_ = nullptr;
  DataReceiver* content_ = nullptr;
};
