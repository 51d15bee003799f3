// Reading a text file line by line: the transcoding line loop cuts the file at CR, LF, CR LF
// and LF CR; the pieces of a line longer than the loop's buffer are joined again, and each
// whole line is converted to UTF-8 when it becomes the current line.
#include "data/system/text_file_line_reader.h"

#include "platform/files/stored_door.h"
#include "text/charset/client_transcode.h"

TextFileLineReader::TextFileLineReader() : buffer_(new char[kBufferSize]) {}

TextFileLineReader::TextFileLineReader(const FileLocation& location) : TextFileLineReader() { Open(location); }

TextFileLineReader::TextFileLineReader(const FileLocation& location, const IANANamedTextEncoding& encoding)
    : TextFileLineReader() {
  Open(location, encoding);
}

TextFileLineReader::~TextFileLineReader() = default;

void TextFileLineReader::Open(const FileLocation& location) { Open(location, QvfTextEncoding()); }

void TextFileLineReader::Open(const FileLocation& location, const IANANamedTextEncoding& encoding) {
  hasLine_ = false;
  line_.Reset();
  loop_.reset();
  if (path_.IsOpen()) path_.Close();
  StoredDoor::OpenByPath(location, path_);
  loop_ = std::make_unique<TranscodingLineLoop>(MutableUText(buffer_.get(), kBufferSize), path_, 0, encoding, false);
  Advance();
}

void TextFileLineReader::Advance() {
  hasLine_ = false;
  line_.Reset();
  if (!loop_ || loop_->AtEnd()) return;
  std::string raw;
  for (;;) {
    raw.append(loop_->Line().begin, loop_->Line().Length());
    const bool whole = loop_->HasBreak() || loop_->EndFlag();
    loop_->NextLine();
    if (whole || loop_->AtEnd()) break;
  }
  hasLine_ = true;
  // The line is passed before it is converted, so that reading goes on after a bad one.
  try {
    line_.AssignUText(UText(TranscodeLine(*loop_, UTF8TextEncoding(), UText(raw))));
  } catch (...) {
    failed_ = std::move(raw);
    throw;
  }
}
