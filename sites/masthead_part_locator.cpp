/*
 * Walks a masthead as nested messages and records the byte range of the parts it recognises. Each
 * message pushes a Frame in Begin, has its type fixed in BodyReceiver and is popped in End. A
 * multipart body that is entered also pushes a Level, whose splitter sends the parts back to this
 * same object as new messages. Frames and levels therefore grow and shrink together with the
 * nesting, while the content type and id are shared by all messages.
 */
#include "sites/masthead_part_locator.h"

#include <limits>

#include "data/binary/binary_primitives.h"
#include "data/streams/ignore_receivers.h"
#include "data/streams/line_maker.h"
#include "xml/mime/media_type.h"

namespace {

// Looked up on the first call and kept, since the code is not a compile-time constant.
std::int32_t ImageCode() {
  static const std::int32_t code = MediaType::FindSubtype(MediaType::Find(UText("image")), UText("x-bmp"));
  return code;
}

}  // namespace

// In a signed body the lines go from the splitter through the remover to the reader; otherwise
// they go straight to the reader. The cast gives both branches the common type LineReceiver.
MastheadPartLocator::Level::Level(MastheadPartLocator& locator, UText boundary, bool isSigned)
    : reader(locator), remover(reader), splitter(isSigned ? static_cast<LineReceiver&>(remover) : reader, boundary) {}

MastheadPartLocator::MastheadPartLocator() : fieldMaker_(contentType_) {}

MastheadPartLocator::~MastheadPartLocator() {
  // Most recent first: an outer level's splitter feeds the inner ones.
  while (!levels_.empty()) levels_.pop_back();
}

// Also clears up after a read that raised midway and left frames and levels behind.
void MastheadPartLocator::Start(MastheadPartRanges& ranges) {
  while (!levels_.empty()) levels_.pop_back();
  frames_.clear();
  contentType_.Reset(MediaType::kTextPlain);
  contentId_.Clear();
  inBody_ = false;
  ranges_ = &ranges;
  ranges = MastheadPartRanges();
}

void MastheadPartLocator::Locate(const FileLocation& masthead, MastheadPartRanges& ranges) {
  Start(ranges);
  MessageMaker::ReadFrom(masthead, *this, 0);
}

void MastheadPartLocator::Locate(UText masthead, MastheadPartRanges& ranges) {
  Start(ranges);
  MessageMaker messages(*this);
  LineMaker lines(messages);
  DataReceiver::ReceiveWhole(lines, masthead);
}

void MastheadPartLocator::Begin(StreamOffset) {
  // A part without Content-Type is text/plain.
  frames_.emplace_back();
  // The fields still hold the values of the previous message; an enclosing message has already
  // saved its code in its Frame.
  contentType_.Reset(MediaType::kTextPlain);
  contentId_.Clear();
}

DataReceiver& MastheadPartLocator::HeaderReceiver(StreamOffset, UText name) {
  const std::string_view header = name.View();
  if (header == "content-type") {
    fieldMaker_.SetTarget(contentType_);
    return fieldMaker_;
  }
  if (header == "content-id") {
    idFiller_.Bind(contentId_, BufferFiller::PlainCopy());
    return idFiller_;
  }
  return IgnoreDataReceiver::Instance();
}

LineReceiver& MastheadPartLocator::BodyReceiver(StreamOffset bodyStart) {
  Frame& frame = frames_.back();
  frame.code = contentType_.Code();
  // The envelopes and the one masthead body are entered; any other multipart part is a part.
  const bool enter = frame.code == MediaType::kMultipartSigned || (frame.code == MediaType::kMultipartRelated && !inBody_);
  // A multipart type without a boundary cannot be split, so it is treated as a plain part.
  if (enter && !contentType_.Boundary().IsEmpty()) {
    if (levels_.size() == kMaxLevels) throw StackFull();
    // Stays set until the next Start, so a multipart/related met later is recorded as a part and
    // not entered.
    if (frame.code == MediaType::kMultipartRelated) inBody_ = true;
    levels_.push_back(std::make_unique<Level>(*this, contentType_.Boundary(), frame.code == MediaType::kMultipartSigned));
    frame.entered = true;
    return levels_.back()->splitter;
  }
  frame.bodyStart = bodyStart;
  return IgnoreLineReceiver::Instance();
}

void MastheadPartLocator::End(StreamOffset end) {
  if (frames_.empty()) return;
  const Frame frame = frames_.back();
  frames_.pop_back();
  if (frame.entered) {
    levels_.pop_back();
    return;
  }
  // Only the parts of the masthead body count; the top message of a file that is not entered
  // has none.
  if (!inBody_ || !ranges_) return;
  // Ranges are stored in 32 bits; a larger offset would be cut to a wrong position, so it raises
  // instead.
  constexpr StreamOffset kLimit = std::numeric_limits<std::uint32_t>::max();
  if (frame.bodyStart > kLimit || end > kLimit) throw RequiredValueWouldOverflow();
  const MastheadPartRange range{static_cast<std::uint32_t>(frame.bodyStart), static_cast<std::uint32_t>(end)};
  if (frame.code == ImageCode()) {
    ranges_->image = range;
  } else if (frame.code == MediaType::kTextPlain) {
    // Still this part's own id: a part that was not entered has no inner messages that could have
    // replaced it. An id other than the two names, or none, selects the text range.
    const UText id = contentId_.Text();
    if (UTextEqualsIgnoringCase(id, UText("Operator-List")))
      ranges_->operatorList = range;
    else if (UTextEqualsIgnoringCase(id, UText("Encryption-Certificate")))
      ranges_->encryptionCertificate = range;
    else
      ranges_->text = range;
    contentId_.Clear();
  }
}
