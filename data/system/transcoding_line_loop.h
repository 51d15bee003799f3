// TranscodingLineLoop: the line reader shared by everything that reads text files in the
// file's own encoding. It reads through the caller's buffer, takes the encoding from a
// byte-order mark or the caller's default, cuts the bytes at CR, LF, CR LF and LF CR written
// in that encoding, and hands out each line as raw bytes; TranscodeLine converts one.
// A line longer than the piece length (the buffer's, unless a smaller one is given) comes in
// pieces of that length without a break, each cut at a character boundary; the last piece
// carries the line's break. A buffer larger than the piece only reads the file in fewer calls.
//   TranscodingLineLoop lines(buffer, path, 0, LocalTextEncoding(), false);
//   for (; !lines.AtEnd(); lines.NextLine()) use(TranscodeLine(lines, UTF8TextEncoding(), lines.Line()));
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "platform/files/file_paths.h"
#include "platform/files/file_streams.h"
#include "text/charset/text_encoding.h"
#include "text/strings/text_encodings.h"

// A buffer-sized piece held no complete character: the file is not in the encoding expected.
// The thrown value is the expected encoding.
struct ExpectedFileEncodingMismatch {
  IANANamedTextEncoding expected;
};

class TranscodingLineLoop {
 public:
  // Not started; Start comes before use. `pieceLength` (at most the buffer's; 0 for the
  // buffer's) bounds a line's piece.
  TranscodingLineLoop(MutableUText buffer, const IANANamedTextEncoding& defaultEncoding, bool lenient = false,
                      std::size_t pieceLength = 0);
  // Started at `start` (counted after any byte-order mark): the current line is the first.
  TranscodingLineLoop(MutableUText buffer, UnixPlatform::FileReadingPath& path, std::uint64_t start,
                      const IANANamedTextEncoding& defaultEncoding, bool lenient, std::size_t pieceLength = 0);
  ~TranscodingLineLoop();
  TranscodingLineLoop(const TranscodingLineLoop&) = delete;
  TranscodingLineLoop& operator=(const TranscodingLineLoop&) = delete;

  // (Re)starts on a file; the path must stay open while the loop reads it.
  UText Start(UnixPlatform::FileReadingPath& path, std::uint64_t start);
  UText NextLine();

  UText Line() const { return UText(buffer_.begin + lineBegin_, buffer_.begin + lineEnd_); }
  UText Break() const { return UText(buffer_.begin + lineEnd_, buffer_.begin + breakEnd_); }
  bool HasBreak() const { return breakEnd_ > lineEnd_; }
  // The raw bytes of the line and its break: where the next line starts, relative to this one.
  std::uint64_t CurrentLineLength() const { return breakEnd_ - lineBegin_; }
  const IANANamedTextEncoding& Encoding() const { return encoding_; }
  TextEncoding& Converter() { return *converter_; }
  bool Lenient() const { return lenient_; }
  bool IsUTF8() const { return utf8_; }
  // Set when the current line is the file's last.
  bool EndFlag() const { return endOfFile_; }
  // Where the file's encoding reads on from what came before (ISO-2022-JP, HZ, UTF-7), the
  // state at the start of the current line, which for a piece after the first of a long line
  // is where the piece before it ended; null for any other text or encoding.
  const TextEncoding::ReadingState* ReadingStateOf(UText text) const {
    return stateful_ && text.begin == Line().begin && text.end == Line().end ? &pieceState_ : nullptr;
  }
  // No line is left: the file is used up and the current line starts at the end of the data.
  bool AtEnd() { return lineBegin_ >= dataEnd_ && (endOfFile_ || !reader_.HasMore()); }
  // Moves past at most `most` lines from the current one on, as NextLine would, while each
  // has a break and, in a strict UTF-8 loop, is UTF-8; adds them and their bytes to `lines`
  // and `bytes`. The current line is then the first not passed.
  void PassLinesWithBreaks(std::uint64_t most, std::uint64_t& lines, std::uint64_t& bytes);
  // Whether the current line is UTF-8. The buffer is checked in stretches from a line's
  // start, so the lines that follow within a stretch cost no check of their own.
  bool LineIsValidUTF8() { return (lineBegin_ >= validFrom_ && lineEnd_ <= validEnd_) || CheckStretch(); }

 private:
  void StartAt(UnixPlatform::FileReadingPath& path, std::uint64_t start);
  void Fill();
  // Moves the bytes from `from` on to the buffer's front and reads more behind them.
  void Shift(std::size_t from);
  std::size_t FindBreak(std::size_t from, std::size_t end);
  // The first `byte` at or after `from` in the bytes read (their end for none), remembered
  // in `searchedFrom` and `found` until the next refill.
  std::size_t NextByte(char byte, std::size_t from, std::size_t& searchedFrom, std::size_t& found) const {
    return from >= searchedFrom && from <= found ? found : SearchByte(byte, from, searchedFrom, found);
  }
  std::size_t SearchByte(char byte, std::size_t from, std::size_t& searchedFrom, std::size_t& found) const;
  // Passes, from the end of the current line, the lines of blocks that each hold an LF, in a
  // stretch without CR; the current line is then the last passed.
  void PassBlocksOfLines(std::uint64_t most, std::uint64_t& passed, std::uint64_t& bytes);
  // Checks a stretch of the buffer from the current line's start for UTF-8.
  bool CheckStretch();
  bool IsPattern(std::size_t at, const std::string& pattern) const {
    if (pattern.size() == 1) return at < dataEnd_ && buffer_.begin[at] == pattern[0];
    return at + pattern.size() <= dataEnd_ && std::memcmp(buffer_.begin + at, pattern.data(), pattern.size()) == 0;
  }
  // Forgets what was learnt about the bytes read, which a refill moves.
  void ForgetScans();
  void FindLine(std::size_t from);
  std::size_t CutBack(std::size_t from, std::size_t end);

  MutableUText buffer_;
  std::size_t capacity_ = 0;
  std::size_t piece_ = 0;
  FileReader reader_;
  std::size_t dataEnd_ = 0;
  std::size_t lineBegin_ = 0;
  std::size_t lineEnd_ = 0;
  std::size_t breakEnd_ = 0;
  std::size_t crSearchedFrom_ = 0;
  std::size_t crFound_ = 0;
  std::size_t lfSearchedFrom_ = 0;
  std::size_t lfFound_ = 0;
  // [validFrom_, validEnd_) is known to be UTF-8; validFrom_ is a line's start.
  std::size_t validFrom_ = 0;
  std::size_t validEnd_ = 0;
  IANANamedTextEncoding default_;
  IANANamedTextEncoding encoding_;
  std::unique_ptr<TextEncoding> converter_;
  // A converter for the encoding that stops at bad input, to find where characters end.
  std::unique_ptr<TextEncoding> stopping_;
  // The reading state at the current line's start, kept from piece to piece of a long line.
  TextEncoding::ReadingState pieceState_;
  bool stateful_ = false;
  std::size_t unit_ = 1;
  std::string cr_;
  std::string lf_;
  bool singleByte_ = true;
  bool utf8_ = false;
  bool endOfFile_ = false;
  bool lenient_ = false;
};

// `text` (in the loop's encoding) in `target`. A strict loop raises the CharacterSetResult
// of a failed conversion; a lenient one substitutes.
std::string TranscodeLine(TranscodingLineLoop& loop, const IANANamedTextEncoding& target, UText text);
// The same into UTF-8, the target of nearly every caller: `text` itself when the file is in
// UTF-8 (checked unless lenient), else the conversion, kept in `storage`.
UText TranscodeLineToUTF8(TranscodingLineLoop& loop, UText text, std::string& storage);
