/*
 * Unwraps a message from the outside in. For each layer Begin resets the content type,
 * HeaderReceiver fills it and BodyReceiver chooses by its code: an envelope is stacked and its
 * first part comes back as the next layer, while the masthead body goes to the part collector. End
 * unwinds the layers from the inside out. The receivers write straight into result_, so its
 * strings must keep their addresses during a read.
 */
#include "xml/mime/masthead_maker.h"

#include "data/streams/line_maker.h"
#include "xml/mime/media_type.h"

namespace {

constexpr char kMastheadType[] = "Application/x-Tarnel-Site-Masthead";

}  // namespace

// Names must match exactly; order and duplicates are kept, so a repeated header yields several
// pairs.
std::vector<std::pair<std::string, std::string>> UnverifiedMasthead::StartUpHeaders() const {
  std::vector<std::pair<std::string, std::string>> headers;
  for (const auto& header : content_.headers)
    if (header.first == "x-tvk-require-fips-cryptography" || header.first == "x-tvk-report-charset" ||
        header.first == "x-tvk-qvf-charset")
      headers.push_back(header);
  return headers;
}

// Members are constructed in declaration order: separator refers to maker, signedData and
// signature, and splitter to separator, so each must stay declared after what it uses.
MastheadMaker::Envelope::Envelope(MastheadMaker& reader, SignedLayer& layer, UText boundary)
    : maker(reader), signedData(layer.signedContent), separator(maker, signedData, signature), splitter(separator, boundary) {
  signature.text = &layer.signature;
}

MastheadMaker::MastheadMaker() : fieldMaker_(contentType_), code_(MediaType::kMessageRFC822) { Reset(); }

void MastheadMaker::Reset() {
  code_ = MediaType::kMessageRFC822;
  contentType_.Reset(0);
  body_.reset();
  while (envelopeCount_ > 0) envelopes_[--envelopeCount_].reset();
  bodySeen_ = false;
  result_.layers_.clear();
  // Envelopes hold references into the layers: they must never move.
  result_.layers_.reserve(kMaxEnvelopes);
  result_.content_ = MastheadContent();
  parts_.parts = &result_.content_.parts;
  headerValue_.content = &result_.content_;
}

UnverifiedMasthead MastheadMaker::Take() {
  if (!bodySeen_) throw NotAMasthead();
  UnverifiedMasthead taken;
  taken.layers_ = std::move(result_.layers_);
  taken.content_ = std::move(result_.content_);
  // Makes the reader usable again: the move took the layer storage, and the reserved room has to
  // be restored.
  Reset();
  return taken;
}

void MastheadMaker::Begin(StreamOffset) {
  code_ = MediaType::kTextPlain;
  contentType_.Reset(code_);
  // Each layer starts a new header set: the innermost layer's headers are what remains.
  result_.content_.headers.clear();
}

DataReceiver& MastheadMaker::HeaderReceiver(StreamOffset, UText name) {
  if (UTextEquals(name, "content-type")) return fieldMaker_;
  // The pair has to exist before its value arrives, because HeaderValue appends to the last entry.
  result_.content_.headers.emplace_back(name.ToStdString(), std::string());
  return headerValue_;
}

LineReceiver& MastheadMaker::BodyReceiver(StreamOffset) {
  code_ = contentType_.Code();
  // A multipart body without a boundary cannot be read.
  if ((code_ == MediaType::kMultipartRelated || code_ == MediaType::kMultipartSigned) && contentType_.Boundary().IsEmpty())
    throw NotAMasthead();
  if (code_ == MediaType::kMultipartRelated) {
    // A second body fails here as well, since bodySeen_ stays set until Reset.
    if (contentType_.Type().IsEmpty() || !UTextEqualsIgnoringCase(contentType_.Type(), kMastheadType) || bodySeen_)
      throw NotAMasthead();
    bodySeen_ = true;
    body_.emplace(parts_, contentType_.Boundary());
    return *body_;
  }
  if (code_ == MediaType::kMultipartSigned) {
    if (envelopeCount_ == kMaxEnvelopes) throw StackFull();
    SignedLayer& layer = result_.layers_.emplace_back();
    layer.protocol = contentType_.Protocol().ToStdString();
    layer.micalg = contentType_.Micalg();
    envelopes_[envelopeCount_].emplace(*this, layer, contentType_.Boundary());
    return envelopes_[envelopeCount_++]->splitter;
  }
  throw NotAMasthead();
}

// code_ tells which layer is closing. With one envelope around a body, the first End sees
// multipart/related and drops body_, then sets the signed code, so that the second End drops the
// envelope.
void MastheadMaker::End(StreamOffset) {
  if (code_ == MediaType::kMultipartRelated) {
    body_.reset();
  } else if (code_ == MediaType::kMultipartSigned && envelopeCount_ > 0) {
    envelopes_[--envelopeCount_].reset();
  }
  // A nested layer is only ever opened by an envelope: the next End closes that envelope.
  code_ = MediaType::kMultipartSigned;
}

UnverifiedMasthead MastheadMaker::Read(UText message) {
  MastheadMaker reader;
  reader.Reset();
  MessageMaker messages(reader);
  LineMaker lines(messages);
  DataReceiver::ReceiveWhole(lines, message);
  return reader.Take();
}
