// Handing one named value to a message receiver, as a parser would hand it a header.
#include "data/streams/message_receiver.h"
#include "text/strings/local_conversions.h"

void MessageReceiver::ReceiveNamedValue(MessageReceiver& receiver, OffsetRange positions, const char* name,
                                        UText value) {
  DataReceiver::ReceiveWhole(receiver.HeaderReceiver(positions.start, UText(name)), value);
  receiver.EndOfHeader(positions.end);
}

void MessageReceiver::ReceiveNamedText(MessageReceiver& receiver, const char* name, UText value) {
  ReceiveNamedValue(receiver, OffsetRange{}, name, value);
}

void MessageReceiver::ReceiveNamedValueRange(MessageReceiver& receiver, const char* name, UText value) {
  ReceiveNamedValue(receiver, OffsetRange{}, name, value);
}

void MessageReceiver::ReceiveNamedValueLocal8Bit(MessageReceiver& receiver, const char* name, UText utf8Value) {
  const AutoUString<Local8Bit> local = ConvertUTF8ToLocal8Bit(utf8Value);
  ReceiveNamedValue(receiver, OffsetRange{}, name, local.AsUText());
}
