// The receivers that discard everything: the standard answer for a header value, parameter,
// part or body that is not wanted. Each has one shared, stateless instance for all threads.
#pragma once

#include "data/streams/line_receiver.h"
#include "data/streams/message_receiver.h"
#include "platform/streams/data_receiver.h"

class IgnoreDataReceiver : public DataReceiver {
 public:
  void Begin() override {}
  void Receive(UText) override {}
  void End() override {}
  static IgnoreDataReceiver& Instance();
};

class IgnoreLineReceiver : public LineReceiver {
 public:
  void Begin(StreamOffset) override {}
  void ReceiveText(UText) override {}
  void EndOfLine(OffsetRange) override {}
  void End(StreamOffset) override {}
  static IgnoreLineReceiver& Instance();
};

// Accepts a whole message and keeps nothing: header values go to the shared discarding
// data receiver, the body to the shared discarding line receiver.
class IgnoreMessageReceiver : public MessageReceiver {
 public:
  void Begin(StreamOffset) override {}
  DataReceiver& HeaderReceiver(StreamOffset, UText) override { return IgnoreDataReceiver::Instance(); }
  void EndOfHeader(StreamOffset) override {}
  LineReceiver& BodyReceiver(StreamOffset) override { return IgnoreLineReceiver::Instance(); }
  void End(StreamOffset) override {}
  static IgnoreMessageReceiver& Instance();
};
