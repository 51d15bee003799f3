// MessageReceiver: the consumer of a MIME-style message (header lines, an empty line, a body
// of lines). It chooses per header name where the value goes, so a value is held in memory
// only when its consumer collects it.
#pragma once

#include "data/streams/line_receiver.h"
#include "platform/streams/data_receiver.h"

class MessageReceiver {
 public:
  virtual ~MessageReceiver() = default;
  virtual void Begin(StreamOffset start) = 0;
  // The receiver of one header's value; `name` is lower-cased and valid only during the call.
  // IgnoreDataReceiver::Instance() for unwanted names; it must live until the header ends.
  virtual DataReceiver& HeaderReceiver(StreamOffset lineStart, UText name) = 0;
  // Once per header asked for; the offset is just past the last byte of its value.
  virtual void EndOfHeader(StreamOffset end) = 0;
  // The receiver of the body's lines; IgnoreLineReceiver::Instance() when it is not wanted.
  virtual LineReceiver& BodyReceiver(StreamOffset bodyStart) = 0;
  virtual void End(StreamOffset end) = 0;

  // Delivers one named value (a header built in memory) to `receiver`: the whole value to
  // the receiver chosen for the name (Begin, the bytes, End), then the end of the header.
  // `name` ends at its first NUL; the forms without positions use 0 for both.
  static void ReceiveNamedValue(MessageReceiver& receiver, OffsetRange positions, const char* name, UText value);
  static void ReceiveNamedText(MessageReceiver& receiver, const char* name, UText value);
  static void ReceiveNamedValueRange(MessageReceiver& receiver, const char* name, UText value);
  // The UTF-8 value converted to the local 8-bit encoding first.
  static void ReceiveNamedValueLocal8Bit(MessageReceiver& receiver, const char* name, UText utf8Value);
};
