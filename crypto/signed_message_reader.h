// Reading S/MIME multipart/signed messages while they are parsed line by line: the signed
// content goes to the caller's line receiver and, in its CR LF form, to one digest per micalg
// algorithm; every detached PKCS#7 block of the signature part goes to a message set, which
// then checks the signers against those digests.
#pragma once

#include "crypto/pkcs7_message_set.h"
#include "data/streams/message_maker.h"
#include "data/streams/message_receiver.h"
#include "settings/hash_set.h"
#include "xml/mime/buffer_filler.h"
#include "xml/mime/content_type.h"
#include "xml/mime/multipart_splitter.h"
#include "xml/mime/structured_field.h"
#include "xml/mime/transfer_decodings.h"

// The decoded bytes of one signature part, handed to the message set at the end.
class PKCS7SignatureMaker : public DataReceiver {
 public:
  void SetTarget(PKCS7MessageSet& set) { set_ = &set; }
  void Begin() override;
  void Receive(UText bytes) override;
  void End() override;

 private:
  PKCS7MessageSet* set_ = nullptr;
  OwnedBIO memory_;
};

// One part of the signature side of the message.
class SignatureMaker : public MessageReceiver {
 public:
  SignatureMaker();
  void SetTarget(PKCS7MessageSet& set) { set_ = &set; }

  void Begin(StreamOffset start) override;
  DataReceiver& HeaderReceiver(StreamOffset lineStart, UText name) override;
  void EndOfHeader(StreamOffset) override {}
  LineReceiver& BodyReceiver(StreamOffset bodyStart) override;
  void End(StreamOffset) override {}

 private:
  PKCS7MessageSet* set_ = nullptr;
  ContentTypeReceiver contentType_;
  StructuredFieldMaker contentTypeMaker_;
  InlineBuffer<32> encoding_;
  BufferFiller encodingFiller_;
  PKCS7SignatureMaker signature_;
  QuotedPrintableLineMaker decoder_;
};

class SignedMessageMaker : public MessageReceiver {
 public:
  SignedMessageMaker();
  void SetTargets(LineReceiver& content, PKCS7MessageSet& set);

  void Begin(StreamOffset start) override;
  DataReceiver& HeaderReceiver(StreamOffset lineStart, UText name) override;
  void EndOfHeader(StreamOffset) override {}
  // NotASignedMessage unless the message is multipart/signed.
  LineReceiver& BodyReceiver(StreamOffset bodyStart) override;
  // Checks the signers against the content digests.
  void End(StreamOffset end) override;

 private:
  PKCS7MessageSet* set_ = nullptr;
  LineReceiver* content_ = nullptr;
  ContentTypeReceiver contentType_;
  StructuredFieldMaker contentTypeMaker_;
  HashSet digests_;
  SignatureMaker signature_;
  MessageMaker signatureParts_;
  SignatureSplitter splitter_;
  MultipartSplitter parts_;
};

// Reads a signed file and requires a signer the policy authorises; the content is dropped
// and the set keeps the verified signers.
void MakeSignedMessage(const FileLocation& location, SignatureAcceptancePolicy& policy, PKCS7MessageSet& set,
                       const STACK_OF(X509) * extraCertificates = nullptr);
// The same for a message held in memory.
void MakeSignedMessage(UText message, SignatureAcceptancePolicy& policy, PKCS7MessageSet& set,
                       const STACK_OF(X509) * extraCertificates = nullptr);
