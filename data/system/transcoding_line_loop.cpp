// The loop keeps one stretch of the file in the caller's buffer: the current line and its
// break are ranges in it. Each line is looked at through a window of one piece from its
// start; when that window or the line's break runs past the bytes read, the unread bytes
// move to the front and the buffer is refilled, so a break split by a refill (CR at the end,
// LF at the start) is still seen whole, and the pieces do not depend on the buffer's size.
// Breaks are found by comparing code units with CR and LF encoded once in the file's
// encoding.
#include "data/system/transcoding_line_loop.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "data/unicode/text_in_encoding.h"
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

// CR or LF in the converter's encoding. A stateful encoder may open a text with an escape or
// shift of its own (HZ writes "~}" first): the break is what a letter followed by it adds to
// the letter alone.
std::string EncodedBreak(TextEncoding& converter, char control) {
  const char text[2] = {'x', control};
  ByteString letter, both;
  if (!converter.FromUTF8(UText(text, 1), letter).IsSuccess() ||
      !converter.FromUTF8(UText(text, 2), both).IsSuccess())
    RaiseConversion(CharacterSetResult());
  const std::string head = letter.AsUText().ToStdString();
  const std::string whole = both.AsUText().ToStdString();
  if (whole.size() > head.size() && whole.compare(0, head.size(), head) == 0) return whole.substr(head.size());
  if (!converter.FromUTF8(UText(text + 1, 1), both).IsSuccess()) RaiseConversion(CharacterSetResult());
  return both.AsUText().ToStdString();
}

bool NamesUTF8(const IANANamedTextEncoding& encoding) {
  return CompareTextEncodingNames(encoding, IANANamedTextEncoding("UTF-8"));
}

}  // namespace

TranscodingLineLoop::TranscodingLineLoop(MutableUText buffer, const IANANamedTextEncoding& defaultEncoding,
                                         bool lenient, std::size_t pieceLength)
    : buffer_(buffer),
      capacity_(buffer.Length()),
      piece_(pieceLength && pieceLength < buffer.Length() ? pieceLength : buffer.Length()),
      default_(defaultEncoding),
      lenient_(lenient) {}

TranscodingLineLoop::TranscodingLineLoop(MutableUText buffer, UnixPlatform::FileReadingPath& path,
                                         std::uint64_t start, const IANANamedTextEncoding& defaultEncoding,
                                         bool lenient, std::size_t pieceLength)
    : TranscodingLineLoop(buffer, defaultEncoding, lenient, pieceLength) {
  Start(path, start);
}

TranscodingLineLoop::~TranscodingLineLoop() = default;

UText TranscodingLineLoop::Start(UnixPlatform::FileReadingPath& path, std::uint64_t start) {
  StartAt(path, start);
  if (!stateful_ || start == 0) return Line();
  // Where the reading depends on what came before, the state at `start` (inside a long line,
  // say) is known only from the lines before it: read on from the front to there.
  StartAt(path, 0);
  std::uint64_t passed = 0;
  while (passed < start && !AtEnd()) {
    passed += CurrentLineLength();
    NextLine();
  }
  if (passed != start) StartAt(path, start);
  return Line();
}

void TranscodingLineLoop::StartAt(UnixPlatform::FileReadingPath& path, std::uint64_t start) {
  endOfFile_ = false;
  char head[4];
  // From the file's front the first fill holds the mark too, so it is not read twice.
  const bool fromFront = start == 0 && capacity_ >= sizeof head;
  UText headBytes;
  if (fromFront) {
    reader_.Open(path, 0);
    dataEnd_ = 0;
    Fill();
    headBytes = UText(buffer_.begin, std::min(dataEnd_, sizeof head));
  } else {
    FileReader probe(path, 0);
    MutableUText headRange(head, sizeof head);
    while (!headRange.IsEmpty() && probe.HasMore()) {
      char* before = headRange.begin;
      probe.ReadSome(headRange);
      if (headRange.begin == before) break;
    }
    headBytes = UText(head, static_cast<std::size_t>(headRange.begin - head));
  }
  const ByteOrderSplit split = SplitByteOrderMark(headBytes, default_);
  const std::uint64_t markLength = static_cast<std::uint64_t>(split.rest.begin - headBytes.begin);
  if (!converter_ || !(encoding_ == split.encoding)) {
    encoding_ = split.encoding;
    // A lenient loop substitutes malformed bytes too: a line is never lost to one bad byte.
    converter_ = std::make_unique<TextEncoding>(
        encoding_.CName(), lenient_ ? InvalidCharacterAction::Substitute : InvalidCharacterAction::Stop, false);
    stopping_.reset();
    stateful_ = converter_->IsStateful();
    utf8_ = NamesUTF8(encoding_) || converter_->IsUTF8();
    singleByte_ = converter_->MaxCharSize() == 1;
    unit_ = static_cast<std::size_t>(converter_->MinCharSize() > 0 ? converter_->MinCharSize() : 1);
    cr_ = "\r";
    lf_ = "\n";
    if (!utf8_) {
      cr_ = EncodedBreak(*converter_, '\r');
      lf_ = EncodedBreak(*converter_, '\n');
    }
  }
  if (fromFront) {
    // As if read from just past the mark: the buffer holds the bytes that follow it.
    if (markLength) Shift(static_cast<std::size_t>(markLength));
  } else {
    reader_.Open(path, start + markLength);
    dataEnd_ = 0;
    Fill();
  }
  ForgetScans();
  pieceState_ = TextEncoding::ReadingState();
  FindLine(0);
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
  ForgetScans();
  Fill();
}

void TranscodingLineLoop::ForgetScans() {
  crSearchedFrom_ = lfSearchedFrom_ = SIZE_MAX;
  validFrom_ = validEnd_ = 0;
}

std::size_t TranscodingLineLoop::SearchByte(char byte, std::size_t from, std::size_t& searchedFrom,
                                            std::size_t& found) const {
  const void* at = std::memchr(buffer_.begin + from, byte, dataEnd_ - from);
  searchedFrom = from;
  found = at ? static_cast<std::size_t>(static_cast<const char*>(at) - buffer_.begin) : dataEnd_;
  return found;
}

std::size_t TranscodingLineLoop::FindBreak(std::size_t from, std::size_t end) {
  if (unit_ == 1 && cr_.size() == 1 && lf_.size() == 1) {
    // Searched to the end of the bytes read and remembered: a break byte the file does not
    // use is looked for once per refill rather than once per line.
    const std::size_t lf = NextByte(lf_[0], from, lfSearchedFrom_, lfFound_);
    const std::size_t cr = NextByte(cr_[0], from, crSearchedFrom_, crFound_);
    return std::min({lf, cr, end});
  }
  std::size_t at = from;
  for (; at + unit_ <= end; at += unit_) {
    if (IsPattern(at, cr_) || IsPattern(at, lf_)) return at;
  }
  return end;
}

namespace {

// Blocks of whole lines: when every block of this many bytes holds an LF, no line between two
// of them reaches the 2048 bytes of a piece.
constexpr std::size_t kLineBlock = 1024;

using ByteVector = unsigned char __attribute__((vector_size(16)));

// The number of `byte` in a block, in vector compares counted per lane (64 steps, below a
// lane's 255); the block's bytes are also or-ed into `seen`, whose high bits then tell
// whether all were ASCII.
std::size_t CountInBlock(const char* block, char byte, ByteVector& seen) {
  const ByteVector wanted = ByteVector{} + static_cast<unsigned char>(byte);
  ByteVector lanes{};
  for (std::size_t i = 0; i < kLineBlock; i += sizeof(ByteVector)) {
    ByteVector chunk;
    __builtin_memcpy(&chunk, block + i, sizeof chunk);
    seen |= chunk;
    lanes -= reinterpret_cast<ByteVector>(chunk == wanted);
  }
  std::size_t count = 0;
  for (std::size_t lane = 0; lane < sizeof(ByteVector); ++lane) count += lanes[lane];
  return count;
}

bool AllAscii(const ByteVector& seen) {
  unsigned char high = 0;
  for (std::size_t lane = 0; lane < sizeof(ByteVector); ++lane) high |= seen[lane];
  return high < 0x80;
}

}  // namespace

void TranscodingLineLoop::PassBlocksOfLines(std::uint64_t most, std::uint64_t& passed, std::uint64_t& bytes) {
  if (piece_ < 2 * kLineBlock) return;
  const char* data = buffer_.begin;
  const char lf = lf_[0];
  const std::size_t from = breakEnd_;
  std::size_t at = from;
  std::uint64_t found = 0;
  ByteVector seen{};
  // The byte after each block's LFs must be read too: the search for a second break byte.
  while (at + kLineBlock < dataEnd_ && most - passed - found >= kLineBlock) {
    const std::size_t inBlock = CountInBlock(data + at, lf, seen);
    if (inBlock == 0) break;
    found += inBlock;
    at += kLineBlock;
  }
  if (found == 0) return;
  std::size_t lastBreak = at - 1;
  while (data[lastBreak] != lf) --lastBreak;
  if (utf8_ && !lenient_ && !AllAscii(seen)) {
    // The lines the blocks hold are passed only if all are UTF-8, else one by one.
    const std::size_t begin = lineBegin_;
    const std::size_t end = lineEnd_;
    lineBegin_ = from;
    lineEnd_ = lastBreak;
    const bool valid = LineIsValidUTF8();
    lineBegin_ = begin;
    lineEnd_ = end;
    if (!valid) return;
  }
  passed += found;
  bytes += lastBreak + 1 - from;
  // The current line becomes the last one passed, as the search line by line leaves it.
  lineBegin_ = lineEnd_ = lastBreak;
  breakEnd_ = lastBreak + 1;
}

void TranscodingLineLoop::PassLinesWithBreaks(std::uint64_t most, std::uint64_t& lines, std::uint64_t& bytes) {
  const bool check = utf8_ && !lenient_;
  const bool singleBytes = unit_ == 1 && cr_.size() == 1 && lf_.size() == 1;
  std::uint64_t passed = 0;
  while (passed < most && HasBreak() && (!check || LineIsValidUTF8())) {
    ++passed;
    bytes += CurrentLineLength();
    // Where the bytes ahead hold no CR, each next line ends at the next LF, when that LF and
    // the byte after it lie within both the line's window and the bytes read: such lines are
    // passed here without the general search.
    if (singleBytes && !endOfFile_ && NextByte(cr_[0], breakEnd_, crSearchedFrom_, crFound_) == dataEnd_) {
      // Every line passed here follows a break.
      if (stateful_) pieceState_ = TextEncoding::ReadingState();
      const char* data = buffer_.begin;
      const char lf = lf_[0];
      PassBlocksOfLines(most, passed, bytes);
      for (; passed < most; ++passed) {
        const std::size_t from = breakEnd_;
        const std::size_t windowEnd = std::min(dataEnd_, from + piece_);
        const void* found = std::memchr(data + from, lf, windowEnd - from);
        if (!found) break;
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - data);
        if (at + 2 > windowEnd) break;
        lineBegin_ = from;
        lineEnd_ = at;
        breakEnd_ = at + 1;
        if (check && !LineIsValidUTF8()) {
          lines += passed;
          return;
        }
        bytes += at + 1 - from;
      }
    }
    NextLine();
  }
  lines += passed;
}

bool TranscodingLineLoop::CheckStretch() {
  // Long enough to cover many short lines, short enough that a caller going on past invalid
  // lines does not rescan the whole buffer for each.
  constexpr std::size_t kStretch = 8192;
  const std::size_t stretchEnd = std::min(dataEnd_, std::max(lineEnd_, lineBegin_ + kStretch));
  validFrom_ = lineBegin_;
  validEnd_ = lineBegin_ + ValidUTF8PrefixLength(UText(buffer_.begin + lineBegin_, buffer_.begin + stretchEnd));
  return lineEnd_ <= validEnd_;
}

void TranscodingLineLoop::FindLine(std::size_t from) {
  for (;;) {
    // The line's window: one piece from its start, as far as the bytes read go.
    const std::size_t windowEnd = std::min(dataEnd_, from + piece_);
    // The window is short of a piece only where the file ends.
    const bool windowWhole = dataEnd_ >= from + piece_ || !reader_.HasMore();
    const std::size_t at = FindBreak(from, windowEnd);
    if (at < windowEnd) {
      const bool cr = IsPattern(at, cr_);
      const std::size_t first = cr ? cr_.size() : lf_.size();
      const std::string& second = cr ? lf_ : cr_;
      if (at + first + second.size() <= windowEnd) {
        lineBegin_ = from;
        lineEnd_ = at;
        breakEnd_ = at + first + (IsPattern(at + first, second) ? second.size() : 0);
        return;
      }
      // The break may go on past the window: see it whole after a refill.
      if (!windowWhole) {
        Shift(from);
        from = 0;
        continue;
      }
      if (dataEnd_ > windowEnd || reader_.HasMore()) {
        // The line fills the window up to its break: a piece without a break.
        lineBegin_ = from;
        lineEnd_ = breakEnd_ = at;
        return;
      }
      // The file ends inside the break.
      lineBegin_ = from;
      lineEnd_ = at;
      breakEnd_ = std::min(at + first, dataEnd_);
      return;
    }
    if (!windowWhole) {
      Shift(from);
      from = 0;
      continue;
    }
    if (dataEnd_ > windowEnd || reader_.HasMore()) {
      // A line longer than the window: a piece cut at its last complete character.
      lineBegin_ = from;
      lineEnd_ = breakEnd_ = CutBack(from, windowEnd);
      return;
    }
    endOfFile_ = true;
    lineBegin_ = from;
    lineEnd_ = breakEnd_ = dataEnd_;
    return;
  }
}

UText TranscodingLineLoop::NextLine() {
  if (endOfFile_) {
    lineBegin_ = lineEnd_ = breakEnd_ = dataEnd_;
    return Line();
  }
  if (stateful_) {
    // After a break the next line starts from the initial state; after a piece of a long
    // line, from where that piece left the converter (in the middle of a run of JIS
    // characters, say).
    if (HasBreak())
      pieceState_ = TextEncoding::ReadingState();
    else
      converter_->ReadOn(pieceState_, Line());
  }
  FindLine(breakEnd_);
  return Line();
}

std::size_t TranscodingLineLoop::CutBack(std::size_t from, std::size_t end) {
  const unsigned char* data = reinterpret_cast<const unsigned char*>(buffer_.begin);
  if (singleByte_) return end;
  if (utf8_) {
    for (std::size_t at = end; at > from;) {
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
  // Other encodings: read forward from the piece's start, which starts a character, one
  // character at a time. Stepping back from the end instead is fooled where a trail byte may
  // also lead (GBK, EUC-KR, Big5, EUC-JP): a trail byte and the cut lead byte after it read as
  // a character. A bad unit counts as one unit and stays in the piece, which alone then fails
  // when it is converted.
  if (lenient_ && !stopping_) stopping_ = std::make_unique<TextEncoding>(encoding_.CName(), InvalidCharacterAction::Stop);
  TextEncoding& check = lenient_ ? *stopping_ : *converter_;
  const std::size_t aligned = end - (end - from) % unit_;
  const UText window(buffer_.begin + from, buffer_.begin + aligned);
  const TextEncoding::CharacterPrefix whole = pieceState_ ? converter_->WholeCharacterPrefixFrom(pieceState_, window, unit_)
                                                          : check.WholeCharacterPrefix(window, unit_);
  if (whole.characters == 0) throw ExpectedFileEncodingMismatch{encoding_};
  return from + whole.length;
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
    const bool isLine = text.begin == loop.Line().begin && text.end == loop.Line().end;
    if (isLine ? loop.LineIsValidUTF8() : IsValidUTF8(text)) return text;
    if (!loop.Lenient()) RaiseInvalidUTF8(text);
  }
  storage = TranscodeLine(loop, IANANamedTextEncoding("UTF-8"), text);
  return UText(storage);
}

std::string TranscodeLine(TranscodingLineLoop& loop, const IANANamedTextEncoding& target, UText text) {
  const bool sameSet = CompareTextEncodingNames(loop.Encoding(), target);
  TextEncoding& source = loop.Converter();
  if (sameSet) {
    // Delivered as it stands: only checked, not converted.
    if (!loop.Lenient()) {
      CharacterSetResult result = TextInEncoding(LabelledString(text, loop.Encoding()), target);
      if (!result.IsSuccess()) RaiseConversion(std::move(result));
      return text.ToStdString();
    }
    // Lenient, and so never failing, but what is not UTF-8 is not delivered as UTF-8: the
    // conversion below substitutes it.
    if (!source.IsUTF8() || IsValidUTF8(text)) return text.ToStdString();
  }
  UTF8String decoded;
  if (source.IsUTF8() && !loop.Lenient()) {
    if (!IsValidUTF8(text)) RaiseInvalidUTF8(text);
    decoded.AssignUText(text);
  } else {
    const TextEncoding::ReadingState* state = loop.ReadingStateOf(text);
    // A piece of a long line that more pieces follow leaves a character it cuts off pending.
    CharacterSetResult result = state ? source.ToUTF8From(*state, text, decoded, loop.HasBreak() || loop.EndFlag())
                                      : source.ToUTF8(text, decoded);
    if (!result.IsSuccess() && !loop.Lenient()) RaiseConversion(result);
  }
  if (NamesUTF8(target)) return decoded.AsUText().ToStdString();
  TextEncoding into(target.CName(), loop.Lenient() ? InvalidCharacterAction::Substitute : InvalidCharacterAction::Stop);
  ByteString encoded;
  CharacterSetResult result = into.FromUTF8(decoded.AsUText(), encoded);
  if (!result.IsSuccess() && !loop.Lenient()) RaiseConversion(result);
  return encoded.AsUText().ToStdString();
}
