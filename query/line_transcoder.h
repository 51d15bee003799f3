// LineTranscoder: a line receiver that gathers each line and passes it on converted from one
// encoding to another (for query files: from the local encoding to the content-file encoding).
// A line that cannot be converted becomes a "E: Transcoding error - " line, or nothing.
#pragma once

#include <string>

#include "data/streams/line_receiver.h"
#include "text/charset/text_encoding.h"

class LineTranscoder : public LineReceiver {
 public:
  LineTranscoder(LineReceiver& downstream, const std::string& fromName, const std::string& toName, bool showErrors);

  void Begin(StreamOffset start) override;
  void ReceiveText(UText piece) override { line_.append(piece.begin, piece.Length()); }
  void EndOfLine(OffsetRange lineBreak) override;
  void End(StreamOffset end) override;
  // Ends the line in progress, if any, so that a line written past the transcoder starts on
  // a line of its own.
  void EndPendingLine() {
    if (!line_.empty()) EndOfLine(OffsetRange{});
  }

 private:
  LineReceiver& downstream_;
  TextEncoding from_;
  TextEncoding to_;
  bool showErrors_;
  std::string line_;
  bool pending_ = false;
};
