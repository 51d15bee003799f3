// One file list: header set, then its entries.
#include "xml/content/file_list_maker.h"

#include "data/streams/ignore_receivers.h"
#include "xml/mime/media_type.h"

FileListMaker::FileListMaker() : headerSet_(header_), fieldMaker_(contentType_) {}

void FileListMaker::Begin(StreamOffset) {
  headerSet_.Begin();
  contentType_.Reset(MediaType::kTextPlain);
  listBegun_ = false;
}

DataReceiver& FileListMaker::HeaderReceiver(StreamOffset lineStart, UText name) {
  if (UTextEquals(name, "content-type")) {
    tee_.SetOutputs(rawContentType_.Bind(header_.rawContentType, 512, nullptr), fieldMaker_);
    return tee_;
  }
  return headerSet_.HeaderReceiver(lineStart, name);
}

LineReceiver& FileListMaker::BodyReceiver(StreamOffset) {
  receiver_->BeginList(header_);
  listBegun_ = true;
  std::int32_t code = contentType_.Code();
  if ((code == MediaType::kMultipartDirectory || code == MediaType::kMultipartMixed) &&
      !contentType_.Boundary().IsEmpty()) {
    splitter_.Start(entryMaker_.SetTarget(*receiver_), contentType_.Boundary());
    return splitter_;
  }
  return IgnoreLineReceiver::Instance();
}

void FileListMaker::End(StreamOffset) {
  // A list without a body has announced nothing yet.
  if (!listBegun_) receiver_->BeginList(header_);
  receiver_->End();
}
