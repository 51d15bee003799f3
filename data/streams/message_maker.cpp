#include "data/streams/message_maker.h"

void MessageMaker::Begin(StreamOffset start) {
  headers_.SetTarget(*target_);
  current_ = &headers_;
  atLineStart_ = true;
  inHeaders_ = true;
  target_->Begin(start);
  headers_.Begin(start);
}

void MessageMaker::ReceiveText(UText piece) {
  current_->ReceiveText(piece);
  atLineStart_ = false;
}

void MessageMaker::EndOfLine(OffsetRange lineBreak) {
  if (atLineStart_ && inHeaders_) {
    // The empty line that ends the headers belongs to neither headers nor body.
    headers_.End(lineBreak.start);
    inHeaders_ = false;
    current_ = &target_->BodyReceiver(lineBreak.end);
    current_->Begin(lineBreak.end);
  } else {
    current_->EndOfLine(lineBreak);
  }
  atLineStart_ = true;
}

void MessageMaker::End(StreamOffset end) {
  current_->End(end);
  if (inHeaders_) {
    // No empty line: the message has an empty body.
    inHeaders_ = false;
    current_ = &target_->BodyReceiver(end);
    current_->Begin(end);
    current_->End(end);
  }
  target_->End(end);
}
