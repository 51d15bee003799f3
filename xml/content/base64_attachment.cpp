// Base64 lines of 64 characters and the file attachments built from them.
#include "xml/content/base64_attachment.h"

#include "data/streams/file_feeding.h"
#include "data/streams/line_maker.h"
#include "data/streams/text_encoding_data_labeller.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_streams.h"
#include "platform/files/stored_door.h"
#include "text/strings/ustring_builder.h"
#include "xml/mime/transfer_decodings.h"

void Base64EncodingLineMaker::Begin() {
  encoder_ = Base64Encoder();
  used_ = 0;
  offset_ = 0;
  target_->Begin(0);
}

void Base64EncodingLineMaker::PassLine() {
  offset_ += used_;
  target_->ReceiveText(UText(line_, used_));
  target_->EndOfLine({offset_, offset_});
  used_ = 0;
}

void Base64EncodingLineMaker::Receive(UText bytes) {
  while (!bytes.IsEmpty()) {
    MutableUText room(line_ + used_, line_ + kLineLength);
    encoder_.Filter(bytes, room);
    used_ = static_cast<std::size_t>(room.begin - line_);
    if (used_ == kLineLength) PassLine();
  }
}

void Base64EncodingLineMaker::End() {
  // The last group has at most four characters; a full line has been passed already.
  MutableUText room(line_ + used_, line_ + kLineLength);
  encoder_.Finish(room);
  used_ = static_cast<std::size_t>(room.begin - line_);
  PassLine();
  target_->End(offset_);
}

Base64FileAttachment::Base64FileAttachment(const FileLocation& file, const CopiedUString<UTF8>& givenName,
                                           const CopiedUString<UTF8>& givenLabel)
    : name(givenName), label(givenLabel) {
  UStringBuilder<UTF8> builder(256);
  TextEncodingDataLabeller<UTF8> labeller(builder.AsReceiver());
  LineFlattener flattener;
  flattener.Reset("\n", labeller);
  Base64EncodingLineMaker lines;
  lines.SetTarget(&flattener);
  ReadFileLines(file, lines, 0);
  content.Assign(std::move(builder.Text()));
}

Base64FileAttachment Base64TextAttachment(UText bytes, const CopiedUString<UTF8>& name,
                                          const CopiedUString<UTF8>& label) {
  Base64FileAttachment attachment;
  attachment.name = name;
  attachment.label = label;
  attachment.content = UText(Base64EncodeBytes(bytes));
  return attachment;
}

const Base64FileAttachment& DecodeBase64ToFile(const Base64FileAttachment& attachment, const FileLocation& file) {
  // A stored folder's file through its row; a folder of the caller's own as it names it.
  UnixPlatform::FileWritingPath path;
  StoredDoor::OpenWritingByPath(file, path, StoredOpen::Truncate);
  FileWriter writer(path, 0);
  FileDataReceiver sink(writer);
  Base64DecodingDataMaker decoder;
  decoder.SetTarget(sink);
  LineMaker lineMaker(decoder);
  DataReceiver::ReceiveWhole(lineMaker, attachment.content.AsUText());
  path.Close();
  return attachment;
}
