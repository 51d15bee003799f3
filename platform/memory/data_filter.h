// DataFilter: the role of every byte transformation (case folding, hex, percent and Base64
// codings, compression). A filter consumes from the front of its input and writes to the
// front of its output piecewise; the base copies as many bytes as fit.
#pragma once

#include "platform/text_range.h"

class DataFilter {
 public:
  virtual ~DataFilter() = default;
  // Advances `input` past what it consumed and `output` past what it wrote. A filter makes
  // progress whenever both ranges have room.
  virtual void Filter(UText& input, MutableUText& output) { UTextCopyInto(output, input); }
  // True when the filter holds no more output.
  virtual bool IsStreamEnd() { return true; }
  // Writes output still pending at the end of the stream.
  virtual void Finish(MutableUText& output) { (void)output; }

  // One Filter call for a non-empty input into an output sized for the whole result; input
  // that call leaves is dropped.
  static void Feed(DataFilter& filter, UText input, MutableUText& output) {
    if (!input.IsEmpty()) filter.Filter(input, output);
  }
};
