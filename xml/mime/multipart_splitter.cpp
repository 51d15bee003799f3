/*
 * Turns boundary events into Begin and End calls on a part receiver, and sorts the parts of a
 * signed body by their position. The splitter's framer points current at the part receiver inside
 * a part and at an ignoring receiver outside one. The two signature classes rely on such framing:
 * End of the first part flips their flag, and later parts take the other path until they are armed
 * again.
 */
#include "xml/mime/multipart_splitter.h"

#include "data/streams/ignore_receivers.h"

MultipartSplitter::MultipartSplitter() { framer_.current = &IgnoreLineReceiver::Instance(); }

MultipartSplitter::MultipartSplitter(LineReceiver& receiver, UText boundary) : MultipartSplitter() {
  Start(receiver, boundary);
}

// Has to come before Begin, since the watcher has no receiver until SetBoundary gives it the
// framer.
void MultipartSplitter::Start(LineReceiver& receiver, UText boundary) {
  framer_.parts = &receiver;
  watcher_.SetBoundary(boundary, framer_);
}

void MultipartSplitter::Framer::Begin(StreamOffset) {
  state = 0;
  current = &IgnoreLineReceiver::Instance();
}

void MultipartSplitter::Framer::Boundary(OffsetRange line) {
  // The part ends where the break before the boundary line starts, so that break is not part
  // content. The same receiver serves successive parts, hence End before the next Begin.
  current->End(line.start);
  current = parts;
  state = 1;
  current->Begin(line.end);
}

void MultipartSplitter::Framer::ClosingBoundary(OffsetRange line) {
  current->End(line.start);
  current = &IgnoreLineReceiver::Instance();
  state = 2;
}

void SignatureRemover::Begin(StreamOffset start) {
  if (!active_) return;
  start_ = end_ = start;
  target_->Begin(start);
}

void SignatureRemover::ReceiveText(UText piece) {
  if (active_) target_->ReceiveText(piece);
}

void SignatureRemover::EndOfLine(OffsetRange lineBreak) {
  if (active_) target_->EndOfLine(lineBreak);
}

void SignatureRemover::End(StreamOffset end) {
  if (!active_) return;
  target_->End(end);
  end_ = end;
  active_ = false;
}

void SignatureSplitter::SetTargets(LineReceiver& content, DataReceiver& signedData, LineReceiver& signature) {
  content_ = &content;
  signedData_ = &signedData;
  signature_ = &signature;
  firstPart_ = true;
}

void SignatureSplitter::Begin(StreamOffset start) {
  if (!firstPart_) {
    signature_->Begin(start);
    return;
  }
  start_ = end_ = start;
  content_->Begin(start);
  signedData_->Begin();
}

void SignatureSplitter::ReceiveText(UText piece) {
  if (!firstPart_) {
    signature_->ReceiveText(piece);
    return;
  }
  content_->ReceiveText(piece);
  signedData_->Receive(piece);
}

// Two lines a and b reach the digest as a, CR LF, b even when the input separates them by a bare
// LF.
void SignatureSplitter::EndOfLine(OffsetRange lineBreak) {
  if (!firstPart_) {
    signature_->EndOfLine(lineBreak);
    return;
  }
  content_->EndOfLine(lineBreak);
  // The signed form of every line break, whatever the input used.
  signedData_->Receive(UText("\r\n"));
}

void SignatureSplitter::End(StreamOffset end) {
  if (!firstPart_) {
    signature_->End(end);
    return;
  }
  content_->End(end);
  signedData_->End();
  end_ = end;
  firstPart_ = false;
}
