// TextEncodingDataLabeller<T>: the DataReceiver that hands its bytes on, unchecked and
// unconverted, as text of encoding T to a UTextReceiver<T>; the bridge from byte chains
// (files, pipes, filters) into the text receivers.
#pragma once

#include "platform/streams/data_receiver.h"
#include "text/strings/text_receiver.h"

template <typename T>
class TextEncodingDataLabeller : public DataReceiver {
  static_assert(sizeof(typename T::Unit) == 1, "bytes are labelled as 8-bit text only");

 public:
  TextEncodingDataLabeller() = default;
  explicit TextEncodingDataLabeller(UTextReceiver<T>& target, const T& encoding = T())
      : encoding_(encoding), target_(&target) {}

  void SetTarget(UTextReceiver<T>& target) { target_ = &target; }
  void SetEncoding(const T& encoding) { encoding_ = encoding; }

  void Begin() override { target_->Begin(encoding_); }
  void Receive(UText bytes) override { target_->Receive(bytes); }
  void End() override { target_->End(); }

 private:
  T encoding_{};
  UTextReceiver<T>* target_ = nullptr;
};
