// One file list: header set, then its entries; signed wrappers opened on the way.
#include "xml/content/file_list_maker.h"

#include "data/streams/ignore_receivers.h"
#include "xml/mime/media_type.h"

void FileListPartMaker::SetTarget(LineReceiver& entryLines) {
  contentType_.Reset(MediaType::kTextPlain);
  entryLines_ = &entryLines;
}

void FileListPartMaker::Begin(StreamOffset) { contentType_.Reset(MediaType::kTextPlain); }

DataReceiver& FileListPartMaker::HeaderReceiver(StreamOffset, UText name) {
  if (UTextEquals(name, "content-type")) return fieldMaker_;
  return IgnoreDataReceiver::Instance();
}

LineReceiver& FileListPartMaker::BodyReceiver(StreamOffset) {
  if (contentType_.Code() == MediaType::kTextPlain) return *entryLines_;
  return IgnoreLineReceiver::Instance();
}

FileListMaker::FileListMaker() : headerSet_(header_), fieldMaker_(contentType_), parts_(partMaker_) {}

void FileListMaker::Reset(FileListReceiver& receiver) {
  contentType_.Reset(MediaType::kTextPlain);
  directory_.reset();
  signed_.clear();
  receiver_ = &receiver;
  code_ = MediaType::kTextPlain;
  headerSet_.Begin();
}

void FileListMaker::Begin(StreamOffset) {
  contentType_.Reset(MediaType::kTextPlain);
  // For a signed wrapper's content, this drops the wrapper's header fields.
  headerSet_.Begin();
}

DataReceiver& FileListMaker::HeaderReceiver(StreamOffset lineStart, UText name) {
  if (UTextEquals(name, "content-type")) {
    tee_.SetOutputs(rawContentType_.Bind(header_.rawContentType, 512, nullptr), fieldMaker_);
    return tee_;
  }
  return headerSet_.HeaderReceiver(lineStart, name);
}

LineReceiver& FileListMaker::BodyReceiver(StreamOffset) {
  code_ = contentType_.Code();
  if (code_ == MediaType::kMultipartSigned) {
    if (signed_.size() == kMaxSignedDepth) throw StackFull();
    signed_.push_back(std::make_unique<SignedStage>(*this, contentType_.Boundary()));
    return signed_.back()->splitter;
  }
  if (code_ != MediaType::kMultipartDirectory) throw NotAFileList();
  receiver_->HeaderSet(header_);
  partMaker_.SetTarget(entryMaker_.SetTarget(*receiver_));
  directory_ = std::make_unique<MultipartSplitter>(parts_, contentType_.Boundary());
  return *directory_;
}

void FileListMaker::End(StreamOffset) {
  if (code_ == MediaType::kMultipartDirectory) {
    receiver_->EndOfList();
    directory_.reset();
  } else if (code_ == MediaType::kMultipartSigned && !signed_.empty()) {
    signed_.pop_back();
  }
  // The signed content ends before its wrapper: the wrapper's End then finds the signed state
  // and releases its stage.
  code_ = MediaType::kMultipartSigned;
}
