// Cutting multipart bodies into their parts: MultipartSplitter hands each part, as lines
// framed by Begin and End, to a part receiver and drops the preamble and the epilogue;
// SignatureRemover passes on only the first part it is given (the signed content of a
// multipart/signed body); SignatureSplitter also sends that part's exact signed bytes to a
// digest and every later part to the reader of the signature.
#pragma once

#include <cstdint>

#include "platform/streams/data_receiver.h"
#include "xml/mime/multipart_boundary.h"

class MultipartSplitter : public LineReceiver {
 public:
  MultipartSplitter();
  MultipartSplitter(LineReceiver& receiver, UText boundary);
  MultipartSplitter(const MultipartSplitter&) = delete;
  MultipartSplitter& operator=(const MultipartSplitter&) = delete;

  // The part receiver and the boundary, for a splitter built before the boundary was known.
  void Start(LineReceiver& receiver, UText boundary);

  void Begin(StreamOffset start) override { watcher_.Begin(start); }
  void ReceiveText(UText piece) override { watcher_.ReceiveText(piece); }
  void EndOfLine(OffsetRange lineBreak) override { watcher_.EndOfLine(lineBreak); }
  void End(StreamOffset end) override { watcher_.End(end); }

 private:
  // Turns boundary lines into the framing of the parts.
  class Framer : public MultipartBoundaryReceiver {
   public:
    void Begin(StreamOffset) override;
    void ReceiveText(UText piece) override { current->ReceiveText(piece); }
    void EndOfLine(OffsetRange lineBreak) override { current->EndOfLine(lineBreak); }
    void Boundary(OffsetRange line) override;
    void ClosingBoundary(OffsetRange line) override;
    void End(StreamOffset end) override { current->End(end); }

    LineReceiver* parts = nullptr;
    LineReceiver* current = nullptr;
    int state = 0;  // 0 preamble, 1 inside a part, 2 epilogue
  };

  Framer framer_;
  MultipartBoundaryMaker watcher_;
};

class SignatureRemover : public LineReceiver {
 public:
  SignatureRemover() = default;
  explicit SignatureRemover(LineReceiver& target) : target_(&target) {}
  // Binds a kept remover to the content of another signed message.
  void SetTarget(LineReceiver& target) {
    target_ = &target;
    active_ = true;
  }
  void Rearm() { active_ = true; }

  void Begin(StreamOffset start) override;
  void ReceiveText(UText piece) override;
  void EndOfLine(OffsetRange lineBreak) override;
  void End(StreamOffset end) override;

  StreamOffset StartOffset() const { return start_; }
  StreamOffset EndOffset() const { return end_; }

 private:
  LineReceiver* target_ = nullptr;
  StreamOffset start_ = 0;
  StreamOffset end_ = 0;
  bool active_ = true;
};

class SignatureSplitter : public LineReceiver {
 public:
  SignatureSplitter() = default;
  SignatureSplitter(LineReceiver& content, DataReceiver& signedData, LineReceiver& signature) {
    SetTargets(content, signedData, signature);
  }
  void SetTargets(LineReceiver& content, DataReceiver& signedData, LineReceiver& signature);
  void Rearm() { firstPart_ = true; }

  void Begin(StreamOffset start) override;
  void ReceiveText(UText piece) override;
  void EndOfLine(OffsetRange lineBreak) override;
  void End(StreamOffset end) override;

  StreamOffset StartOffset() const { return start_; }
  StreamOffset EndOffset() const { return end_; }

 private:
  LineReceiver* content_ = nullptr;
  DataReceiver* signedData_ = nullptr;
  LineReceiver* signature_ = nullptr;
  StreamOffset start_ = 0;
  StreamOffset end_ = 0;
  bool firstPart_ = true;
};
