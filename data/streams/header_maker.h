// HeaderMaker: the LineReceiver that splits header lines into lower-cased names and values and
// streams each value into the DataReceiver its MessageReceiver chose. Folded continuation lines
// add one space and their own leading blanks; names of 48 bytes or more are ignored.
#pragma once

#include <cstddef>

#include "data/streams/message_receiver.h"
#include "platform/ascii.h"

class HeaderMaker : public LineReceiver {
 public:
  static constexpr std::size_t kNameCapacity = 48;

  HeaderMaker();
  explicit HeaderMaker(MessageReceiver& target);
  void SetTarget(MessageReceiver& target) { target_ = &target; }

  // Does not call the target's Begin: a HeaderMaker may read a block of header lines alone.
  void Begin(StreamOffset start) override;
  void ReceiveText(UText piece) override;
  void EndOfLine(OffsetRange lineBreak) override;
  void End(StreamOffset end) override;

 private:
  enum class Step { LineStart, Name, SkipBlanks, Value };

  void StartLine(UText& piece);
  void TakeName(UText& piece);
  void SkipBlanks(UText& piece);

  MessageReceiver* target_ = nullptr;
  const CharacterSet* blanks_;
  Step step_ = Step::LineStart;
  char name_[kNameCapacity];
  std::size_t nameLength_ = 0;
  DataReceiver* value_;
  StreamOffset breakStart_ = 0;
  StreamOffset lineStart_ = 0;
  bool headerOpen_ = false;
};
