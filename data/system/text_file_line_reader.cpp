// Reading a text file line by line: chunks of the file go through a LineMaker, which cuts
// them at CR, LF and CR LF; each finished line is converted to UTF-8 when it becomes the
// current line. A UTF-8 byte-order mark at the start is dropped and makes the file UTF-8; a
// UTF-16 one makes the file UTF-16, decoded to UTF-8 before the lines are cut (a UTF-16 line
// break is two bytes, so the bytes cannot be cut first).
#include "data/system/text_file_line_reader.h"

#include <cstring>

#include "text/charset/client_transcode.h"
#include "text/charset/text_encoding.h"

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
  utf16_.reset();
  undecoded_.clear();
  maker_.SetReceiver(queue_);
  maker_.Begin();
  firstChunk_ = true;
  exhausted_ = false;
  Advance();
}

void TextFileLineReader::Fill() {
  while (queue_.lines.empty() && !exhausted_) {
    if (loop_->Remaining() == 0) {
      Feed(UText(), true);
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
      } else if (chunk.Length() >= 2 && (std::memcmp(chunk.begin, "\xFF\xFE", 2) == 0 ||
                                         std::memcmp(chunk.begin, "\xFE\xFF", 2) == 0)) {
        bigEndian_ = chunk.begin[0] == '\xFE';
        chunk.begin += 2;
        utf16_ = std::make_unique<TextEncoding>(bigEndian_ ? "UTF-16BE" : "UTF-16LE", InvalidCharacterAction::Stop);
        encoding_ = std::make_unique<TextEncoding>("UTF-8", InvalidCharacterAction::Stop);
      }
    }
    Feed(chunk, false);
    loop_->Consume();
  }
}

void TextFileLineReader::Feed(UText chunk, bool last) {
  if (!utf16_) {
    if (!chunk.IsEmpty()) maker_.Receive(chunk);
    return;
  }
  undecoded_.append(chunk.begin, chunk.Length());
  std::size_t usable = last ? undecoded_.size() : undecoded_.size() & ~std::size_t{1};
  if (!last && usable >= 2) {
    const auto high = static_cast<unsigned char>(undecoded_[usable - (bigEndian_ ? 2 : 1)]);
    if (high >= 0xD8 && high <= 0xDB) usable -= 2;  // the pair's second half is still to come
  }
  if (usable == 0) return;
  UTF8String utf8;
  CharacterSetResult result = utf16_->ToUTF8(UText(undecoded_.data(), usable), utf8);
  if (!result.IsSuccess()) {
    exhausted_ = true;
    hasLine_ = false;
    queue_.Clear();
    result.SetContext("TextFileLineReader::Feed");
    throw result;
  }
  undecoded_.erase(0, usable);
  UText text = TextOf(utf8);
  if (!text.IsEmpty()) maker_.Receive(text);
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
  CharacterSetResult result = encoding_->ToCheckedUTF8(UText(raw), line_);
  if (!result.IsSuccess()) {
    line_.Reset();
    failed_ = std::move(raw);
    result.SetContext("TextFileLineReader::ReadLine");
    throw result;
  }
}
