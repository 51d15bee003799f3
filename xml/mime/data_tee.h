// DataTee2: the DataReceiver that hands every call to two receivers, the first one first; a
// reader uses it when one header value feeds both a parser and a copy of the raw text.
#pragma once

#include "platform/streams/data_receiver.h"

class DataTee2 : public DataReceiver {
 public:
  void SetOutputs(DataReceiver& first, DataReceiver& second) {
    first_ = &first;
    second_ = &second;
  }

  void Begin() override {
    first_->Begin();
    second_->Begin();
  }
  void Receive(UText bytes) override {
    first_->Receive(bytes);
    second_->Receive(bytes);
  }
  void End() override {
    first_->End();
    second_->End();
  }

 private:
  DataReceiver* first_ = nullptr;
  DataReceiver* second_ = nullptr;
};
