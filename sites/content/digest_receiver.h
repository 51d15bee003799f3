// The base of every reader of content files: a content file is one MIME message (a digest of
// content items, each a message whose body may again be a digest, a wrapped message or signed
// content). DigestReceiver walks that nesting as the lines stream through, keeps the content
// type of the open messages, the byte positions, and a stack of body readers (message
// makers, multipart splitters, signature removers) released in reverse order; released readers
// are kept for the next message, the first few inside the receiver, so that a walk makes no
// allocation per message. Subclasses choose the headers they read. DigestReaderChain binds a receiver to the makers that turn
// raw file bytes into its events. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "data/streams/line_maker.h"
#include "data/streams/message_maker.h"
#include "data/streams/message_receiver.h"
#include "xml/content/uint64_maker.h"
#include "xml/mime/buffer_filler.h"
#include "xml/mime/content_type.h"
#include "xml/mime/multipart_splitter.h"
#include "xml/mime/structured_field.h"

// A stack of body readers of one kind that keeps what it releases: the first N live inside the
// stack, more go on the heap once and stay there. Push hands out a kept reader, made by
// default on first use, for the caller to bind.
template <typename Reader, std::size_t N>
class BodyReaderStack {
 public:
  Reader& Push() {
    Reader* reader;
    if (used_ < N) {
      std::optional<Reader>& slot = inline_[used_];
      if (!slot) slot.emplace();
      reader = &*slot;
    } else {
      if (used_ - N == more_.size()) more_.push_back(std::make_unique<Reader>());
      reader = more_[used_ - N].get();
    }
    ++used_;
    return *reader;
  }
  void Pop() { --used_; }
  void Clear() { used_ = 0; }
  std::size_t Size() const { return used_; }

 private:
  std::array<std::optional<Reader>, N> inline_;
  std::vector<std::unique_ptr<Reader>> more_;
  std::size_t used_ = 0;
};

class DigestReceiver : public MessageReceiver {
 public:
  DigestReceiver();
  ~DigestReceiver() override;
  DigestReceiver(const DigestReceiver&) = delete;
  DigestReceiver& operator=(const DigestReceiver&) = delete;

  void Begin(StreamOffset start) override;
  DataReceiver& HeaderReceiver(StreamOffset lineStart, UText name) override;
  void EndOfHeader(StreamOffset) override {}
  LineReceiver& BodyReceiver(StreamOffset bodyStart) override;
  void End(StreamOffset end) override;
  // For the fillers, which look into the parts of mixed and related bodies.
  virtual LineReceiver& PartsBodyReceiver(StreamOffset bodyStart);
  void EndParts(StreamOffset end);
  virtual void Reset();

  std::int32_t Depth() const { return depth_; }
  bool IsLeaf() const { return leaf_; }
  StreamOffset MessageStart() const { return messageStart_; }
  StreamOffset LastPosition() const { return lastPosition_; }
  const ContentTypeReceiver& ContentType() const { return contentType_; }
  std::int32_t EnclosingCode() const { return enclosingCode_; }
  // Body readers alive now (all three kinds).
  std::size_t OpenReaders() const { return makers_.Size() + splitters_.Size() + removers_.Size(); }

 protected:
  // The receiver of a "content-type" value, and of a raw value kept in `buffer` (cut to 32
  // bytes).
  DataReceiver& ContentTypeField() { return structuredField_; }
  DataReceiver& KeepValue(BufferRecord& buffer) {
    filler_.Bind(buffer, BufferFiller::PlainCopy());
    return filler_;
  }
  // For a message whose headers another reader read: its code and boundary, as if read here.
  void PresetContentType(std::int32_t code, UText boundary);

 private:
  LineReceiver& PushMaker();
  LineReceiver& PushSplitter(LineReceiver& parts);
  void PopMaker() { makers_.Pop(); }
  void PopSplitter() { splitters_.Pop(); }
  void ReleaseAll();

  std::int32_t depth_ = 0;
  bool leaf_ = false;
  StreamOffset messageStart_ = 0;
  StreamOffset lastPosition_ = 0;
  ContentTypeReceiver contentType_;
  std::int32_t enclosingCode_ = 0x6000;
  std::vector<std::int32_t> savedCodes_;
  BodyReaderStack<MultipartSplitter, 3> splitters_;
  BodyReaderStack<MessageMaker, 6> makers_;
  BodyReaderStack<SignatureRemover, 2> removers_;
  StructuredFieldMaker structuredField_;
  BufferFiller filler_;
};

// Whether a content file holds a leaf message with a given content-item id.
class ActionExistsReceiver : public DigestReceiver {
 public:
  explicit ActionExistsReceiver(std::uint64_t id) : sought_(id) {}

  DataReceiver& HeaderReceiver(StreamOffset lineStart, UText name) override;
  LineReceiver& BodyReceiver(StreamOffset bodyStart) override;

  bool found = false;

 private:
  Uint64Maker idMaker_;
  std::uint64_t parsed_ = 0;
  bool idSeen_ = false;
  std::uint64_t sought_;
};

// Raw bytes of a file into a receiver: Start, then Receive the bytes, then Finish.
class DigestReaderChain {
 public:
  explicit DigestReaderChain(DigestReceiver& receiver) : receiver_(receiver), maker_(receiver), lines_(maker_) {}

  // Positions count from `start`.
  void Start(StreamOffset start = 0) {
    receiver_.Reset();
    lines_.Begin(start);
  }
  void Receive(UText bytes) { lines_.Receive(bytes); }
  void Finish() {
    lines_.End();
    receiver_.Reset();
  }

 private:
  DigestReceiver& receiver_;
  MessageMaker maker_;
  LineMaker lines_;
};
