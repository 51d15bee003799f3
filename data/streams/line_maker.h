// LineMaker: the DataReceiver that cuts a byte stream into line pieces and breaks for a
// LineReceiver. CR, LF and CR LF end a line, also when CR and LF arrive in different calls:
// a break byte is reported only once the next byte (or End) shows what it is.
#pragma once

#include "data/streams/line_receiver.h"
#include "platform/streams/data_receiver.h"

class LineMaker : public DataReceiver {
 public:
  LineMaker() = default;
  explicit LineMaker(LineReceiver& receiver) : receiver_(&receiver) {}

  // Sets the receiver; offset 0, no pending break.
  void SetReceiver(LineReceiver& receiver) {
    receiver_ = &receiver;
    offset_ = 0;
    pending_ = 0;
  }

  void Begin() override { Begin(0); }
  // For bytes that do not start at the beginning of their stream.
  void Begin(StreamOffset start);
  void Receive(UText bytes) override;
  void End() override;
  // Reports a line feed held back now: no byte that follows can join its break. For a reader
  // that must act on a line as soon as it has come whole; a CR still waits for what follows.
  void ReportHeldLineFeed();

 private:
  LineReceiver* receiver_ = nullptr;
  StreamOffset offset_ = 0;
  char pending_ = 0;  // 0, CR or LF: a break byte seen but not yet reported
};
