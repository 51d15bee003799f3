// MastheadPartLocator: finds where a masthead's named parts lie in its file, so that readers
// keep positions instead of the parts: the image (image/x-bmp), the unnamed text part, the
// "Operator-List" part and the "Encryption-Certificate" part. It reads the file from its first
// byte: the signature envelopes and the masthead body are entered, every part of the body (and
// of a multipart/signed part inside it) is read as a message of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "data/streams/message_maker.h"
#include "data/streams/message_receiver.h"
#include "sites/masthead.h"
#include "xml/mime/buffer_filler.h"
#include "xml/mime/content_type.h"
#include "xml/mime/multipart_splitter.h"
#include "xml/mime/structured_field.h"

class MastheadPartLocator : public MessageReceiver {
 public:
  // Nesting deeper than this is refused with StackFull.
  static constexpr std::size_t kMaxLevels = 12;

  MastheadPartLocator();
  MastheadPartLocator(const MastheadPartLocator&) = delete;
  MastheadPartLocator& operator=(const MastheadPartLocator&) = delete;
  ~MastheadPartLocator() override;

  // Drops what an earlier read left, binds the ranges and sets them all to {0, 0}.
  void Start(MastheadPartRanges& ranges);
  // Start, then the whole file, or the whole masthead held in memory (offsets from its start).
  void Locate(const FileLocation& masthead, MastheadPartRanges& ranges);
  void Locate(UText masthead, MastheadPartRanges& ranges);

  void Begin(StreamOffset start) override;
  DataReceiver& HeaderReceiver(StreamOffset lineStart, UText name) override;
  void EndOfHeader(StreamOffset) override {}
  LineReceiver& BodyReceiver(StreamOffset bodyStart) override;
  // RequiredValueWouldOverflow for a part that does not lie within the first 4 GiB.
  void End(StreamOffset end) override;

 private:
  // One entered multipart body: its parts come back to this locator as messages; a signed
  // body's signature part is dropped.
  struct Level {
    Level(MastheadPartLocator& locator, UText boundary, bool isSigned);
    MessageMaker reader;
    SignatureRemover remover;
    MultipartSplitter splitter;
  };
  // One message being read.
  struct Frame {
    std::int32_t code = 0;
    StreamOffset bodyStart = 0;
    bool entered = false;
  };

  MastheadPartRanges* ranges_ = nullptr;
  ContentTypeReceiver contentType_;
  StructuredFieldMaker fieldMaker_;
  InlineBuffer<256> contentId_;
  BufferFiller idFiller_;
  std::vector<std::unique_ptr<Level>> levels_;
  std::vector<Frame> frames_;
  bool inBody_ = false;
};
