// The value of the relevance type "file line": a line's UTF-8 text (a string to every string
// property), its 0-based index, the raw byte offsets of its start and of the next line's
// start, and a share of the open file it came from, so that the lines around it can be read.
#pragma once

#include <cstdint>

#include "inspectors/agent/text_file_source.h"
#include "relevance/types/inspector_string.h"

class file_line : public inspector_string {
 public:
  file_line(UText text, std::uint64_t index, std::uint64_t start, std::uint64_t end, bool hasBreak,
            SharedTextFile file)
      : inspector_string(text), index(index), start(start), end(end), hasBreak(hasBreak), file(std::move(file)) {}

  std::uint64_t index;
  std::uint64_t start;
  std::uint64_t end;
  bool hasBreak;
  SharedTextFile file;
};
