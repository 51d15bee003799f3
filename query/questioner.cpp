// The Questioner's state machine: one state per part of a line (its first byte, the tag up to
// the colon, the blanks after it, the rest), so pieces may split a line anywhere.
#include "query/questioner.h"

#include <cstring>

#include "data/streams/ignore_receivers.h"
#include "platform/ascii.h"

namespace {

bool IsBlankByte(char c) { return c == ' ' || c == '\t'; }

}  // namespace

Questioner::Questioner()
    : target_(&IgnoreLineReceiver::Instance()), echo_(target_), question_(target_) {}

void Questioner::SetReceivers(LineReceiver* echo, LineReceiver* question) {
  echo_ = echo ? echo : &IgnoreLineReceiver::Instance();
  question_ = question ? question : &IgnoreLineReceiver::Instance();
}

void Questioner::Begin(StreamOffset) {
  tagFill_ = 0;
  passThrough_ = false;
  target_ = echo_;
  state_ = State::Tag;
}

void Questioner::ReceiveText(UText piece) {
  while (!piece.IsEmpty()) {
    switch (state_) {
      case State::LineStart:
        LineStartStep(piece);
        break;
      case State::Tag:
        TagStep(piece);
        break;
      case State::SkipBlanks:
        SkipBlanksStep(piece);
        break;
      case State::PassThrough:
        Send(piece);
        piece = UText();
        break;
    }
  }
}

void Questioner::LineStartStep(UText& piece) {
  if (IsBlankByte(*piece.begin)) {
    Send(UText(" "));
    state_ = State::SkipBlanks;
    return;
  }
  if (target_ == question_ && question_ != &IgnoreLineReceiver::Instance()) question_->End(0);
  target_ = echo_;
  tagFill_ = 0;
  passThrough_ = false;
  state_ = State::Tag;
}

void Questioner::TagStep(UText& piece) {
  if (passThrough_) {
    Send(piece);
    piece = UText();
    return;
  }
  const char* colon = static_cast<const char*>(std::memchr(piece.begin, ':', piece.Length()));
  const char* tagEnd = colon ? colon : piece.end;
  std::size_t count = static_cast<std::size_t>(tagEnd - piece.begin);
  if (count > TagCapacity - tagFill_) {
    Echo(UText(tag_, tagFill_));
    Echo(piece);
    tagFill_ = 0;
    passThrough_ = true;
    piece = UText();
    return;
  }
  std::memcpy(tag_ + tagFill_, piece.begin, count);
  tagFill_ += count;
  if (!colon) {
    piece = UText();
    return;
  }
  piece = UText(colon + 1, piece.end);
  UText tag(tag_, tagFill_);
  if (UTextEqualsIgnoringCase(tag, "q") || UTextEqualsIgnoringCase(tag, "x-relevant-when")) {
    Echo(UText("Q: "));
    target_ = question_;
    question_->Begin(0);
  } else if (UTextEqualsIgnoringCase(tag, "a") || UTextEqualsIgnoringCase(tag, "e") ||
             UTextEqualsIgnoringCase(tag, "t") || UTextEqualsIgnoringCase(tag, "i")) {
    target_ = &IgnoreLineReceiver::Instance();
  } else {
    Echo(tag);
    Echo(UText(":"));
  }
  tagFill_ = 0;
  state_ = State::SkipBlanks;
}

void Questioner::SkipBlanksStep(UText& piece) {
  while (!piece.IsEmpty() && IsBlankByte(*piece.begin)) ++piece.begin;
  if (!piece.IsEmpty()) state_ = State::PassThrough;
}

void Questioner::EndOfLine(OffsetRange lineBreak) {
  if (!passThrough_ && tagFill_ > 0) {
    Echo(UText(tag_, tagFill_));
    target_ = echo_;
    tagFill_ = 0;
  }
  state_ = State::LineStart;
  target_->EndOfLine(lineBreak);
}

// The echo receiver takes over afterwards, so a question ended here is not ended a second time
// by the first line of a further input fed to the same Questioner.
void Questioner::End(StreamOffset end) {
  LineReceiver* target = target_;
  target_ = echo_;
  target->End(end);
}
