// LineReceiver: the push role for text already cut into lines. A line arrives as one or more
// non-empty pieces without CR or LF, then its break as the offsets of the break's bytes.
// Offsets count bytes from the start of the stream; the text is never decoded here.
#pragma once

#include <cstdint>

#include "platform/text_range.h"

using StreamOffset = std::uint64_t;

struct OffsetRange {
  StreamOffset start = 0;
  StreamOffset end = 0;
  friend bool operator==(OffsetRange, OffsetRange) = default;
};

// The line separators that flatteners write where a line break was.
namespace LineSeparators {
inline constexpr UText CR(std::string_view("\r"));
inline constexpr UText LF(std::string_view("\n"));
inline constexpr UText CRLF(std::string_view("\r\n"));
inline constexpr UText Space(std::string_view(" "));
inline constexpr UText None{};
}  // namespace LineSeparators

class LineReceiver {
 public:
  virtual ~LineReceiver() = default;
  virtual void Begin(StreamOffset start) = 0;
  virtual void ReceiveText(UText piece) = 0;
  virtual void EndOfLine(OffsetRange lineBreak) = 0;
  virtual void End(StreamOffset end) = 0;
};
