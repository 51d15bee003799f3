// Decoding MIME bodies on the fly: Base64DecodingDataMaker turns base64 lines into bytes,
// QuotedPrintableLineMaker decodes quoted-printable lines, LineFlattener joins lines with a
// separator, and SelectTransferEncodingFlattener picks, by Content-Transfer-Encoding name,
// the stage that turns a part's lines into its bytes.
#pragma once

#include "data/codecs/base64.h"
#include "data/streams/line_receiver.h"
#include "platform/streams/data_receiver.h"
#include "xml/mime/buffer_filler.h"

// Lines back into one byte stream, the separator written at every line break. Reusable:
// End forgets the downstream receiver, so Reset comes before each stream.
class LineFlattener : public LineReceiver {
 public:
  void Reset(UText separator, DataReceiver& target) {
    separator_ = separator;
    target_ = &target;
  }

  void Begin(StreamOffset) override { target_->Begin(); }
  void ReceiveText(UText piece) override { target_->Receive(piece); }
  void EndOfLine(OffsetRange) override { target_->Receive(separator_); }
  void End(StreamOffset) override {
    DataReceiver* target = target_;
    target_ = nullptr;
    target->End();
  }

 private:
  UText separator_;
  DataReceiver* target_ = nullptr;
};

class Base64DecodingDataMaker : public LineReceiver {
 public:
  void SetTarget(DataReceiver& target) { target_ = &target; }

  void Begin(StreamOffset) override;
  void ReceiveText(UText piece) override;
  void EndOfLine(OffsetRange) override {}
  void End(StreamOffset) override { target_->End(); }

 private:
  Base64Decoder decoder_;
  DataReceiver* target_ = nullptr;
};

class QuotedPrintableLineMaker : public LineReceiver {
 public:
  void SetTarget(LineReceiver& target) { target_ = &target; }

  void Begin(StreamOffset start) override;
  void ReceiveText(UText piece) override;
  // Trailing blanks are dropped; a line that then ends in "=" (a soft line break) is joined
  // with the next one.
  void EndOfLine(OffsetRange lineBreak) override;
  void End(StreamOffset end) override;

 private:
  friend LineReceiver& SelectTransferEncodingFlattener(QuotedPrintableLineMaker&, UText, DataReceiver&);

  void Decode(UText run);
  void PassEscapeTail();
  bool SoftBreakHeld() const;

  LineReceiver* target_ = nullptr;
  InlineBuffer<3> escape_;
  InlineBuffer<80> blanks_;
  Base64DecodingDataMaker base64_;
  LineFlattener flattener_;
};

// "base64": the object's base64 stage; "quoted-printable": the object itself, decoding
// into lines joined with CR LF; anything else: the lines joined with CR LF, bytes unchanged.
// Names are compared ignoring case.
LineReceiver& SelectTransferEncodingFlattener(QuotedPrintableLineMaker& maker, UText encoding, DataReceiver& target);
