// TextEncodingDataRemover<T>: the UTextReceiver<T> that hands the bytes of the text it
// receives on, unchanged, to a DataReceiver; the bridge from the text writers (the JSON
// writer, the formatter) back into byte chains such as a file writer. The mirror of
// TextEncodingDataLabeller.
#pragma once

#include "platform/streams/data_receiver.h"
#include "text/strings/text_receiver.h"

template <typename T>
class TextEncodingDataRemover : public UTextReceiver<T> {
  static_assert(sizeof(typename T::Unit) == 1, "only 8-bit text passes on as bytes");

 public:
  explicit TextEncodingDataRemover(DataReceiver& target) : target_(target) {}

  void Begin(const T&) override { target_.Begin(); }
  void Receive(UTextFor<T> piece) override { target_.Receive(UText(piece.begin, piece.end)); }
  void End() override { target_.End(); }

 private:
  DataReceiver& target_;
};
