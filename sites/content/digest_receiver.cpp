/*
 * Follows nested MIME messages as events arrive and returns, for each body, the reader that takes
 * its lines. Readers for composite bodies lead to a MessageMaker aimed at this same receiver, so
 * an inner message comes back through Begin one level deeper. BodyReceiver and End form one pair,
 * PartsBodyReceiver and EndParts another; they must not be mixed for a message, because each
 * closing method pops what its partner pushed.
 */
#include "sites/content/digest_receiver.h"

#include "data/streams/ignore_receivers.h"
#include "xml/mime/media_type.h"

using namespace MediaType;

namespace {

bool IsPartsCode(std::int32_t code) {
  // Besides the two exact codes, this takes codes that equal kMultipartMixed above the low 12
  // bits. Callers exclude signed and digest themselves.
  return code == kMultipartMixed || code == kMultipartRelated || (code >> 12) == (kMultipartMixed >> 12);
}

}  // namespace

DigestReceiver::DigestReceiver() : structuredField_(contentType_) {
  savedCodes_.reserve(10);
}

DigestReceiver::~DigestReceiver() { ReleaseAll(); }

void DigestReceiver::ReleaseAll() {
  splitters_.Clear();
  removers_.Clear();
  makers_.Clear();
}

void DigestReceiver::Reset() {
  depth_ = 0;
  messageStart_ = lastPosition_ = 0;
  contentType_.Reset(kTextPlain);
  ReleaseAll();
  savedCodes_.clear();
  leaf_ = false;
  enclosingCode_ = kMessageRFC822;
}

void DigestReceiver::Begin(StreamOffset start) {
  ++depth_;
  leaf_ = false;
  // The surrounding message's code, which End or EndParts puts back; each Begin therefore needs
  // one matching end.
  savedCodes_.push_back(enclosingCode_);
  // The MIME default inside a digest is message/rfc822, elsewhere text/plain; it holds unless a
  // content-type header is read.
  contentType_.Reset(enclosingCode_ == kMultipartDigest ? kMessageRFC822 : kTextPlain);
  messageStart_ = lastPosition_ = start;
}

DataReceiver& DigestReceiver::HeaderReceiver(StreamOffset, UText) { return IgnoreDataReceiver::Instance(); }

LineReceiver& DigestReceiver::PushMaker() {
  MessageMaker& maker = makers_.Push();
  maker.SetTarget(*this);
  return maker;
}

LineReceiver& DigestReceiver::PushSplitter(LineReceiver& parts) {
  MultipartSplitter& splitter = splitters_.Push();
  splitter.Start(parts, contentType_.Boundary());
  return splitter;
}

LineReceiver& DigestReceiver::BodyReceiver(StreamOffset bodyStart) {
  enclosingCode_ = contentType_.Code();
  lastPosition_ = bodyStart;
  switch (enclosingCode_) {
    case kMultipartSigned: {
      leaf_ = false;
      // Built from the inside out: lines pass through splitter, remover and maker, and each needs
      // its target before it can be bound.
      LineReceiver& maker = PushMaker();
      SignatureRemover& remover = removers_.Push();
      remover.SetTarget(maker);
      return PushSplitter(remover);
    }
    case kMessageRFC822:
      leaf_ = false;
      return PushMaker();
    case kMultipartDigest:
      leaf_ = false;
      return PushSplitter(PushMaker());
    default:
      leaf_ = true;
      return IgnoreLineReceiver::Instance();
  }
}

void DigestReceiver::End(StreamOffset end) {
  --depth_;
  lastPosition_ = end;
  leaf_ = true;
  // enclosingCode_ still belongs to the ending message here; restoring the saved code earlier
  // would pop the wrong readers.
  switch (enclosingCode_) {
    case kMultipartSigned:
      leaf_ = false;
      PopSplitter();
      removers_.Pop();
      PopMaker();
      break;
    case kMessageRFC822:
      leaf_ = false;
      PopMaker();
      break;
    case kMultipartDigest:
      leaf_ = false;
      PopSplitter();
      PopMaker();
      break;
    default:
      break;
  }
  if (!savedCodes_.empty()) {
    enclosingCode_ = savedCodes_.back();
    savedCodes_.pop_back();
  }
}

LineReceiver& DigestReceiver::PartsBodyReceiver(StreamOffset bodyStart) {
  enclosingCode_ = contentType_.Code();
  lastPosition_ = bodyStart;
  if (enclosingCode_ != kMultipartSigned && enclosingCode_ != kMultipartDigest && IsPartsCode(enclosingCode_))
    return PushSplitter(PushMaker());
  if (enclosingCode_ == kMessageRFC822) {
    leaf_ = false;
    return PushMaker();
  }
  leaf_ = true;
  return IgnoreLineReceiver::Instance();
}

void DigestReceiver::EndParts(StreamOffset end) {
  --depth_;
  lastPosition_ = end;
  if (enclosingCode_ != kMultipartSigned && enclosingCode_ != kMultipartDigest && IsPartsCode(enclosingCode_)) {
    PopSplitter();
    PopMaker();
  } else if (enclosingCode_ == kMessageRFC822) {
    leaf_ = false;
    PopMaker();
  } else {
    leaf_ = true;
  }
  if (!savedCodes_.empty()) {
    enclosingCode_ = savedCodes_.back();
    savedCodes_.pop_back();
  }
}

void DigestReceiver::PresetContentType(std::int32_t code, UText boundary) {
  contentType_.Reset(code);
  // Feeds the boundary in as a header parameter, because PushSplitter takes it from contentType_.
  DataReceiver& parameter = contentType_.ParameterReceiver(UText("boundary"));
  parameter.Begin();
  parameter.Receive(boundary);
  parameter.End();
}

DataReceiver& ActionExistsReceiver::HeaderReceiver(StreamOffset, UText name) {
  if (name.View() == "content-type") return ContentTypeField();
  if (name.View() == "x-tarnel-id") {
    parsed_ = 0;
    idSeen_ = true;
    return idMaker_.SetTarget(&parsed_);
  }
  return IgnoreDataReceiver::Instance();
}

LineReceiver& ActionExistsReceiver::BodyReceiver(StreamOffset bodyStart) {
  // The base call comes first because it decides IsLeaf. A sought id of 0 never matches.
  LineReceiver& body = DigestReceiver::BodyReceiver(bodyStart);
  if (IsLeaf() && idSeen_ && parsed_ == sought_ && sought_ != 0) found = true;
  return body;
}
