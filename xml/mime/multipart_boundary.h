// MultipartBoundaryMaker: the LineReceiver that watches lines for "--" and a boundary and
// reports boundary lines, as such, to a MultipartBoundaryReceiver. Each line break is held
// back until the next line shows whether it starts a boundary line: the break before a
// boundary line belongs to the boundary. Both the splitter and the writer stand on it.
#pragma once

#include "data/streams/line_receiver.h"
#include "xml/mime/buffer_filler.h"

class MultipartBoundaryReceiver {
 public:
  virtual ~MultipartBoundaryReceiver() = default;
  virtual void Begin(StreamOffset start) = 0;
  // A piece of a line that is not a boundary line.
  virtual void ReceiveText(UText piece) = 0;
  virtual void EndOfLine(OffsetRange lineBreak) = 0;
  // A boundary line; the range runs from the break before it through the line's own break.
  virtual void Boundary(OffsetRange line) = 0;
  virtual void ClosingBoundary(OffsetRange line) = 0;
  virtual void End(StreamOffset end) = 0;
};

class MultipartBoundaryMaker : public LineReceiver {
 public:
  // "--", the boundary and "--", each cut to the room left in 80 bytes.
  void SetBoundary(UText boundary, MultipartBoundaryReceiver& receiver);

  void Begin(StreamOffset start) override;
  void ReceiveText(UText piece) override;
  void EndOfLine(OffsetRange lineBreak) override;
  void End(StreamOffset end) override;

 private:
  enum class Line { Candidate, Ordinary, Boundary, Closing };

  // The line as far as it has come: a boundary line, a closing one, or neither yet.
  Line Matched() const;
  // The line is ordinary: the held break and the delimiter bytes matched so far go on.
  void Flush();
  void ReportBoundary(Line kind, StreamOffset lineEnd);

  MultipartBoundaryReceiver* receiver_ = nullptr;
  InlineBuffer<80> delimiter_;
  const char* boundaryEnd_ = nullptr;  // just past "--" and the boundary
  const char* match_ = nullptr;
  Line line_ = Line::Candidate;
  bool breakHeld_ = false;
  bool closed_ = false;  // after the closing line nothing is tested again
  OffsetRange heldBreak_;
};
