// FileListMaker: the MessageReceiver that reads one file list (a part of a site's file-list
// message): its header set into a FileListHeader, then its multipart/x-directory2 body, one
// entry per part, into a FileListReceiver framed by BeginList and End.
#pragma once

#include "data/streams/message_maker.h"
#include "xml/content/file_list_entry_maker.h"
#include "xml/content/file_list_header_set_maker.h"
#include "xml/mime/buffer_filler.h"
#include "xml/mime/content_type.h"
#include "xml/mime/data_tee.h"
#include "xml/mime/multipart_splitter.h"

class FileListMaker : public MessageReceiver {
 public:
  FileListMaker();
  FileListMaker(const FileListMaker&) = delete;
  FileListMaker& operator=(const FileListMaker&) = delete;

  void Reset(FileListReceiver& receiver) { receiver_ = &receiver; }
  // The header of the list being read; an owner that read the header set itself fills it
  // between Begin and BodyReceiver.
  FileListHeader& Header() { return header_; }

  void Begin(StreamOffset start) override;
  DataReceiver& HeaderReceiver(StreamOffset lineStart, UText name) override;
  void EndOfHeader(StreamOffset) override {}
  LineReceiver& BodyReceiver(StreamOffset bodyStart) override;
  void End(StreamOffset end) override;

 private:
  FileListReceiver* receiver_ = nullptr;
  FileListHeader header_;
  FileListHeaderSetMaker headerSet_;
  ContentTypeReceiver contentType_;
  StructuredFieldMaker fieldMaker_;
  FieldCollector rawContentType_;
  DataTee2 tee_;
  FileListEntryMaker entryMaker_;
  MultipartSplitter splitter_;
  bool listBegun_ = false;
};
