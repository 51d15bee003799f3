/*
 * Compares lines, piece by piece, with a stored delimiter and passes them on as ordinary text or
 * as boundary events. A line starts as a candidate: ReceiveText moves match_ along the delimiter
 * while the bytes agree, and Flush replays what was withheld once they differ. EndOfLine and End
 * settle a line that is still undecided. SetBoundary has to run before Begin, which uses both the
 * receiver and the delimiter.
 */
#include "xml/mime/multipart_boundary.h"

#include <algorithm>

void MultipartBoundaryMaker::SetBoundary(UText boundary, MultipartBoundaryReceiver& receiver) {
  receiver_ = &receiver;
  delimiter_.Clear();
  MutableUText room(delimiter_.write, delimiter_.end);
  for (UText piece : {UText("--"), boundary}) {
    UText rest = piece;
    UTextCopyInto(room, rest);
  }
  boundaryEnd_ = room.begin;
  UText closing("--");
  UTextCopyInto(room, closing);
  delimiter_.write = room.begin;
}

void MultipartBoundaryMaker::Begin(StreamOffset start) {
  match_ = delimiter_.start;
  line_ = Line::Candidate;
  breakHeld_ = false;
  closed_ = false;
  heldBreak_ = {start, start};
  receiver_->Begin(start);
}

// What follows the boundary on its line does not matter: with the boundary abc, both "--abcd" and
// "--abc-" are boundary lines, while "--abc--" is a closing one. The comparison with boundaryEnd_
// keeps a delimiter that had no room for the last "--" from counting as closing.
MultipartBoundaryMaker::Line MultipartBoundaryMaker::Matched() const {
  if (line_ != Line::Candidate) return line_;
  if (match_ == delimiter_.write && delimiter_.write > boundaryEnd_) return Line::Closing;
  return match_ >= boundaryEnd_ ? Line::Boundary : Line::Candidate;
}

void MultipartBoundaryMaker::Flush() {
  line_ = Line::Ordinary;
  if (breakHeld_) {
    breakHeld_ = false;
    receiver_->EndOfLine(heldBreak_);
  }
  // The matched bytes equal the delimiter's, so they are sent from there; the pieces they arrived
  // in may be gone by now.
  if (match_ > delimiter_.start) receiver_->ReceiveText(UText(delimiter_.start, match_));
}

void MultipartBoundaryMaker::ReceiveText(UText piece) {
  if (line_ == Line::Ordinary) {
    receiver_->ReceiveText(piece);
    return;
  }
  if (line_ != Line::Candidate) return;  // the rest of a boundary line
  const std::size_t n = std::min<std::size_t>(piece.Length(), static_cast<std::size_t>(delimiter_.write - match_));
  std::size_t agreed = 0;
  while (agreed < n && piece.begin[agreed] == match_[agreed]) ++agreed;
  match_ += agreed;
  if (agreed == piece.Length()) return;  // the line may go on matching in the next piece
  const Line matched = Matched();
  if (matched != Line::Candidate) {
    line_ = matched;
    return;
  }
  Flush();
  receiver_->ReceiveText(UText(piece.begin + agreed, piece.end));
}

void MultipartBoundaryMaker::ReportBoundary(Line kind, StreamOffset lineEnd) {
  const OffsetRange line{heldBreak_.start, lineEnd};
  breakHeld_ = false;
  // The next line starts at lineEnd with no break to release, so a boundary line directly after
  // this one yields an empty part.
  heldBreak_ = {lineEnd, lineEnd};
  match_ = delimiter_.start;
  if (kind == Line::Closing) {
    closed_ = true;
    line_ = Line::Ordinary;
    receiver_->ClosingBoundary(line);
  } else {
    line_ = Line::Candidate;
    receiver_->Boundary(line);
  }
}

void MultipartBoundaryMaker::EndOfLine(OffsetRange lineBreak) {
  const Line matched = closed_ ? Line::Ordinary : Matched();
  if (matched == Line::Boundary || matched == Line::Closing) {
    ReportBoundary(matched, lineBreak.end);
    return;
  }
  if (matched == Line::Candidate) Flush();
  if (breakHeld_) receiver_->EndOfLine(heldBreak_);  // only after the closing line
  heldBreak_ = lineBreak;
  breakHeld_ = true;
  match_ = delimiter_.start;
  line_ = closed_ ? Line::Ordinary : Line::Candidate;
}

void MultipartBoundaryMaker::End(StreamOffset end) {
  const Line matched = closed_ ? Line::Ordinary : Matched();
  if (matched == Line::Boundary || matched == Line::Closing) {
    ReportBoundary(matched, end);
  } else {
    if (matched == Line::Candidate) Flush();
    if (breakHeld_) {
      breakHeld_ = false;
      receiver_->EndOfLine(heldBreak_);
    }
  }
  receiver_->End(end);
}
