// MastheadMaker: the MessageReceiver that peels a masthead message: zero or more
// multipart/signed envelopes around a multipart/related body whose type parameter names the
// masthead content type. It checks no signature. What it reads comes out as an
// UnverifiedMasthead, whose content opens only through a MastheadVerifier (the signature
// policy of the sites layer), so nothing read here can be used before it has been checked.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "data/streams/data_feeding.h"
#include "data/streams/message_maker.h"
#include "xml/mime/content_type.h"
#include "xml/mime/multipart_splitter.h"

// The message is not a masthead.
struct NotAMasthead : DebuggableException {};
// A masthead without a multipart/signed envelope: it is never opened, whatever its verifier says.
struct UnsignedMasthead : DebuggableException {};

// One multipart/signed envelope as read.
struct SignedLayer {
  // The first part exactly as it is signed: its header and body lines with CR LF line
  // ends, without the break that belongs to the following boundary.
  std::string signedContent;
  // The later parts (the signature part with its own headers), lines joined with CR LF.
  std::string signature;
  std::string protocol;
  std::set<std::int32_t> micalg;
};

struct MastheadContent {
  // The headers of the innermost layer other than Content-Type: folded name, raw value.
  std::vector<std::pair<std::string, std::string>> headers;
  // The parts of the masthead body, lines joined with CR LF.
  std::vector<std::string> parts;
};

class MastheadVerifier {
 public:
  virtual ~MastheadVerifier() = default;
  // Returns only when the layers, outermost first, carry signatures the policy accepts;
  // otherwise throws the policy's failure. `claimed` is the content the layers say they sign,
  // for policies that compare the signer with the masthead's headers.
  virtual void Verify(const std::vector<SignedLayer>& layers, const MastheadContent& claimed) const = 0;
};

class UnverifiedMasthead {
 public:
  // What a verifier checks.
  const std::vector<SignedLayer>& Layers() const { return layers_; }
  // The content, after `verifier` has accepted the layers; its failure propagates.
  // UnsignedMasthead when there is no layer to verify.
  const MastheadContent& Open(const MastheadVerifier& verifier) const {
    if (layers_.empty()) throw UnsignedMasthead();
    verifier.Verify(layers_, content_);
    return content_;
  }
  // The only values readable without a signature check: the headers that start-up reads before
  // any trust store exists ("x-tvk-require-fips-cryptography", which can only ask for more care,
  // and the two encoding names "x-tvk-report-charset" and "x-tvk-qvf-charset"), in order.
  std::vector<std::pair<std::string, std::string>> StartUpHeaders() const;

 private:
  friend class MastheadMaker;
  std::vector<SignedLayer> layers_;
  MastheadContent content_;
};

class MastheadMaker : public MessageReceiver {
 public:
  // Envelopes nested deeper than this are refused with StackFull.
  static constexpr std::uint32_t kMaxEnvelopes = 10;

  MastheadMaker();
  MastheadMaker(const MastheadMaker&) = delete;
  MastheadMaker& operator=(const MastheadMaker&) = delete;

  // Prepares for a new masthead; also after a failed one.
  void Reset();
  // What the push read; NotAMasthead when no masthead body was reached.
  UnverifiedMasthead Take();

  void Begin(StreamOffset start) override;
  DataReceiver& HeaderReceiver(StreamOffset lineStart, UText name) override;
  void EndOfHeader(StreamOffset) override {}
  // NotAMasthead for a layer that is neither an envelope nor the masthead body.
  LineReceiver& BodyReceiver(StreamOffset bodyStart) override;
  void End(StreamOffset end) override;

  // The reader of a whole message held in memory, through a line and message maker.
  static UnverifiedMasthead Read(UText message);

 private:
  // Lines joined with CR LF into the last string of a list, one string per part.
  class PartCollector : public LineReceiver {
   public:
    std::vector<std::string>* parts = nullptr;
    void Begin(StreamOffset) override { parts->emplace_back(); }
    void ReceiveText(UText piece) override { parts->back().append(piece.begin, piece.Length()); }
    void EndOfLine(OffsetRange) override { parts->back().append("\r\n"); }
    void End(StreamOffset) override {}
  };
  // Lines joined with CR LF into one string.
  class LineCollector : public LineReceiver {
   public:
    std::string* text = nullptr;
    void Begin(StreamOffset) override {}
    void ReceiveText(UText piece) override { text->append(piece.begin, piece.Length()); }
    void EndOfLine(OffsetRange) override { text->append("\r\n"); }
    void End(StreamOffset) override {}
  };
  // Appends to the value of the last header read.
  class HeaderValue : public DataReceiver {
   public:
    MastheadContent* content = nullptr;
    void Receive(UText bytes) override { content->headers.back().second.append(bytes.begin, bytes.Length()); }
  };
  struct Envelope {
    Envelope(MastheadMaker& reader, SignedLayer& layer, UText boundary);
    MessageMaker maker;
    StringReceiver signedData;
    LineCollector signature;
    SignatureSplitter separator;
    MultipartSplitter splitter;
  };

  ContentTypeReceiver contentType_;
  StructuredFieldMaker fieldMaker_;
  std::array<std::optional<Envelope>, kMaxEnvelopes> envelopes_;
  std::uint32_t envelopeCount_ = 0;
  std::optional<MultipartSplitter> body_;
  std::int32_t code_;
  bool bodySeen_ = false;
  UnverifiedMasthead result_;
  PartCollector parts_;
  HeaderValue headerValue_;
};
