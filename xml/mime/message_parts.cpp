/*
 * Drives a MessagePartReceiver through nested messages. The parts of a split body arrive here
 * again as Begin to End, so one object serves all depths: codes_ keeps the codes of the enclosing
 * layers and frames_ the open splitters. A target has to be set before the first Begin, and a
 * factory must outlive the frames it made.
 */
#include "xml/mime/message_parts.h"

#include "data/streams/ignore_receivers.h"
#include "xml/mime/media_type.h"

DataReceiver& MessagePartReceiver::HeaderReceiver(StreamOffset, UText) { return IgnoreDataReceiver::Instance(); }

LineReceiver& MessagePartReceiver::BodyReceiver(StreamOffset) { return IgnoreLineReceiver::Instance(); }

std::int32_t MessagePartReceiver::DefaultPartCode(std::int32_t enclosingCode) {
  return enclosingCode == MediaType::kMultipartDigest ? MediaType::kMessageRFC822 : MediaType::kTextPlain;
}

MessagePartMaker::MessagePartMaker() : code_(MediaType::kMessageRFC822) { fieldMaker_.SetTarget(contentType_); }

MessagePartMaker::MessagePartMaker(MessagePartReceiver& target) : MessagePartMaker() { target_ = &target; }

// Newest first, because DigestSplitterFactory ignores a release of any splitter but its latest.
void MessagePartMaker::ReleaseFrames() {
  while (frameCount_ > 0) {
    const Frame frame = frames_[--frameCount_];
    frame.factory->ReleaseSplitter(*frame.splitter);
  }
}

void MessagePartMaker::Reset() {
  contentType_.Reset(0);
  ReleaseFrames();
  codeCount_ = 0;
  code_ = MediaType::kMessageRFC822;
  split_ = false;
}

void MessagePartMaker::Begin(StreamOffset start) {
  if (codeCount_ == kMaxNesting) throw StackFull();
  // Saves the enclosing code before the part's default replaces it. The outermost message starts
  // from message/rfc822 and so, with the base DefaultPartCode, defaults to text/plain.
  codes_[codeCount_++] = code_;
  code_ = target_->DefaultPartCode(code_);
  contentType_.Reset(code_);
  target_->Begin(start);
}

DataReceiver& MessagePartMaker::HeaderReceiver(StreamOffset lineStart, UText name) {
  if (UTextEquals(name, "content-type")) {
    tee_.SetOutputs(fieldMaker_, target_->HeaderReceiver(lineStart, name));
    return tee_;
  }
  return target_->HeaderReceiver(lineStart, name);
}

LineReceiver& MessagePartMaker::BodyReceiver(StreamOffset bodyStart) {
  code_ = contentType_.Code();
  if (!target_->SplitsBody(bodyStart, code_)) {
    split_ = false;
    return target_->BodyReceiver(bodyStart);
  }
  if (frameCount_ == kMaxNesting) throw StackFull();
  MessageSplitterFactory& factory = target_->SplitterFactory(code_);
  LineReceiver& splitter = factory.MakeSplitter(*this, contentType_);
  // Recorded only after MakeSplitter has returned, so a throw there leaves no frame to release.
  frames_[frameCount_++] = {&factory, &splitter};
  split_ = true;
  return splitter;
}

void MessagePartMaker::End(StreamOffset end) {
  if (split_) {
    target_->EndOfSplitBody(end, code_);
    if (frameCount_ > 0) {
      const Frame frame = frames_[--frameCount_];
      frame.factory->ReleaseSplitter(*frame.splitter);
    }
  } else {
    target_->End(end);
    // The next End without a new body belongs to the enclosing split message. For a
    // multipart/mixed with one text part, the part's End restores code_ to 20480, and the outer
    // End then reports that code to EndOfSplitBody.
    split_ = true;
  }
  if (codeCount_ > 0) code_ = codes_[--codeCount_];
}

LineReceiver& DigestSplitterFactory::MakeSplitter(MessageReceiver& parts, const ContentTypeReceiver& contentType) {
  if (count_ == levels_.size()) throw StackFull();
  // Without a boundary every line that starts with "--" would cut the body.
  if (contentType.Boundary().IsEmpty()) throw InvalidMIMEData();
  // Built in place and not moved, so the splitter's reference to its maker and the address kept in
  // the caller's frame stay valid.
  levels_[count_].emplace(parts, contentType.Boundary());
  return levels_[count_++]->splitter;
}

void DigestSplitterFactory::ReleaseSplitter(LineReceiver& splitter) {
  if (count_ == 0 || &levels_[count_ - 1]->splitter != &splitter) return;
  levels_[--count_].reset();
}
