// DataWriter: the one-operation byte sink. File writers implement it directly; every push
// receiver (DataReceiver) is one too. Never owned or deleted through this role.
#pragma once

#include "platform/text_range.h"

class DataWriter {
 public:
  virtual void Write(UText bytes) = 0;

 protected:
  ~DataWriter() = default;
};
