// Writing multipart bodies as lines: MultipartWriter, the MultipartReceiver that writes a
// boundary line before each part and a closing one at the end, under a random boundary of
// its own; behind it MultipartPartValidator refuses part content that would break the body
// and MultipartBoundaryWriter writes the lines out.
#pragma once

#include <string>

#include "xml/mime/multipart_boundary.h"

// Part text that holds CR or LF.
struct LineContainsLineBreak : DebuggableException {};
// A part line that starts with "--" and the boundary; the boundary is renewed first.
struct PartContainsPartBoundary : DebuggableException {};
// A boundary that is empty, longer than 70 bytes, ends in a space or holds another byte
// than the digits, letters, space and '()+_,-./:=?.
struct BadMultipartBoundary : DebuggableException {};
// The cryptographic random generator gave no bytes for a boundary.
struct RandomBytesUnavailable : DebuggableException {};

class MultipartReceiver {
 public:
  virtual ~MultipartReceiver() = default;
  virtual void Begin(StreamOffset start) = 0;
  // The receiver of the lines of a part that starts; the caller calls its Begin, the lines
  // and its End.
  virtual LineReceiver& PartReceiver(StreamOffset start) = 0;
  virtual void EndOfPart(StreamOffset end) = 0;
  virtual void End(StreamOffset end) = 0;
};

class MultipartBoundaryWriter : public MultipartBoundaryReceiver {
 public:
  void SetOutput(UText boundary, LineReceiver& output);

  void Begin(StreamOffset start) override { output_->Begin(start); }
  void ReceiveText(UText piece) override { output_->ReceiveText(piece); }
  void EndOfLine(OffsetRange lineBreak) override { output_->EndOfLine(lineBreak); }
  void Boundary(OffsetRange line) override;
  void ClosingBoundary(OffsetRange line) override;
  void End(StreamOffset end) override { output_->End(end); }

 private:
  LineReceiver* output_ = nullptr;
  InlineBuffer<80> delimiter_;
};

class MultipartPartValidator : public MultipartBoundaryReceiver {
 public:
  // `renew` is called before PartContainsPartBoundary is thrown.
  void Bind(MultipartBoundaryReceiver& target, void (*renew)(void*), void* owner) {
    target_ = &target;
    renew_ = renew;
    owner_ = owner;
  }

  void Begin(StreamOffset) override {}
  void ReceiveText(UText piece) override;
  void EndOfLine(OffsetRange lineBreak) override { target_->EndOfLine(lineBreak); }
  void Boundary(OffsetRange) override;
  void ClosingBoundary(OffsetRange line) override { Boundary(line); }
  void End(StreamOffset) override {}

 private:
  MultipartBoundaryReceiver* target_ = nullptr;
  void (*renew_)(void*) = nullptr;
  void* owner_ = nullptr;
};

class MultipartWriter : public MultipartReceiver {
 public:
  // 32 random boundary characters.
  MultipartWriter();
  MultipartWriter(const MultipartWriter&) = delete;
  MultipartWriter& operator=(const MultipartWriter&) = delete;

  // The boundary becomes `boundary`, checked (BadMultipartBoundary).
  void SetBoundary(UText boundary) { MakeBoundary(boundary, false); }
  // The prefix (cut to 80 bytes), with `random` a space and random characters from the
  // boundary alphabet up to 32 or the room left; then checked.
  void MakeBoundary(UText prefix, bool random);
  // Binds the output; the delimiter written is built from the boundary held now.
  void SetOutput(LineReceiver& output);

  UText Boundary() const { return boundary_.Text(); }
  // The boundary parameter of the body's Content-Type: boundary=B, or boundary="B" when B
  // holds a character that a token may not (a space or one of ()<>@,;:\"/[]?=).
  std::string BoundaryParameter() const;

  void Begin(StreamOffset start) override { target_->Begin(start); }
  LineReceiver& PartReceiver(StreamOffset start) override;
  void EndOfPart(StreamOffset) override {}
  void End(StreamOffset end) override;

 private:
  static void Renew(void* self) { static_cast<MultipartWriter*>(self)->MakeBoundary(UText(), true); }

  MultipartBoundaryReceiver* target_ = nullptr;
  InlineBuffer<80> boundary_;
  MultipartBoundaryMaker watcher_;
  MultipartPartValidator validator_;
  MultipartBoundaryWriter writer_;
};
