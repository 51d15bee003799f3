// Walking nested MIME messages: MessagePartMaker reads each layer's Content-Type and, when its
// MessagePartReceiver wants a body split, cuts it with a splitter from a MessageSplitterFactory
// and reads every part again as a message, to any depth up to kMaxNesting.
// DigestSplitterFactory makes those splitters over message makers and releases them in order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "data/streams/message_maker.h"
#include "xml/mime/content_type.h"
#include "xml/mime/data_tee.h"
#include "xml/mime/multipart_splitter.h"

class MessageSplitterFactory {
 public:
  // The LineReceiver that splits a body of content type `contentType` into parts for `parts`.
  virtual LineReceiver& MakeSplitter(MessageReceiver& parts, const ContentTypeReceiver& contentType) = 0;
  virtual void ReleaseSplitter(LineReceiver& splitter) = 0;
  virtual ~MessageSplitterFactory() = default;
};

class MessagePartReceiver : public MessageReceiver {
 public:
  void Begin(StreamOffset) override {}
  DataReceiver& HeaderReceiver(StreamOffset lineStart, UText name) override;
  void EndOfHeader(StreamOffset) override {}
  LineReceiver& BodyReceiver(StreamOffset bodyStart) override;
  // For a message or part whose body was not split.
  void End(StreamOffset) override {}

  virtual bool SplitsBody(StreamOffset bodyStart, std::int32_t code) = 0;
  // Ends a message or part whose body was split, instead of End.
  virtual void EndOfSplitBody(StreamOffset end, std::int32_t code) = 0;
  virtual MessageSplitterFactory& SplitterFactory(std::int32_t code) = 0;
  // The code of a part without Content-Type inside a body of `enclosingCode`: message/rfc822
  // inside multipart/digest, text/plain elsewhere.
  virtual std::int32_t DefaultPartCode(std::int32_t enclosingCode);
};

class MessagePartMaker : public MessageReceiver {
 public:
  // Messages nested deeper than this are refused with StackFull.
  static constexpr std::uint32_t kMaxNesting = 10;

  MessagePartMaker();
  explicit MessagePartMaker(MessagePartReceiver& target);
  ~MessagePartMaker() override { ReleaseFrames(); }
  MessagePartMaker(const MessagePartMaker&) = delete;
  MessagePartMaker& operator=(const MessagePartMaker&) = delete;

  void SetTarget(MessagePartReceiver& target) { target_ = &target; }
  // Recovers from an abandoned message: every splitter released, stacks emptied.
  void Reset();

  void Begin(StreamOffset start) override;
  DataReceiver& HeaderReceiver(StreamOffset lineStart, UText name) override;
  void EndOfHeader(StreamOffset end) override { target_->EndOfHeader(end); }
  LineReceiver& BodyReceiver(StreamOffset bodyStart) override;
  void End(StreamOffset end) override;

 private:
  struct Frame {
    MessageSplitterFactory* factory;
    LineReceiver* splitter;
  };

  void ReleaseFrames();

  std::array<Frame, kMaxNesting> frames_{};
  std::uint32_t frameCount_ = 0;
  std::array<std::int32_t, kMaxNesting> codes_{};
  std::uint32_t codeCount_ = 0;
  StructuredFieldMaker fieldMaker_;
  DataTee2 tee_;
  ContentTypeReceiver contentType_;
  MessagePartReceiver* target_ = nullptr;
  std::int32_t code_;
  bool split_ = false;
};

class DigestSplitterFactory : public MessageSplitterFactory {
 public:
  // InvalidMIMEData for a body without a boundary parameter.
  LineReceiver& MakeSplitter(MessageReceiver& parts, const ContentTypeReceiver& contentType) override;
  // Only the most recent splitter is released; any other call does nothing.
  void ReleaseSplitter(LineReceiver& splitter) override;

 private:
  struct Level {
    Level(MessageReceiver& parts, UText boundary) : maker(parts), splitter(maker, boundary) {}
    MessageMaker maker;
    MultipartSplitter splitter;
  };

  std::array<std::optional<Level>, MessagePartMaker::kMaxNesting> levels_;
  std::uint32_t count_ = 0;
};
