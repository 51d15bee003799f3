// DataReader: the pull role of byte streams (file readers implement it).
#pragma once

#include "platform/text_range.h"

class DataReader {
 public:
  virtual ~DataReader() = default;
  virtual void Rewind() = 0;
  virtual bool AtEnd() = 0;
  virtual bool HasMore() { return !AtEnd(); }
  // Fills the front of `buffer` and advances its begin past what was read.
  virtual void ReadSome(MutableUText& buffer) = 0;
  // Fills all of `buffer` or raises.
  virtual void ReadExactly(MutableUText buffer) = 0;
};
