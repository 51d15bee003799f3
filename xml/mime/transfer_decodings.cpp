/*
 * Undoes the transfer encoding of a body as it arrives in lines cut into pieces. The
 * quoted-printable stage keeps two small stores between calls, one for a cut escape and one for
 * blanks that may prove to be trailing, and settles both at the end of the line.
 * SelectTransferEncodingFlattener picks the first stage and connects it to the target.
 */
#include "xml/mime/transfer_decodings.h"

#include "platform/ascii.h"

void Base64DecodingDataMaker::Begin(StreamOffset) {
  // A fresh decoder keeps characters left from an earlier body out of this one.
  decoder_ = Base64Decoder();
  target_->Begin();
}

void Base64DecodingDataMaker::ReceiveText(UText piece) {
  char area[80];
  while (!piece.IsEmpty()) {
    MutableUText output(area, sizeof area);
    decoder_.Filter(piece, output);
    // A short piece may not complete a byte, in which case there is nothing to pass on yet.
    if (output.begin > area) target_->Receive(UText(area, output.begin));
  }
}

void QuotedPrintableLineMaker::Begin(StreamOffset start) {
  escape_.Clear();
  blanks_.Clear();
  target_->Begin(start);
}

void QuotedPrintableLineMaker::PassEscapeTail() {
  if (escape_.IsEmpty()) return;
  target_->ReceiveText(escape_.Text());
  escape_.Clear();
}

// Blanks at the end of a piece are held back, since only the next piece or the line end tells
// whether they are text. A piece of nothing but blanks just adds to those held.
void QuotedPrintableLineMaker::ReceiveText(UText piece) {
  const CharacterSet& blanks = BlankSet();
  const char* kept = piece.end;
  while (kept > piece.begin && blanks.Contains(kept[-1])) --kept;
  if (kept > piece.begin) {
    if (!blanks_.IsEmpty()) {
      // The blanks held were not trailing after all; an escape cut before them is text too.
      PassEscapeTail();
      target_->ReceiveText(blanks_.Text());
      blanks_.Clear();
    }
    Decode(UText(piece.begin, kept));
  }
  MutableUText room(blanks_.write, blanks_.end);
  UText trailing(kept, piece.end);
  UTextCopyInto(room, trailing);
  blanks_.write = room.begin;
}

void QuotedPrintableLineMaker::Decode(UText run) {
  const CharacterSet& hex = HexDigitSet();
  const char* p = run.begin;
  // Complete an escape cut by the previous piece.
  while (!escape_.IsEmpty() && p < run.end) {
    // A non-hex byte shows that the held "=" or "=4" was text; the byte itself is left for the
    // scan below.
    if (!hex.Contains(*p)) {
      PassEscapeTail();
      break;
    }
    *escape_.write++ = *p++;
    if (escape_.write - escape_.start == 3) {
      const char byte = static_cast<char>(HexDigitValue(static_cast<unsigned char>(escape_.start[1])) * 16 +
                                          HexDigitValue(static_cast<unsigned char>(escape_.start[2])));
      escape_.Clear();
      target_->ReceiveText(UText(&byte, 1));
    }
  }
  const char* literal = p;
  while (p < run.end) {
    if (*p != '=') {
      ++p;
      continue;
    }
    const std::size_t left = static_cast<std::size_t>(run.end - p);
    // "=3D" gives 3 * 16 + 13 = 61, which is '='. The result is passed on directly and not scanned
    // again, so it cannot start another escape.
    if (left >= 3 && hex.Contains(p[1]) && hex.Contains(p[2])) {
      if (p > literal) target_->ReceiveText(UText(literal, p));
      const char byte = static_cast<char>(HexDigitValue(static_cast<unsigned char>(p[1])) * 16 +
                                          HexDigitValue(static_cast<unsigned char>(p[2])));
      target_->ReceiveText(UText(&byte, 1));
      p += 3;
      literal = p;
    } else if (left == 1 || (left == 2 && hex.Contains(p[1]))) {
      if (p > literal) target_->ReceiveText(UText(literal, p));
      for (; p < run.end; ++p) *escape_.write++ = *p;
      return;
    } else {
      ++p;
    }
  }
  if (p > literal) target_->ReceiveText(UText(literal, p));
}

// An escape is stored from its '=' onwards, so a single held byte is a '=' at the end of the line.
bool QuotedPrintableLineMaker::SoftBreakHeld() const { return escape_.write - escape_.start == 1; }

void QuotedPrintableLineMaker::EndOfLine(OffsetRange lineBreak) {
  // Dropped before the test below, so "b=  " counts as a soft break just like "b=".
  blanks_.Clear();
  if (SoftBreakHeld()) {
    // A soft line break: the encoder cut a long line here, so the next line continues it.
    escape_.Clear();
    return;
  }
  // A cut escape such as "=4" cannot continue on the next line and goes out as text before the
  // break.
  PassEscapeTail();
  target_->EndOfLine(lineBreak);
}

void QuotedPrintableLineMaker::End(StreamOffset end) {
  // A final '=' without a line break is dropped as well, while "=4" is kept as text.
  if (SoftBreakHeld()) escape_.Clear();
  PassEscapeTail();
  blanks_.Clear();
  target_->End(end);
}

// The returned stage lives inside maker, so maker must outlive its use and can serve one body at a
// time. Names match in any case, and an unknown or empty one gets the flattener alone, which
// changes only line breaks.
LineReceiver& SelectTransferEncodingFlattener(QuotedPrintableLineMaker& maker, UText encoding, DataReceiver& target) {
  if (UTextEqualsIgnoringCase(encoding, "base64")) {
    maker.base64_.SetTarget(target);
    return maker.base64_;
  }
  maker.flattener_.Reset("\r\n", target);
  if (UTextEqualsIgnoringCase(encoding, "quoted-printable")) {
    // Decoded lines still pass through the flattener, which joins them with "\r\n".
    maker.target_ = &maker.flattener_;
    return maker;
  }
  return maker.flattener_;
}
