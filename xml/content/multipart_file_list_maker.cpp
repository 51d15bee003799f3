// Walking a file-list message: multipart levels, signed lists, merging and delivery.
#include "xml/content/multipart_file_list_maker.h"

#include "data/streams/ignore_receivers.h"
#include "xml/mime/hex_encoder.h"
#include "xml/mime/media_type.h"

MultipartFileListMaker::Envelope::Envelope(FileListMaker& list, UText boundary)
    : content(list), signedData(layer.signedContent), separator(content, signedData, signature),
      splitter(separator, boundary) {
  signature.text = &layer.signature;
}

MultipartFileListMaker::MultipartFileListMaker() : fieldMaker_(contentType_), headerSetMaker_(header_) {}

void MultipartFileListMaker::Clear(FileListReceiver& output) {
  output_ = &output;
  currentPart_ = nullptr;
  envelope_.reset();
  while (levelCount_ > 0) levels_[--levelCount_].reset();
  merger_.Reset();
  depth_ = 0;
  verifiedLists_ = 0;
}

void MultipartFileListMaker::Reset(FileListReceiver& output) {
  Clear(output);
  verifier_ = nullptr;
  headerSet_ = &headerSetMaker_;
  headerSet_->Begin();
}

void MultipartFileListMaker::Start(const SignedPartVerifier& verifier, FileListReceiver& output) {
  Clear(output);
  verifier_ = &verifier;
  headerSet_ = nullptr;
}

void MultipartFileListMaker::Begin(StreamOffset) {
  rawContentType_.clear();
  contentType_.Reset(MediaType::kTextPlain);
  if (headerSet_) headerSet_->Begin();
  ++depth_;
}

DataReceiver& MultipartFileListMaker::HeaderReceiver(StreamOffset lineStart, UText name) {
  if (UTextEquals(name, "content-type")) {
    tee_.SetOutputs(rawFiller_.Bind(rawContentType_, 512, nullptr), fieldMaker_);
    return tee_;
  }
  return headerSet_ ? headerSet_->HeaderReceiver(lineStart, name) : IgnoreDataReceiver::Instance();
}

LineReceiver& MultipartFileListMaker::BodyReceiver(StreamOffset bodyStart) {
  const std::int32_t code = contentType_.Code();
  if (code == MediaType::kMultipartMixed) {
    if (levelCount_ == kMaxDepth) throw StackFull();
    levels_[levelCount_].emplace(*this, contentType_.Boundary());
    return levels_[levelCount_++]->splitter;
  }
  listMaker_.Reset(merger_);
  if (verifier_) {
    // A list from outside is read only from inside its signature envelope.
    if (code != MediaType::kMultipartSigned || contentType_.Boundary().IsEmpty()) throw UnsignedFileListPart();
    envelope_.emplace(listMaker_, contentType_.Boundary());
    envelope_->layer.protocol = contentType_.Protocol().ToStdString();
    envelope_->layer.micalg = contentType_.Micalg();
    currentPart_ = &listMaker_;
    return envelope_->splitter;
  }
  currentPart_ = &listMaker_;
  listMaker_.Begin(bodyStart);
  if (headerSet_) {
    std::string raw = rawContentType_;
    listMaker_.Header() = header_;
    listMaker_.Header().rawContentType = raw;
  }
  DataReceiver& value = listMaker_.HeaderReceiver(bodyStart, "content-type");
  DataReceiver::ReceiveWhole(value, UText(rawContentType_));
  listMaker_.EndOfHeader(bodyStart);
  return listMaker_.BodyReceiver(bodyStart);
}

void MultipartFileListMaker::End(StreamOffset end) {
  if (currentPart_) {
    if (envelope_) {
      // The list maker has ended with the signed content; nothing reaches the output unless
      // the signature is accepted.
      verifier_->Verify(envelope_->layer);
      envelope_.reset();
      ++verifiedLists_;
    } else {
      currentPart_->End(end);
    }
    currentPart_ = nullptr;
  } else if (levelCount_ > 0) {
    levels_[--levelCount_].reset();
  }
  if (--depth_ > 0) return;
  // A message that must be signed but held no signed list (multipart levels and nothing in
  // them) carries no signature at all: it is no list of the signer's.
  if (verifier_ && verifiedLists_ == 0) throw UnsignedFileListPart();
  merger_.Deliver(*output_);
}

std::string ManyVersionSha1Hex(const ManyVersion& version) {
  OpenSSLHashReceiver hash(EVP_sha1());
  DataReceiver::ReceiveWhole(hash, ManyVersion::Format(version.Trimmed()).Text());
  return HexEncodeToString(hash.GetHashValue().Bytes());
}
