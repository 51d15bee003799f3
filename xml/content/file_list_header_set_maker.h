// FileListHeaderSetMaker: reads the header set that describes a site's file list as a whole
// (its version, site URL and size, diff base and list, source versions, texts and the
// keep-file-set entries) into a FileListHeader.
#pragma once

#include <string>

#include "data/streams/data_feeding.h"
#include "data/versions/many_version.h"
#include "xml/content/field_collector.h"
#include "xml/content/file_list_records.h"
#include "xml/content/header_transcoder.h"
#include "xml/content/uint64_maker.h"
#include "xml/mime/integer_maker.h"
#include "xml/mime/text_header_decoder.h"

class FileListHeaderSetMaker {
 public:
  static constexpr std::size_t kRoom = 256;

  explicit FileListHeaderSetMaker(FileListHeader& output);
  FileListHeaderSetMaker(const FileListHeaderSetMaker&) = delete;
  FileListHeaderSetMaker& operator=(const FileListHeaderSetMaker&) = delete;

  // Resets the output header.
  void Begin() { output_->Reset(); }
  DataReceiver& HeaderReceiver(StreamOffset lineStart, UText name);

 private:
  // Decodes encoded words; the UTF-8 text replaces the field's text.
  DataReceiver& TextInto(std::string& field);

  FileListHeader* output_;
  IntegerMaker integerMaker_;
  Uint64Maker uint64Maker_;
  FieldCollector collector_;
  ManyVersionMaker versionMaker_;
  HeaderTranscoder transcoder_;
  TextHeaderDecoder decoder_;
};
