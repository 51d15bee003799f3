#include "data/streams/header_maker.h"

#include <cstring>

#include "data/streams/ignore_receivers.h"

HeaderMaker::HeaderMaker() : blanks_(&BlankSet()), value_(&IgnoreDataReceiver::Instance()) {}

HeaderMaker::HeaderMaker(MessageReceiver& target) : HeaderMaker() { target_ = &target; }

void HeaderMaker::Begin(StreamOffset start) {
  nameLength_ = 0;
  value_ = &IgnoreDataReceiver::Instance();
  step_ = Step::LineStart;
  headerOpen_ = false;
  breakStart_ = lineStart_ = start;
}

void HeaderMaker::ReceiveText(UText piece) {
  while (!piece.IsEmpty()) {
    switch (step_) {
      case Step::LineStart: StartLine(piece); break;
      case Step::Name: TakeName(piece); break;
      case Step::SkipBlanks: SkipBlanks(piece); break;
      case Step::Value:
        value_->Receive(piece);
        piece.begin = piece.end;
        break;
    }
  }
}

void HeaderMaker::StartLine(UText& piece) {
  if (blanks_->Contains(*piece.begin)) {
    // A continuation line: one space stands for the line break.
    value_->Receive(UText(" "));
    step_ = Step::SkipBlanks;
    return;
  }
  value_->End();
  value_ = &IgnoreDataReceiver::Instance();
  nameLength_ = 0;
  step_ = Step::Name;
  if (headerOpen_) {
    headerOpen_ = false;
    target_->EndOfHeader(breakStart_);
  }
}

void HeaderMaker::TakeName(UText& piece) {
  const char* colon = static_cast<const char*>(std::memchr(piece.begin, ':', piece.Length()));
  UText name(piece.begin, colon ? colon : piece.end);
  MutableUText room(name_ + nameLength_, name_ + kNameCapacity);
  CopyFoldingCase(name, room);
  nameLength_ = static_cast<std::size_t>(room.begin - name_);
  if (!colon) {
    piece.begin = piece.end;
    return;
  }
  piece.begin = colon + 1;
  if (nameLength_ < kNameCapacity) {
    value_ = &target_->HeaderReceiver(lineStart_, UText(name_, nameLength_));
    headerOpen_ = true;
    value_->Begin();
  }
  step_ = Step::SkipBlanks;
}

void HeaderMaker::SkipBlanks(UText& piece) {
  while (piece.begin < piece.end && blanks_->Contains(*piece.begin)) ++piece.begin;
  if (piece.begin < piece.end) step_ = Step::Value;
}

void HeaderMaker::EndOfLine(OffsetRange lineBreak) {
  breakStart_ = lineBreak.start;
  lineStart_ = lineBreak.end;
  step_ = Step::LineStart;
}

void HeaderMaker::End(StreamOffset end) {
  value_->End();
  if (headerOpen_) {
    headerOpen_ = false;
    target_->EndOfHeader(end == lineStart_ ? breakStart_ : end);
  }
}
