// Reading the line files of reports (results files, property lists) in pieces of a bounded
// size, without loading them whole, and comparing lines by their leading decimal ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files/file_location.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_streams.h"
#include "platform/text_range.h"

// The leading decimal digits of a line as a 64-bit number (0 when there are none; digits past
// 64 bits wrap, as no stored id has them).
std::uint64_t LeadingId(UText line);
// Whether the line starts with a digit.
bool HasLeadingId(UText line);
// -1, 0 or 1 by the leading ids of the two lines.
int CompareLeadingIds(UText a, UText b);

// Hands out a file's lines in pieces of at most `pieceSize` bytes, each with its own line end;
// a piece without a line feed is continued by the next piece of the same line.
class LinePieceReader {
 public:
  // Raises the file error when the file cannot be opened.
  LinePieceReader(const FileLocation& file, std::size_t pieceSize);
  // The lines of a text in memory.
  LinePieceReader(std::string text, std::size_t pieceSize);

  // False at the end of the file; a read failure raises the file error.
  bool Next();
  UText Piece() const { return UText(piece_); }
  // The piece ends its line (or the file).
  bool EndsLine() const { return endsLine_; }
  // Reads on to the end of the current line.
  void SkipRestOfLine();

 private:
  bool Fill();

  UnixPlatform::FileReadingPath path_;
  FileReader reader_;
  std::size_t pieceSize_;
  std::string buffer_;
  std::size_t at_ = 0;
  std::string piece_;
  bool endsLine_ = true;
  bool inMemory_ = false;
};
