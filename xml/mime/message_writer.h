// MessageWriter: the message-receiver calls (begin, one named header at a time, body, end)
// turned back into lines: each header as its name, ": " and value, an empty line, then the
// body. The HTTP engines write request heads through one into a CR LF LineFlattener; a value
// with a line break becomes a folded header (the break, then a TAB and the rest).
#pragma once

#include "data/streams/line_maker.h"
#include "data/streams/line_receiver.h"
#include "data/streams/message_receiver.h"

// Header value lines: a break is passed on and followed by a TAB, so the next value line
// continues the same header.
class HeaderLineWriter : public LineReceiver {
 public:
  void SetTarget(LineReceiver& target) { target_ = &target; }
  void Begin(StreamOffset) override {}
  void ReceiveText(UText piece) override { target_->ReceiveText(piece); }
  void EndOfLine(OffsetRange lineBreak) override;
  void End(StreamOffset) override {}

 private:
  LineReceiver* target_ = nullptr;
};

// Body lines passed on as they are.
class MessageBodyWriter : public LineReceiver {
 public:
  void SetTarget(LineReceiver& target) { target_ = &target; }
  void Begin(StreamOffset) override {}
  void ReceiveText(UText piece) override { target_->ReceiveText(piece); }
  void EndOfLine(OffsetRange lineBreak) override { target_->EndOfLine(lineBreak); }
  void End(StreamOffset) override {}

 private:
  LineReceiver* target_ = nullptr;
};

class MessageWriter : public MessageReceiver {
 public:
  // `target` is not owned.
  explicit MessageWriter(LineReceiver& target) : target_(&target) {}

  void Begin(StreamOffset start) override { target_->Begin(start); }
  DataReceiver& HeaderReceiver(StreamOffset lineStart, UText name) override;
  void EndOfHeader(StreamOffset end) override { target_->EndOfLine(OffsetRange{end, end}); }
  LineReceiver& BodyReceiver(StreamOffset bodyStart) override;
  void End(StreamOffset end) override { target_->End(end); }

 private:
  LineReceiver* target_;
  LineMaker valueSplitter_;
  HeaderLineWriter headerLines_;
  MessageBodyWriter bodyLines_;
};
