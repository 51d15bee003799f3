// The loop keeps one window of the file in the caller's buffer: the current line and its
// break are ranges in it. When a line or its break runs into the end of the window, the
// unread bytes move to the front and the window is refilled, so a break split by a refill
// (CR at the end, LF at the start) is still seen whole. Breaks are found by comparing code
// units with CR and LF encoded once in the file's encoding.
#include "data/system/transcoding_line_loop.h"

#include <cstring>

#include "text/charset/charset_strings.h"
#include "text/charset/encoding_detection.h"
#include "text/charset/text_encoding.h"
#include "text/strings/encoding_names.h"
#include "text/strings/utf8_validity.h"

namespace {

constexpr const char* kTranscodeContext = "FileLineLoop::TranscodeHelper";

[[noreturn]] void RaiseConversion(CharacterSetResult result) {
  result.SetContext(kTranscodeContext);
  throw result;
}

bool NamesUTF8(const IANANamedTextEncoding& encoding) {
  return CompareTextEncodingNames(encoding, IANANamedTextEncoding("UTF-8"));
}

}  // namespace

TranscodingLineLoop::TranscodingLineLoop(MutableUText buffer, const IANANamedTextEncoding& defaultEncoding,
                                         bool lenient)
    : buffer_(buffer), capacity_(buffer.Length()), default_(defaultEncoding), lenient_(lenient) {}

TranscodingLineLoop::TranscodingLineLoop(MutableUText buffer, UnixPlatform::FileReadingPath& path,
                                         std::uint64_t start, const IANANamedTextEncoding& defaultEncoding,
                                         bool lenient)
    : TranscodingLineLoop(buffer, defaultEncoding, lenient) {
  Start(path, start);
}

TranscodingLineLoop::~TranscodingLineLoop() = default;

UText TranscodingLineLoop::Start(UnixPlatform::FileReadingPath& path, std::uint64_t start) {
  endOfFile_ = false;
  char head[4];
  FileReader probe(path, 0);
  MutableUText headRange(head, sizeof head);
  while (!headRange.IsEmpty() && probe.HasMore()) {
    char* before = headRange.begin;
    probe.ReadSome(headRange);
    if (headRange.begin == before) break;
  }
  const UText headBytes(head, static_cast<std::size_t>(headRange.begin - head));
  const ByteOrderSplit split = SplitByteOrderMark(headBytes, default_);
  const std::uint64_t markLength = static_cast<std::uint64_t>(split.rest.begin - headBytes.begin);
  if (!converter_ || !(encoding_ == split.encoding)) {
    encoding_ = split.encoding;
    converter_ = std::make_unique<TextEncoding>(encoding_.CName(), lenient_ ? InvalidCharacterAction::Substitute
                                                                            : InvalidCharacterAction::Stop);
    utf8_ = NamesUTF8(encoding_) || converter_->IsUTF8();
    singleByte_ = converter_->MaxCharSize() == 1;
    unit_ = static_cast<std::size_t>(converter_->MinCharSize() > 0 ? converter_->MinCharSize() : 1);
    cr_ = "\r";
    lf_ = "\n";
    if (!utf8_) {
      ByteString encoded;
      if (!converter_->FromUTF8(UText("\r", 1), encoded).IsSuccess()) RaiseConversion(CharacterSetResult());
      cr_.assign(encoded.AsUText().begin, encoded.AsUText().Length());
      if (!converter_->FromUTF8(UText("\n", 1), encoded).IsSuccess()) RaiseConversion(CharacterSetResult());
      lf_.assign(encoded.AsUText().begin, encoded.AsUText().Length());
    }
  }
  reader_.Open(path, start + markLength);
  dataEnd_ = 0;
  Fill();
  FindLine(0);
  return Line();
}

void TranscodingLineLoop::Fill() {
  while (dataEnd_ < capacity_ && reader_.HasMore()) {
    MutableUText free(buffer_.begin + dataEnd_, buffer_.end);
    reader_.ReadSome(free);
    const std::size_t got = static_cast<std::size_t>(free.begin - (buffer_.begin + dataEnd_));
    // A file that shrank since it was opened ends where its bytes end.
    if (got == 0) {
      reader_.size = reader_.position;
      break;
    }
    dataEnd_ += got;
  }
}

void TranscodingLineLoop::Shift(std::size_t from) {
  std::memmove(buffer_.begin, buffer_.begin + from, dataEnd_ - from);
  dataEnd_ -= from;
  Fill();
}

bool TranscodingLineLoop::IsPattern(std::size_t at, const std::string& pattern) const {
  if (pattern.size() == 1) return at < dataEnd_ && buffer_.begin[at] == pattern[0];
  return at + pattern.size() <= dataEnd_ && std::memcmp(buffer_.begin + at, pattern.data(), pattern.size()) == 0;
}

std::size_t TranscodingLineLoop::FindBreak(std::size_t from) const {
  const char* data = buffer_.begin;
  if (unit_ == 1 && cr_.size() == 1 && lf_.size() == 1) {
    // LF bounds the search for CR, so a file without CRs is scanned once.
    const void* lf = std::memchr(data + from, lf_[0], dataEnd_ - from);
    const std::size_t bound = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) : dataEnd_;
    const void* cr = std::memchr(data + from, cr_[0], bound - from);
    return cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - data) : bound;
  }
  std::size_t at = from;
  for (; at + unit_ <= dataEnd_; at += unit_) {
    if (IsPattern(at, cr_) || IsPattern(at, lf_)) return at;
  }
  return dataEnd_;
}

void TranscodingLineLoop::FindLine(std::size_t from) {
  for (;;) {
    const std::size_t at = FindBreak(from);
    const bool more = reader_.HasMore();
    if (at < dataEnd_) {
      const std::size_t first = IsPattern(at, cr_) ? cr_.size() : lf_.size();
      const std::string& second = IsPattern(at, cr_) ? lf_ : cr_;
      // The break may go on past the window: see it whole after a refill.
      if (more && at + first + second.size() > dataEnd_) {
        if (from > 0) {
          Shift(from);
          from = 0;
          continue;
        }
        // The line fills the window up to its break: a piece without a break.
        lineBegin_ = 0;
        lineEnd_ = breakEnd_ = at;
        return;
      }
      lineBegin_ = from;
      lineEnd_ = at;
      breakEnd_ = at + first + (IsPattern(at + first, second) ? second.size() : 0);
      return;
    }
    if (!more) {
      endOfFile_ = true;
      lineBegin_ = from;
      lineEnd_ = breakEnd_ = dataEnd_;
      return;
    }
    if (from > 0) {
      Shift(from);
      from = 0;
      continue;
    }
    // A line longer than the window: a piece cut at its last complete character.
    lineBegin_ = 0;
    lineEnd_ = breakEnd_ = CutBack(dataEnd_);
    return;
  }
}

UText TranscodingLineLoop::NextLine() {
  if (endOfFile_) {
    lineBegin_ = lineEnd_ = breakEnd_ = dataEnd_;
    return Line();
  }
  FindLine(breakEnd_);
  return Line();
}

bool TranscodingLineLoop::AtEnd() { return (endOfFile_ || !reader_.HasMore()) && lineBegin_ >= dataEnd_; }

std::size_t TranscodingLineLoop::CutBack(std::size_t end) {
  const unsigned char* data = reinterpret_cast<const unsigned char*>(buffer_.begin);
  if (singleByte_) return end;
  if (utf8_) {
    for (std::size_t at = end; at > 0;) {
      const unsigned char c = data[--at];
      if (c < 0x80) return at + 1;
      std::size_t length = 0;
      if (c >= 0xC2 && c <= 0xDF) length = 2;
      if (c >= 0xE0 && c <= 0xEF) length = 3;
      if (c >= 0xF0 && c <= 0xF4) length = 4;
      if (length && end - at >= length) return at + length;
    }
    throw ExpectedFileEncodingMismatch{encoding_};
  }
  // Other encodings: the longest prefix, whole units, that decodes completely.
  TextEncoding check(encoding_.CName(), InvalidCharacterAction::Stop);
  const std::size_t aligned = end - end % unit_;
  const std::size_t lowest = aligned > 8 * unit_ ? aligned - 8 * unit_ : 0;
  for (std::size_t at = aligned; at > lowest; at -= unit_) {
    UTF8String decoded;
    if (check.ToUTF8(UText(buffer_.begin, at), decoded).IsSuccess()) return at;
  }
  throw ExpectedFileEncodingMismatch{encoding_};
}

namespace {

// The failure names the first byte that breaks the UTF-8, as the text layer's check does.
[[noreturn]] void RaiseInvalidUTF8(UText text) {
  const std::size_t valid = ValidUTF8PrefixLength(text);
  RaiseConversion(CharacterSetResult::FromConversion(ICUResult(U_ILLEGAL_CHAR_FOUND, "ToUTF8"), text.begin + valid,
                                                     valid < text.Length() ? 1 : 0));
}

}  // namespace

UText TranscodeLineToUTF8(TranscodingLineLoop& loop, UText text, std::string& storage) {
  if (loop.IsUTF8()) {
    if (!loop.Lenient() && !IsValidUTF8(text))
      RaiseInvalidUTF8(text);
    return text;
  }
  storage = TranscodeLine(loop, IANANamedTextEncoding("UTF-8"), text);
  return UText(storage);
}

std::string TranscodeLine(TranscodingLineLoop& loop, const IANANamedTextEncoding& target, UText text) {
  const bool sameSet = CompareTextEncodingNames(loop.Encoding(), target);
  TextEncoding& source = loop.Converter();
  if (sameSet) {
    if (!loop.Lenient()) {
      if (NamesUTF8(target) || source.IsUTF8()) {
        if (!IsValidUTF8(text))
          RaiseInvalidUTF8(text);
      } else {
        UTF8String decoded;
        CharacterSetResult result = source.ToUTF8(text, decoded);
        if (!result.IsSuccess()) RaiseConversion(result);
      }
    }
    return text.ToStdString();
  }
  UTF8String decoded;
  if (source.IsUTF8()) {
    if (!loop.Lenient() && !IsValidUTF8(text))
      RaiseInvalidUTF8(text);
    decoded.AssignUText(text);
  } else {
    CharacterSetResult result = source.ToUTF8(text, decoded);
    if (!result.IsSuccess() && !loop.Lenient()) RaiseConversion(result);
  }
  if (NamesUTF8(target)) return decoded.AsUText().ToStdString();
  TextEncoding into(target.CName(), loop.Lenient() ? InvalidCharacterAction::Substitute : InvalidCharacterAction::Stop);
  ByteString encoded;
  CharacterSetResult result = into.FromUTF8(decoded.AsUText(), encoded);
  if (!result.IsSuccess() && !loop.Lenient()) RaiseConversion(result);
  return encoded.AsUText().ToStdString();
}
