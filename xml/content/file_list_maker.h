// FileListMaker: the MessageReceiver that reads one file list: its header set into a
// FileListHeader, then its multipart/x-directory2 body, one entry per text/plain part, into a
// FileListReceiver (HeaderSet, the entries, EndOfList). A multipart/signed wrapper is opened
// and its signature dropped (checking it is the caller's part); any other body is refused.
// FileListPartMaker reads the part headers of a list's body.
#pragma once

#include <memory>
#include <vector>

#include "data/streams/message_maker.h"
#include "xml/content/file_list_entry_maker.h"
#include "xml/content/file_list_header_set_maker.h"
#include "xml/mime/buffer_filler.h"
#include "xml/mime/content_type.h"
#include "xml/mime/data_tee.h"
#include "xml/mime/multipart_splitter.h"

// The body of a file-list message is neither multipart/signed nor multipart/x-directory2.
struct NotAFileList : DebuggableException {};

// One part of a list's body: a text/plain part (the type of a part without headers) holds the
// fields of one file as its body; parts of other types are skipped.
class FileListPartMaker : public MessageReceiver {
 public:
  FileListPartMaker() : fieldMaker_(contentType_) {}
  FileListPartMaker(const FileListPartMaker&) = delete;
  FileListPartMaker& operator=(const FileListPartMaker&) = delete;

  // `entryLines` receives the bodies of text/plain parts.
  void SetTarget(LineReceiver& entryLines);

  void Begin(StreamOffset start) override;
  DataReceiver& HeaderReceiver(StreamOffset lineStart, UText name) override;
  void EndOfHeader(StreamOffset) override {}
  LineReceiver& BodyReceiver(StreamOffset bodyStart) override;
  void End(StreamOffset) override {}

 private:
  ContentTypeReceiver contentType_;
  StructuredFieldMaker fieldMaker_;
  LineReceiver* entryLines_ = nullptr;
};

class FileListMaker : public MessageReceiver {
 public:
  // Signed wrappers inside signed wrappers, at most.
  static constexpr std::size_t kMaxSignedDepth = 10;

  FileListMaker();
  FileListMaker(const FileListMaker&) = delete;
  FileListMaker& operator=(const FileListMaker&) = delete;

  // Before each message: releases what an interrupted one left, binds the receiver and
  // empties the header.
  void Reset(FileListReceiver& receiver);
  // The header of the list being read; an owner that read the header set itself fills it
  // between Begin and BodyReceiver.
  FileListHeader& Header() { return header_; }

  void Begin(StreamOffset start) override;
  DataReceiver& HeaderReceiver(StreamOffset lineStart, UText name) override;
  void EndOfHeader(StreamOffset) override {}
  // NotAFileList for a body of another type; StackFull past kMaxSignedDepth wrappers.
  LineReceiver& BodyReceiver(StreamOffset bodyStart) override;
  void End(StreamOffset end) override;

 private:
  // A signed wrapper being read: its first part is read again as a message by this maker.
  struct SignedStage {
    explicit SignedStage(FileListMaker& owner, UText boundary)
        : content(owner), remover(content), splitter(remover, boundary) {}
    MessageMaker content;
    SignatureRemover remover;
    MultipartSplitter splitter;
  };

  FileListReceiver* receiver_ = nullptr;
  FileListHeader header_;
  FileListHeaderSetMaker headerSet_;
  ContentTypeReceiver contentType_;
  StructuredFieldMaker fieldMaker_;
  FieldCollector rawContentType_;
  DataTee2 tee_;
  FileListEntryMaker entryMaker_;
  FileListPartMaker partMaker_;
  MessageMaker parts_;
  std::unique_ptr<MultipartSplitter> directory_;
  std::vector<std::unique_ptr<SignedStage>> signed_;
  std::int32_t code_ = 0;
};
