// The encrypted file "##SE001": an 8-byte marker and a PKCS#7 enveloped-data ContentInfo in
// BER with indefinite lengths, written while the plain bytes stream through, so reports and
// uploads are encrypted for the server's certificate without being held whole in memory.
#pragma once

#include <cstddef>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pkcs7.h>

#include "crypto/openssl/bio.h"
#include "crypto/openssl/openssl_error.h"
#include "crypto/pkcs7.h"
#include "crypto/x509_stack.h"
#include "platform/streams/data_receiver.h"

struct ASN1Encode_Failed : OpenSSLError {};

// The DER of the pieces of an enveloped-data structure, each made once its values are known.
std::vector<unsigned char> EncodeASN1Object(const ASN1_OBJECT* object);
std::vector<unsigned char> EncodeASN1Integer(const ASN1_INTEGER* integer);
// The SET OF RecipientInfo.
std::vector<unsigned char> EncodeRecipientInfos(const STACK_OF(PKCS7_RECIP_INFO) * recipients);
std::vector<unsigned char> EncodeX509Algor(const X509_ALGOR* algorithm);

// Passes bytes on but not Begin and End, so a stage can write into a stream another opens.
class DataAppender : public DataReceiver {
 public:
  DataAppender() = default;
  DataAppender& SetReceiver(DataReceiver& receiver) {
    receiver_ = &receiver;
    return *this;
  }
  void Begin() override {}
  void Receive(UText bytes) override { receiver_->Receive(bytes); }
  void End() override {}

 private:
  DataReceiver* receiver_ = nullptr;
};

// The content of an indefinite-length constructed OCTET STRING: A0 80, pieces of at most 1024
// bytes each as 04, their DER length and the bytes, then 00 00.
class ASN1IndefiniteStringEncoder : public DataReceiver {
 public:
  static constexpr std::size_t kPieceSize = 1024;

  void SetReceiver(DataReceiver& receiver) { receiver_ = &receiver; }
  void Begin() override;
  void Receive(UText bytes) override;
  void End() override;

 private:
  void Flush();

  DataReceiver* receiver_ = nullptr;
  std::size_t buffered_ = 0;
  unsigned char buffer_[kPieceSize];
};

// The enveloped-data structure around the encrypted content; every Begin draws a new content
// key and IV. Its output must not open or close the final stream (a DataAppender).
class PKCS7Encryptor : public DataReceiver {
 public:
  void Set(DataReceiver& output, const STACK_OF(X509) * recipients, const EVP_CIPHER* cipher);
  void Begin() override;
  void Receive(UText bytes) override;
  void End() override;

 private:
  void Write(const std::vector<unsigned char>& bytes);

  const STACK_OF(X509)* recipients_ = nullptr;
  const EVP_CIPHER* cipher_ = nullptr;
  OwnedPKCS7 p7_;
  DataReceiver* output_ = nullptr;
  DataAppender appender_;
  ASN1IndefiniteStringEncoder encoder_;
  OwnedBIO chain_;
};

class EncryptedFileWriter : public DataReceiver {
 public:
  static constexpr char kMarker[8] = {'#', '#', 'S', 'E', '0', '0', '1', '\0'};

  // Once before Begin: the file bytes go to `output`, encrypted for `recipient` (whose
  // reference the caller keeps) with `cipher`.
  void SetRecipient(DataReceiver& output, X509* recipient, const EVP_CIPHER* cipher);
  void Begin() override;
  void Receive(UText bytes) override;
  void End() override;

 private:
  OwnedX509Stack recipients_;
  PKCS7Encryptor encryptor_;
  DataAppender appender_;
  DataReceiver* output_ = nullptr;
};
