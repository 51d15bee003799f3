// Reading a fetched fast question into its query record. The message is three MIME levels: a
// multipart/signed envelope (depth 1), the signed multipart/digest (depth 2) whose headers name
// the issuer, the query id and the applicability clauses, and one property-reference part per
// question (depth 3). Every level comes back to the same reader; when the envelope ends, the
// signatures must verify over the signed content, a signer must satisfy the fast-question
// policy, and the signed query id must be the notification's.
#pragma once

#include <cstdint>
#include <string>

#include "crypto/pkcs7_message_set.h"
#include "crypto/signed_message_reader.h"
#include "data/streams/message_maker.h"
#include "platform/exceptions/exception_pl.h"
#include "query/fast/fast_query.h"
#include "query/fast/fast_question_signature_policy.h"
#include "xml/mime/buffer_filler.h"
#include "xml/mime/content_type.h"
#include "xml/mime/data_tee.h"
#include "xml/mime/multipart_splitter.h"
#include "xml/mime/structured_field.h"
#include "xml/mime/transfer_decodings.h"

struct InvalidQuestionID : ExceptionPL {
  InvalidQuestionID()
      : ExceptionPL(std::string("Question ID returned from the server is different from the one received by "
                                "the notification")) {}
};

// A level of the message has a content type other than the one it must have.
struct InvalidQuestionFormat : DebuggableException {};

class FastQuestionMaker : MessageReceiver {
 public:
  // Fills `record`, whose id is already set; neither is owned.
  FastQuestionMaker(FastQuestionSignaturePolicy& policy, FastQuery& record);
  FastQuestionMaker(const FastQuestionMaker&) = delete;
  FastQuestionMaker& operator=(const FastQuestionMaker&) = delete;

  MessageReceiver& AsReceiver() { return *this; }

  // Reads the message file into `record`; the first failure propagates and the record is then
  // to be discarded.
  static void ReadFile(const FileLocation& message, FastQuestionSignaturePolicy& policy, FastQuery& record);

 private:
  // Collects one value and stores it whole into its target string when it ends, so a later
  // occurrence of a header replaces the earlier value.
  class TextTarget : public DataReceiver {
   public:
    void SetTarget(std::string& target) { target_ = &target; }
    void Begin() override { pending_.clear(); }
    void Receive(UText bytes) override { pending_.append(bytes.begin, bytes.Length()); }
    void End() override;

   private:
    std::string* target_ = nullptr;
    std::string pending_;
  };

  void Begin(StreamOffset start) override;
  DataReceiver& HeaderReceiver(StreamOffset lineStart, UText name) override;
  void EndOfHeader(StreamOffset) override {}
  LineReceiver& BodyReceiver(StreamOffset bodyStart) override;
  void End(StreamOffset end) override;

  void EndOfEnvelope(StreamOffset end);

  FastQuestionSignaturePolicy& policy_;
  FastQuery& record_;
  // 1 the envelope, 2 the signed content, 3 a question part; 0 outside the message.
  std::int32_t depth_ = 0;

  ContentTypeReceiver contentType_;
  StructuredFieldMaker contentTypeMaker_;
  // The raw Content-Type value, replayed to the signed-message reader; longer ones are cut.
  InlineBuffer<512> rawContentType_;
  BufferFiller rawContentTypeFiller_;
  DataTee2 contentTypeTee_;

  PKCS7MessageSet signatures_;
  SignedMessageMaker signedReader_;
  MessageMaker signedContent_;
  SignedMessageMaker* activeSignedReader_ = nullptr;

  MultipartSplitter digestSplitter_;
  MessageMaker digestParts_;

  LineFlattener textChain_;
  TextTarget text_;
  std::string receivedId_;
};
