/*
 * Routes the parts of a multipart/signed message to the caller's receivers while the message is
 * being read. HeaderReceiver parses the content-type header into contentType_; BodyReceiver checks
 * the result, hands target and parameters to router_ and body_, and starts the splitter with the
 * header's boundary. Body then puts the target's Begin and End around the whole, and PartRouter
 * picks a receiver as each part begins. SetReceiver has to be called before the body is reached.
 */
#include "crypto/multipart_signed_splitter.h"

#include "crypto/pkcs7_message_set.h"
#include "xml/mime/digest_names.h"
#include "xml/mime/media_type.h"

namespace {

std::string Text(UText text) { return std::string(text.begin, text.Length()); }

MultipartSignedParameters ParametersOf(const ContentTypeReceiver& contentType) {
  MultipartSignedParameters parameters{{"boundary", Text(contentType.Boundary())},
                                       {"type", Text(contentType.Type())},
                                       {"charset", Text(contentType.Charset())},
                                       {"protocol", Text(contentType.Protocol())}};
  std::string micalg;
  for (std::int32_t nid : contentType.Micalg()) {
    // Codes of no known digest are left out, so the value may be empty, but the "micalg" key is
    // set in any case.
    if (!IsKnownDigestCode(nid)) continue;
    if (!micalg.empty()) micalg += ",";
    micalg += DigestAlgorithmShortName(nid);
  }
  parameters["micalg"] = micalg;
  return parameters;
}

}  // namespace

MultipartSignedSplitter::MultipartSignedSplitter() : contentTypeMaker_(contentType_) {}

void MultipartSignedSplitter::Begin(StreamOffset) { contentType_.Reset(0); }

DataReceiver& MultipartSignedSplitter::HeaderReceiver(StreamOffset, UText name) {
  if (std::string_view(name.begin, name.Length()) != "content-type") return IgnoreDataReceiver::Instance();
  contentTypeMaker_.SetTarget(contentType_);
  return contentTypeMaker_;
}

LineReceiver& MultipartSignedSplitter::BodyReceiver(StreamOffset) {
  if (contentType_.Code() != MediaType::kMultipartSigned || !target_) throw NotASignedMessage();
  router_.target = target_;
  router_.parameters = ParametersOf(contentType_);
  router_.firstPart = true;
  body_.target = target_;
  body_.parts.Start(router_, contentType_.Boundary());
  return body_;
}

void MultipartSignedSplitter::PartRouter::Begin(StreamOffset start) {
  current = firstPart ? &target->SignedContentReceiver(parameters) : &target->SignatureReceiver();
  current->Begin(start);
}

void MultipartSignedSplitter::PartRouter::End(StreamOffset end) {
  current->End(end);
  current = &IgnoreLineReceiver::Instance();
  // Cleared as a part ends, so from the second part on Begin asks for SignatureReceiver, until
  // BodyReceiver sets it again for the next message.
  firstPart = false;
}

void MultipartSignedSplitter::Body::Begin(StreamOffset start) {
  target->Begin();
  parts.Begin(start);
}

void MultipartSignedSplitter::Body::End(StreamOffset end) {
  parts.End(end);
  target->End();
}
