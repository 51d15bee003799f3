// Writing a message back out as lines.
#include "xml/mime/message_writer.h"

void HeaderLineWriter::EndOfLine(OffsetRange lineBreak) {
  target_->EndOfLine(lineBreak);
  target_->ReceiveText(UText("\t"));
}

// All headers share one splitter, rebound here, so a header's value must be complete before the
// next header is asked for.
DataReceiver& MessageWriter::HeaderReceiver(StreamOffset, UText name) {
  if (!name.IsEmpty()) target_->ReceiveText(name);
  target_->ReceiveText(UText(": "));
  headerLines_.SetTarget(*target_);
  valueSplitter_.SetReceiver(headerLines_);
  return valueSplitter_;
}

LineReceiver& MessageWriter::BodyReceiver(StreamOffset bodyStart) {
  // The last header already ended its own line, so this break makes the empty line before the
  // body.
  target_->EndOfLine(OffsetRange{bodyStart, bodyStart});
  bodyLines_.SetTarget(*target_);
  return bodyLines_;
}
