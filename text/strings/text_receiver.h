// UTextReceiver<T>: the push interface through which text moves from producers to consumers:
// Begin (with the encoding), any number of Receive pieces (which may split a character
// anywhere), End. Implementations derive from it non-publicly and hand themselves out
// explicitly, so that a receiver is never used by accident as the object that owns it.
#pragma once

#include <cstdint>

#include "text/strings/text_encodings.h"

template <typename T>
class UTextReceiver {
 public:
  using Range = UTextFor<T>;

  virtual ~UTextReceiver() = default;
  // A new text starts; a receiver that collects text discards what it held.
  virtual void Begin(const T& encoding) = 0;
  virtual void Receive(Range piece) = 0;
  virtual void End() = 0;
  // The total length, in code units, the receiver would hold after `piece`; 0 for no estimate.
  virtual std::uint32_t SizeHint(Range /*piece*/) { return 0; }
};
