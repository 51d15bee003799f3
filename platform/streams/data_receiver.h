// DataReceiver: the push role of byte streams. A producer calls Begin, then Receive with
// consecutive ranges (valid only during the call), then End. Chains are built by the caller;
// each stage holds a plain reference to the next and owns none of them.
#pragma once

#include "platform/streams/data_writer.h"

class DataReceiver : public DataWriter {
 public:
  void Write(UText bytes) final { Receive(bytes); }
  virtual ~DataReceiver() = default;
  virtual void Begin() {}
  virtual void Receive(UText bytes) = 0;
  virtual void End() {}

  // Begin, the whole range, End; the receiver's failures propagate.
  static void ReceiveWhole(DataReceiver& receiver, UText bytes) {
    receiver.Begin();
    receiver.Receive(bytes);
    receiver.End();
  }
};
