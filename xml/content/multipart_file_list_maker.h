// MultipartFileListMaker: the MessageReceiver that walks a site's file-list message, whose
// lists may be the parts of multipart/mixed levels and, when signed, each a multipart/signed
// message; it reads every list with a FileListMaker, merges them with a FileListMerger and
// delivers the merged list once, after the whole message, and only when every signature was
// accepted. Also the SHA-1 text of a version vector that site gathering sends.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "xml/content/file_list_maker.h"
#include "xml/content/file_list_merger.h"
#include "xml/mime/masthead_maker.h"

// The signature check of the sites layer: returns only when the layer's signature is one its
// policy accepts, otherwise throws the policy's failure.
class SignedPartVerifier {
 public:
  virtual ~SignedPartVerifier() = default;
  virtual void Verify(const SignedLayer& layer) const = 0;
};

// A list that must be signed came without a multipart/signed envelope, or a message that
// must be signed held no signed list.
struct UnsignedFileListPart : DebuggableException {};

class MultipartFileListMaker : public MessageReceiver {
 public:
  static constexpr std::size_t kMaxDepth = 10;

  MultipartFileListMaker();
  MultipartFileListMaker(const MultipartFileListMaker&) = delete;
  MultipartFileListMaker& operator=(const MultipartFileListMaker&) = delete;

  // For a list the agent stored itself: no signatures; the message's own headers are read
  // as the header set.
  void Reset(FileListReceiver& output);
  // For a list from outside: every list must come signed and pass `verifier`.
  void Start(const SignedPartVerifier& verifier, FileListReceiver& output);

  void Begin(StreamOffset start) override;
  DataReceiver& HeaderReceiver(StreamOffset lineStart, UText name) override;
  void EndOfHeader(StreamOffset) override {}
  LineReceiver& BodyReceiver(StreamOffset bodyStart) override;
  void End(StreamOffset end) override;

 private:
  struct Level {
    explicit Level(MultipartFileListMaker& owner, UText boundary) : maker(owner), splitter(maker, boundary) {}
    MessageMaker maker;
    MultipartSplitter splitter;
  };
  // A multipart/signed list: its signed content is read as a message into the list maker.
  struct Envelope {
    Envelope(FileListMaker& list, UText boundary);
    class LineCollector : public LineReceiver {
     public:
      std::string* text = nullptr;
      void Begin(StreamOffset) override {}
      void ReceiveText(UText piece) override { text->append(piece.begin, piece.Length()); }
      void EndOfLine(OffsetRange) override { text->append("\r\n"); }
      void End(StreamOffset) override {}
    };
    SignedLayer layer;
    MessageMaker content;
    StringReceiver signedData;
    LineCollector signature;
    SignatureSplitter separator;
    MultipartSplitter splitter;
  };
  void Clear(FileListReceiver& output);

  FileListReceiver* output_ = nullptr;
  const SignedPartVerifier* verifier_ = nullptr;
  std::string rawContentType_;
  FieldCollector rawFiller_;
  ContentTypeReceiver contentType_;
  StructuredFieldMaker fieldMaker_;
  DataTee2 tee_;
  FileListHeader header_;
  FileListHeaderSetMaker headerSetMaker_;
  FileListHeaderSetMaker* headerSet_ = nullptr;
  FileListMaker listMaker_;
  std::optional<Envelope> envelope_;
  MessageReceiver* currentPart_ = nullptr;
  std::int32_t depth_ = 0;
  // The signed lists whose signature was accepted in the message read now.
  std::size_t verifiedLists_ = 0;
  std::array<std::optional<Level>, kMaxDepth> levels_;
  std::size_t levelCount_ = 0;
  FileListMerger merger_;
};

// The SHA-1 digest, in hexadecimal, of the version's comma-separated text.
std::string ManyVersionSha1Hex(const ManyVersion& version);
