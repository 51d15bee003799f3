// Reading a text file line by line: chunks of the file go through a LineMaker, which cuts
// them at CR, LF and CR LF; each finished line is converted to UTF-8 when it becomes the
// current line. A UTF-8 byte-order mark at the start is dropped and makes the file UTF-8.
#include "data/system/text_file_line_reader.h"

#include <cstring>

#include "text/charset/client_transcode.h"
#include "text/charset/text_encoding.h"
#include "text/strings/utf8_validity.h"

void TextFileLineReader::LineQueue::ReceiveText(UText piece) {
  partial_.append(piece.begin, piece.Length());
  started_ = true;
}

void TextFileLineReader::LineQueue::EndOfLine(OffsetRange) {
  lines.push_back(std::move(partial_));
  partial_.clear();
  started_ = false;
}

void TextFileLineReader::LineQueue::End(StreamOffset) {
  // The last line of a file may have no break.
  if (started_) EndOfLine({});
}

void TextFileLineReader::LineQueue::Clear() {
  lines.clear();
  partial_.clear();
  started_ = false;
}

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
  exhausted_ = true;
  line_.Reset();
  queue_.Clear();
  loop_.reset();
  if (path_.IsOpen()) path_.Close();
  path_.Open(location);
  encoding_ = std::make_unique<TextEncoding>(encoding.Name(), InvalidCharacterAction::Stop);
  loop_ = std::make_unique<FileReadingLoop>(MutableUText(buffer_.get(), kBufferSize), path_, 0);
  maker_.SetReceiver(queue_);
  maker_.Begin();
  firstChunk_ = true;
  exhausted_ = false;
  Advance();
}

void TextFileLineReader::Fill() {
  while (queue_.lines.empty() && !exhausted_) {
    if (loop_->Remaining() == 0) {
      maker_.End();
      exhausted_ = true;
      break;
    }
    UText chunk = loop_->Chunk();
    if (firstChunk_) {
      firstChunk_ = false;
      if (chunk.Length() >= 3 && std::memcmp(chunk.begin, "\xEF\xBB\xBF", 3) == 0) {
        chunk.begin += 3;
        if (!encoding_->IsUTF8()) encoding_ = std::make_unique<TextEncoding>("UTF-8", InvalidCharacterAction::Stop);
      }
    }
    maker_.Receive(chunk);
    loop_->Consume();
  }
}

void TextFileLineReader::Advance() {
  Fill();
  hasLine_ = !queue_.lines.empty();
  if (hasLine_) {
    ReadLine();
  } else {
    line_.Reset();
  }
}

void TextFileLineReader::ReadLine() {
  std::string raw = std::move(queue_.lines.front());
  queue_.lines.pop_front();
  line_.Reset();
  CharacterSetResult result;
  // The converter copies UTF-8 as it is; a UTF-8 file is checked here instead.
  if (encoding_->IsUTF8() && !IsValidUTF8(UText(raw))) {
    result = CharacterSetResult::FromConversion(ICUResult(U_ILLEGAL_CHAR_FOUND, "ToUTF8"), raw.data(), raw.size());
  } else {
    result = encoding_->ToUTF8(UText(raw), line_);
  }
  if (!result.IsSuccess()) {
    line_.Reset();
    failed_ = std::move(raw);
    result.SetContext("TextFileLineReader::ReadLine");
    throw result;
  }
}
