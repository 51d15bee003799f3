// Splitting a multipart/signed message, read line by line, into its signed content (the
// first part) and its signature (every later part), each handed to a line receiver of the
// caller's choice; nothing is verified here. The masthead's own header readers use it.
#pragma once

#include <map>
#include <string>

#include "data/streams/ignore_receivers.h"
#include "data/streams/message_receiver.h"
#include "xml/mime/content_type.h"
#include "xml/mime/multipart_splitter.h"
#include "xml/mime/structured_field.h"

// The Content-Type parameters of the multipart/signed header, by lower-case name.
using MultipartSignedParameters = std::map<std::string, std::string>;

class MultipartSignedReceiver {
 public:
  virtual ~MultipartSignedReceiver() = default;
  virtual void Begin() {}
  virtual LineReceiver& SignedContentReceiver(const MultipartSignedParameters&) {
    return IgnoreLineReceiver::Instance();
  }
  virtual LineReceiver& SignatureReceiver() { return IgnoreLineReceiver::Instance(); }
  virtual void End() {}
};

// Passes the signed content to one receiver and drops the signature.
class MultipartSignedSignatureIgnorer : public MultipartSignedReceiver {
 public:
  void SetContentReceiver(LineReceiver& content) { content_ = &content; }
  LineReceiver& SignedContentReceiver(const MultipartSignedParameters&) override {
    return content_ ? *content_ : IgnoreLineReceiver::Instance();
  }

 private:
  LineReceiver* content_ = nullptr;
};

class MultipartSignedSplitter : public MessageReceiver {
 public:
  MultipartSignedSplitter();
  void SetReceiver(MultipartSignedReceiver& target) { target_ = &target; }

  void Begin(StreamOffset start) override;
  DataReceiver& HeaderReceiver(StreamOffset lineStart, UText name) override;
  void EndOfHeader(StreamOffset) override {}
  // NotASignedMessage unless the message is multipart/signed.
  LineReceiver& BodyReceiver(StreamOffset bodyStart) override;
  void End(StreamOffset) override {}

 private:
  // Routes the first part to the signed-content receiver and the others to the signature's.
  class PartRouter : public LineReceiver {
   public:
    void Begin(StreamOffset start) override;
    void ReceiveText(UText piece) override { current->ReceiveText(piece); }
    void EndOfLine(OffsetRange lineBreak) override { current->EndOfLine(lineBreak); }
    void End(StreamOffset end) override;

    MultipartSignedReceiver* target = nullptr;
    MultipartSignedParameters parameters;
    LineReceiver* current = &IgnoreLineReceiver::Instance();
    bool firstPart = true;
  };
  // The body: the target's Begin and End around the parts.
  class Body : public LineReceiver {
   public:
    void Begin(StreamOffset start) override;
    void ReceiveText(UText piece) override { parts.ReceiveText(piece); }
    void EndOfLine(OffsetRange lineBreak) override { parts.EndOfLine(lineBreak); }
    void End(StreamOffset end) override;

    MultipartSignedReceiver* target = nullptr;
    MultipartSplitter parts;
  };

  MultipartSignedReceiver* target_ = nullptr;
  ContentTypeReceiver contentType_;
  StructuredFieldMaker contentTypeMaker_;
  PartRouter router_;
  Body body_;
};
