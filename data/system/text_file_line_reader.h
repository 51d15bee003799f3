// TextFileLineReader: a text file read line by line in the client's content encoding (or the
// one its byte-order mark names: UTF-8, UTF-16 or UTF-32 in either byte order), each whole line
// handed out as UTF-8 without its break. The agent's start-up, query files and several
// inspectors read through it; later layers know it as MonitoredFileSource.
//   for (TextFileLineReader lines(location); lines.HasLine(); lines.Advance()) use(lines.Line());
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "data/system/transcoding_line_loop.h"
#include "platform/files/file_location.h"
#include "platform/files/file_paths.h"
#include "text/charset/icu_result.h"
#include "text/strings/auto_ustring.h"
#include "text/strings/text_encodings.h"

class TextFileLineReader {
 public:
  TextFileLineReader();
  // Opens the file and reads its first line; raises the file errors when it cannot be opened.
  explicit TextFileLineReader(const FileLocation& location);
  // The same with the file's encoding given instead of the content encoding.
  TextFileLineReader(const FileLocation& location, const IANANamedTextEncoding& encoding);
  ~TextFileLineReader();
  TextFileLineReader(const TextFileLineReader&) = delete;
  TextFileLineReader& operator=(const TextFileLineReader&) = delete;

  // (Re)opens on a file in the content encoding and reads its first line.
  void Open(const FileLocation& location);
  void Open(const FileLocation& location, const IANANamedTextEncoding& encoding);

  bool HasLine() const { return hasLine_; }
  bool IsOpen() const { return hasLine_; }
  // The current line, UTF-8, without its break; valid until the next Advance.
  UText Line() const { return line_.AsUText(); }
  // Moves to the next line; past the last one HasLine is false. A line that cannot be
  // converted raises its CharacterSetResult with HasLine true (the next Advance goes on).
  void Advance();
  // The bytes of the last line that could not be converted, as the file holds them.
  UText FailedLine() const { return UText(failed_); }

 private:
  static constexpr std::size_t kBufferSize = 4096;

  UnixPlatform::FileReadingPath path_;
  std::unique_ptr<char[]> buffer_;
  std::unique_ptr<TranscodingLineLoop> loop_;
  bool hasLine_ = false;
  AutoUString<UTF8> line_;
  std::string failed_;
};

using MonitoredFileSource = TextFileLineReader;

// Reads a whole file: `line` gets each line, UTF-8 without its break; a line that cannot be
// converted goes to `badLine` with its failure and its bytes as the file holds them, and the
// reading goes on. The file's failures pass to the caller.
template <typename OnLine, typename OnBadLine>
void ReadTextFileLines(const FileLocation& location, const IANANamedTextEncoding& encoding, OnLine line,
                       OnBadLine badLine) {
  TextFileLineReader lines;
  bool opened = false;
  for (;;) {
    try {
      if (opened) {
        lines.Advance();
      } else {
        opened = true;
        lines.Open(location, encoding);
      }
    } catch (const CharacterSetResult& failure) {
      if (!lines.HasLine()) throw;
      badLine(failure, lines.FailedLine());
      continue;
    }
    if (!lines.HasLine()) return;
    line(lines.Line());
  }
}
