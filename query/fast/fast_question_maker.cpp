/*
 * Reads a signed question message into a FastQuery record as a stream, using the nesting depth to
 * decide what each header and body means. Depth 1 is the signed envelope, depth 2 the signed
 * content with the issuer, id and applicability headers, and depth 3 the digest parts, each one
 * question. The signature and the id are judged only when the envelope ends, so the record is
 * ready for use only after ReadFile returns without an exception.
 */
#include "query/fast/fast_question_maker.h"

#include "data/numerals/numerals.h"
#include "data/streams/ignore_receivers.h"
#include "xml/mime/media_type.h"

namespace {

std::int32_t PropertyReferenceMediaType() {
  static const std::int32_t code =
      MediaType::FindSubtype(MediaType::Find(UText("application")), UText("x-vantor-zozureva-property-reference"));
  return code;
}

}  // namespace

void FastQuestionMaker::TextTarget::End() {
  if (target_) *target_ = std::move(pending_);
  // Dropping the pointer matters because a target may be an element of one of the record's
  // vectors, which a later emplace_back can move.
  target_ = nullptr;
  pending_.clear();
}

FastQuestionMaker::FastQuestionMaker(FastQuestionSignaturePolicy& policy, FastQuery& record)
    : policy_(policy), record_(record), contentTypeMaker_(contentType_), signedContent_(*this), digestParts_(*this) {}

// The caller sets record.id beforehand; EndOfEnvelope compares the message's own id with it.
void FastQuestionMaker::ReadFile(const FileLocation& message, FastQuestionSignaturePolicy& policy, FastQuery& record) {
  FastQuestionMaker reader(policy, record);
  MessageMaker::ReadFrom(message, reader.AsReceiver(), 0);
}

void FastQuestionMaker::Begin(StreamOffset) {
  // Cleared for each nested message, so a part without a content-type header does not inherit the
  // type of its container.
  rawContentType_.Clear();
  contentType_.Reset(0);
  ++depth_;
}

DataReceiver& FastQuestionMaker::HeaderReceiver(StreamOffset, UText name) {
  if (UTextEquals(name, "content-type")) {
    contentTypeMaker_.SetTarget(contentType_);
    rawContentTypeFiller_.Bind(rawContentType_, BufferFiller::PlainCopy());
    contentTypeTee_.SetOutputs(contentTypeMaker_, rawContentTypeFiller_);
    return contentTypeTee_;
  }
  // Outside depth 2 these headers are ignored, so an issuer name written on the outer envelope
  // never reaches the record.
  if (depth_ != 2) return IgnoreDataReceiver::Instance();
  if (UTextEquals(name, "x-applicable-when"))
    text_.SetTarget(record_.applicability.emplace_back());
  else if (UTextEquals(name, "query-issuer-name"))
    text_.SetTarget(record_.issuerName);
  else if (UTextEquals(name, "query-issuer-ismo"))
    text_.SetTarget(record_.issuerIsMasterOperator);
  else if (UTextEquals(name, "query-id"))
    text_.SetTarget(receivedId_);
  else if (UTextEquals(name, "query-context-islc"))
    text_.SetTarget(record_.clientContext);
  else
    return IgnoreDataReceiver::Instance();
  return text_;
}

LineReceiver& FastQuestionMaker::BodyReceiver(StreamOffset bodyStart) {
  const std::int32_t code = contentType_.Code();
  if (depth_ == 1 && code == MediaType::kMultipartSigned) {
    signatures_.Clear();
    signedReader_.SetTargets(signedContent_, signatures_);
    activeSignedReader_ = &signedReader_;
    signedReader_.Begin(bodyStart);
    // The signed-message reader learns the boundary and the digests from the same header.
    MessageReceiver::ReceiveNamedValue(signedReader_, OffsetRange{bodyStart, bodyStart}, "content-type",
                                       rawContentType_.Text());
    return signedReader_.BodyReceiver(bodyStart);
  }
  if (depth_ == 2 && code == MediaType::kMultipartDigest && !contentType_.Boundary().IsEmpty()) {
    digestSplitter_.Start(digestParts_, contentType_.Boundary());
    return digestSplitter_;
  }
  if (depth_ == 3 && code == PropertyReferenceMediaType()) {
    text_.SetTarget(record_.questions.emplace_back());
    textChain_.Reset(LineSeparators::CRLF, text_);
    return textChain_;
  }
  // An envelope that is not multipart/signed ends here, and so does a digest without a boundary.
  throw InvalidQuestionFormat();
}

void FastQuestionMaker::End(StreamOffset end) {
  if (depth_ == 1) EndOfEnvelope(end);
  --depth_;
}

void FastQuestionMaker::EndOfEnvelope(StreamOffset end) {
  if (SignedMessageMaker* reader = activeSignedReader_) {
    activeSignedReader_ = nullptr;
    reader->End(end);
  }
  // The reader is ended before this step because it is the one that was given signatures_ to fill.
  signatures_.ApplyPolicy(policy_);
  signatures_.RequireAuthorizedSignature();
  signatures_.Clear();
  // Compared as text: "007" is not the id 7.
  if (FormatDecimal32(record_.id, 1).Text().View() != receivedId_) throw InvalidQuestionID();
}
