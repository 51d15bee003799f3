// ExpressionMessageMaker: turns the failure being handled into the fixed English sentence that
// names its kind, for the three phases in which a question fails (compiling, converting its
// result, producing its answers). The sentence is written into a buffer its creator provides.
#pragma once

#include <cstddef>

#include "platform/text_range.h"

class ExpressionMessageMaker {
 public:
  ExpressionMessageMaker(char* start, char* capacityEnd) : start_(start), end_(start), capacityEnd_(capacityEnd) {}
  virtual ~ExpressionMessageMaker() = default;

  // Each must be called inside a handler; none lets a failure escape and each leaves exactly
  // one sentence, cut at the buffer's capacity.
  void DescribeParseFailure();
  void DescribeCurrentException();
  void DescribeError();

  UText Message() const { return UText(start_, end_); }

  // Adds the host program's record, kind 0 named "HostApplication", to the library list.
  static void AddHostApplicationEntry();

 protected:
  virtual void Rewind() { end_ = start_; }
  // The text of an evaluation that its interrupter abandoned.
  virtual void AppendInterrupted() { Append("Inspector interrupted."); }
  void Append(UText text);

 private:
  // True when the current failure was one of the compile-phase kinds (its text is written).
  bool ParsePhaseDispatch();
  void GenericText(const char* debuggablePrefix, const char* unknownText);
  void AppendDescription(UText description);

  char* start_;
  char* end_;
  char* capacityEnd_;
};
