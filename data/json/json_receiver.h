// JSONReceiver: the events of one JSON document as the parser recognises them. A key or
// string arrives as Begin, zero or more text pieces (valid only during the call) whose
// concatenation is the decoded UTF-8 text, then End.
#pragma once

#include <cstdint>

#include "data/json/json_value.h"
#include "platform/text_range.h"

class JSONReceiver {
 public:
  virtual ~JSONReceiver() = default;
  virtual void BeginDocument() = 0;
  virtual void EndDocument() = 0;
  virtual void BeginObject() = 0;
  virtual void EndObject() = 0;
  virtual void BeginArray() = 0;
  virtual void EndArray() = 0;
  virtual void BeginKey() = 0;
  virtual void EndKey() = 0;
  virtual void BeginString() = 0;
  virtual void EndString() = 0;
  virtual void ReceiveText(UText piece) = 0;
  // A whole key or string in one call, as the parser sends one met in a single piece without
  // escapes: the same as Begin, the text as one piece (none when empty) and End.
  virtual void ReceiveKey(UText text) {
    BeginKey();
    if (!text.IsEmpty()) ReceiveText(text);
    EndKey();
  }
  virtual void ReceiveString(UText text) {
    BeginString();
    if (!text.IsEmpty()) ReceiveText(text);
    EndString();
  }
  virtual void ReceiveInteger(std::int64_t value) = 0;
  virtual void ReceiveUnsignedInteger(std::uint64_t value) = 0;
  virtual void ReceiveFloat(const JSONQuad& value) = 0;
  virtual void ReceiveBool(bool value) = 0;
  virtual void ReceiveNull() = 0;
};
