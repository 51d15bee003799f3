// Byte-order marks and the fixed encoding names.
#include "text/charset/encoding_detection.h"

#include <array>

#include "text/charset/client_transcode.h"

// Builds encoding values from fixed names, from given text and from the process's local label, and
// splits a leading byte-order mark off a text.
IANANamedTextEncoding EncodingName::UTF8(::UTF8) { return IANANamedTextEncoding("UTF-8"); }
IANANamedTextEncoding EncodingName::UTF16(::UTF16) { return IANANamedTextEncoding("UTF-16BE"); }
IANANamedTextEncoding EncodingName::UTF32(::UTF32) { return IANANamedTextEncoding("UTF-32BE"); }

ByteOrderSplit SplitByteOrderMark(UText bytes, const IANANamedTextEncoding& fallback) {
  struct Mark {
    UText bytes;
    const char* name;
  };
  // Lengths are given because two marks contain zero bytes, which would end a C string early. For
  // FF FE 00 00 41 00 00 00 the result is UTF-32LE and the last four bytes.
  static const std::array<Mark, 5> marks = {{
      {UText("\xEF\xBB\xBF", 3), "UTF-8"},
      {UText("\xFF\xFE\x00\x00", 4), "UTF-32LE"},
      {UText("\x00\x00\xFE\xFF", 4), "UTF-32BE"},
      {UText("\xFF\xFE", 2), "UTF-16LE"},
      {UText("\xFE\xFF", 2), "UTF-16BE"},
  }};
  for (const Mark& mark : marks)
    if (UTextStartsWith(bytes, mark.bytes))
      return {IANANamedTextEncoding(mark.name), UText(bytes.begin + mark.bytes.Length(), bytes.end)};
  return {fallback, bytes};
}

IANANamedTextEncoding EncodingFromString(UText name) { return IANANamedTextEncoding(name); }

IANANamedTextEncoding LocalEncodingValue() { return LocalTextEncoding(); }
