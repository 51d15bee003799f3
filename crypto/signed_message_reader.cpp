/*
 * Verifies a multipart/signed message in one pass as its lines arrive. The outer receiver picks
 * the body's route from the content type, sending the content to the digests and the signature
 * side to a nested message reader that decodes each block into the message set. Signers are
 * checked when the message ends, once digests and blocks are both complete. The entry points at
 * the bottom then apply the policy and demand an authorised signer.
 */
#include "crypto/signed_message_reader.h"

#include "data/streams/ignore_receivers.h"
#include "data/streams/line_maker.h"
#include "xml/mime/media_type.h"

namespace {

std::int32_t SignatureMediaType() {
  // Looked up once, on first use, and kept for later calls.
  static const std::int32_t code =
      MediaType::FindSubtype(MediaType::Find(UText("application")), UText("pkcs7-signature"));
  return code;
}

IntSet ToIntSet(const std::set<std::int32_t>& values) {
  IntSet set;
  for (std::int32_t value : values) set.Insert(value);
  return set;
}

}  // namespace

void PKCS7SignatureMaker::Begin() { memory_ = NewBIO(BIO_s_mem()); }

void PKCS7SignatureMaker::Receive(UText bytes) {
  if (!memory_) memory_ = NewBIO(BIO_s_mem());
  BIOWriteAll(memory_.get(), bytes);
}

void PKCS7SignatureMaker::End() {
  if (!memory_ || !set_) return;
  // Moved out so that the bytes are released on every path and a repeated End does nothing.
  OwnedBIO memory = std::move(memory_);
  OwnedPKCS7 p7;
  try {
    // Only an unreadable block is tolerated; any other exception leaves this method.
    p7 = ReadPKCS7(memory.get());
  } catch (const ReadPKCS7Failed& failure) {
    // The message has one signature less; the damage is named when no other signer is
    // authorised. The text is fixed now, while the library's reasons are queued.
    failure.what();
    set_->RecordFailure(CaptureCurrentException());
    return;
  }
  set_->AddMessage(p7);
}

SignatureMaker::SignatureMaker() : contentTypeMaker_(contentType_) {}

void SignatureMaker::Begin(StreamOffset) {
  // One maker serves all signature parts in turn, so a part without these headers must not inherit
  // those of the part before.
  contentType_.Reset(0);
  encoding_.Clear();
}

DataReceiver& SignatureMaker::HeaderReceiver(StreamOffset, UText name) {
  const std::string_view header(name.begin, name.Length());
  // The comparison is case-sensitive, so the header name has to arrive in lower case.
  if (header == "content-type") {
    contentTypeMaker_.SetTarget(contentType_);
    return contentTypeMaker_;
  }
  if (header == "content-transfer-encoding") {
    encodingFiller_.Bind(encoding_, BufferFiller::PlainCopy());
    return encodingFiller_;
  }
  return IgnoreDataReceiver::Instance();
}

LineReceiver& SignatureMaker::BodyReceiver(StreamOffset) {
  // Parts of another type are skipped without being decoded or reported.
  if (contentType_.Code() != SignatureMediaType() || !set_) return IgnoreLineReceiver::Instance();
  signature_.SetTarget(*set_);
  return SelectTransferEncodingFlattener(decoder_, encoding_.Text(), signature_);
}

SignedMessageMaker::SignedMessageMaker() : contentTypeMaker_(contentType_) {}

// Both targets are kept as pointers and must outlive the reading of the message.
void SignedMessageMaker::SetTargets(LineReceiver& content, PKCS7MessageSet& set) {
  content_ = &content;
  set_ = &set;
}

void SignedMessageMaker::Begin(StreamOffset) {
  // Drops the blocks and signers of an earlier message, but not the extra certificates, which may
  // therefore be added before reading starts.
  if (set_) set_->Clear();
  contentType_.Reset(0);
}

DataReceiver& SignedMessageMaker::HeaderReceiver(StreamOffset, UText name) {
  if (std::string_view(name.begin, name.Length()) == "content-type") {
    contentTypeMaker_.SetTarget(contentType_);
    return contentTypeMaker_;
  }
  return IgnoreDataReceiver::Instance();
}

LineReceiver& SignedMessageMaker::BodyReceiver(StreamOffset) {
  // Thrown before any body line has reached the content receiver.
  if (contentType_.Code() != MediaType::kMultipartSigned || !set_ || !content_) throw NotASignedMessage();
  // The digests must be chosen before the first content line, as they are computed while the
  // content passes through.
  digests_.SetAlgorithms(ToIntSet(contentType_.Micalg()));
  signature_.SetTarget(*set_);
  signatureParts_.SetTarget(signature_);
  splitter_.SetTargets(*content_, digests_, signatureParts_);
  splitter_.Rearm();
  parts_.Start(splitter_, contentType_.Boundary());
  return parts_;
}

// Verification has to wait until here because the signature part follows the content it signs.
void SignedMessageMaker::End(StreamOffset) {
  if (set_ && contentType_.Code() == MediaType::kMultipartSigned) set_->VerifyAll(digests_);
}

namespace {

template <typename Feed>
void VerifySignedMessage(Feed&& feed, SignatureAcceptancePolicy& policy, PKCS7MessageSet& set,
                         const STACK_OF(X509) * extraCertificates) {
  SignedMessageMaker maker;
  maker.SetTargets(IgnoreLineReceiver::Instance(), set);
  // Must precede the feed: signers are looked up at the message's end, which happens inside it.
  set.AddCertificates(extraCertificates);
  feed(maker);
  // Needs the signers verified during the feed, and the final check needs the chains authorised
  // here. The maker's digests are no longer used at this point.
  set.ApplyPolicy(policy);
  set.RequireAuthorizedSignature();
}

}  // namespace

void MakeSignedMessage(const FileLocation& location, SignatureAcceptancePolicy& policy, PKCS7MessageSet& set,
                       const STACK_OF(X509) * extraCertificates) {
  VerifySignedMessage([&](MessageReceiver& maker) { MessageMaker::ReadFrom(location, maker, 0); }, policy, set,
                      extraCertificates);
}

void MakeSignedMessage(UText message, SignatureAcceptancePolicy& policy, PKCS7MessageSet& set,
                       const STACK_OF(X509) * extraCertificates) {
  VerifySignedMessage(
      [&](MessageReceiver& maker) {
        // Built from the inside out, since each stage refers to the next: bytes become lines,
        // lines become headers and body, and those go to `maker`. The whole message is passed in
        // one piece.
        MessageMaker lines(maker);
        LineMaker bytes(lines);
        bytes.Begin();
        bytes.Receive(message);
        bytes.End();
      },
      policy, set, extraCertificates);
}
