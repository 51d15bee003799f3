// Questioner: reads the question-and-answer line format. Plain and header-like lines are
// copied to the echo receiver, answer lines of an earlier run are dropped, and each question
// ("q:" or "x-relevant-when:") is handed, continuation lines included, to the question receiver.
#pragma once

#include <cstddef>

#include "data/streams/line_receiver.h"

class Questioner : public LineReceiver {
 public:
  static constexpr std::size_t TagCapacity = 40;

  Questioner();
  void SetReceivers(LineReceiver* echo, LineReceiver* question);

  void Begin(StreamOffset start) override;
  void ReceiveText(UText piece) override;
  void EndOfLine(OffsetRange lineBreak) override;
  void End(StreamOffset end) override;

 private:
  enum class State { LineStart, Tag, SkipBlanks, PassThrough };

  void LineStartStep(UText& piece);
  void TagStep(UText& piece);
  void SkipBlanksStep(UText& piece);
  void Send(UText text) { if (!text.IsEmpty()) target_->ReceiveText(text); }
  void Echo(UText text) { if (!text.IsEmpty()) echo_->ReceiveText(text); }

  State state_ = State::LineStart;
  LineReceiver* target_;
  LineReceiver* echo_;
  LineReceiver* question_;
  char tag_[TagCapacity] = {};
  std::size_t tagFill_ = 0;
  bool passThrough_ = false;
};
