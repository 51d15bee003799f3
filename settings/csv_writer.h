// CSVWriter: lines of comma-separated values as UTF-8 text into a text receiver, a field
// quoted only when it must be. It remembers only whether a line or a field was started, so
// separators and line breaks go between items and never before the first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/text_range.h"
#include "text/strings/text_receiver.h"

class CSVWriter {
 public:
  // The receiver must outlive the writer.
  explicit CSVWriter(UTextReceiver<UTF8>& receiver) : receiver_(receiver) {}
  virtual ~CSVWriter() = default;
  CSVWriter(const CSVWriter&) = delete;
  CSVWriter& operator=(const CSVWriter&) = delete;

  // Begins the receiver; writes the UTF-8 byte-order mark unless suppressed.
  void Begin(bool withoutByteOrderMark);
  // Ends the previous line (even one without fields) and starts a new one.
  void NewLine();
  // A separator unless the field is the line's first.
  void BeginField();
  void WriteTextField(UText text);
  // One field of several lines, joined by line breaks.
  virtual void WriteLinesField(const std::vector<std::string>& lines);
  // The text of a field, quoted when needed; starts no field by itself.
  virtual void WriteText(UText text);
  void WriteInteger(std::int64_t value);
  void WriteFloat(long double value);
  void WriteFloatWithResolution(long double value, long double resolution);
  // Ends the last line unless suppressed, then ends the receiver.
  void End(bool withoutFinalLineBreak);

  // A quotation mark anywhere, a blank or tab first or last, a line break or comma anywhere.
  static bool NeedsQuoting(UText text);

 private:
  enum class State : std::int32_t { Nothing = 0, LineStarted = 1, InLine = 2 };

  UTextReceiver<UTF8>& receiver_;
  State state_ = State::Nothing;
};
