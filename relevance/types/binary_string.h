// The binary_string value of the relevance language: bytes without character meaning, 64
// inline and on the heap beyond, with the view that the value denotes (all of them here).
#pragma once

#include "relevance/types/inspector_string.h"
#include "text/strings/auto_ustring.h"
#include "relevance/engine/guard_parser.h"
#include "text/strings/binary_string_errors.h"

class binary_string {
 public:
  binary_string() = default;
  explicit binary_string(UText bytes) : storage_(bytes), viewEnd_(static_cast<std::uint32_t>(bytes.Length())) {}
  binary_string(const binary_string&) = default;
  virtual ~binary_string() = default;

  // The bytes as text; UnrepresentableBinaryStringU8 when they are not valid UTF-8.
  virtual inspector_string AsInspectorString() const;
  virtual binary_string Clone() const { return binary_string(View()); }

  // The bytes the value denotes: all of the storage, or a run of it for a binary substring.
  UText View() const {
    const UText all = storage_.AsUText();
    return UText(all.begin + viewStart_, all.begin + viewEnd_);
  }
  UText Storage() const { return storage_.AsUText(); }
  std::uint32_t ViewStart() const { return viewStart_; }
  std::uint32_t ViewEnd() const { return viewEnd_; }

 protected:
  // A view [start, end) within the storage.
  void SetView(std::uint32_t start, std::uint32_t end) {
    viewStart_ = start;
    viewEnd_ = end;
  }

 private:
  AutoUString<Binary8Bit> storage_;
  std::uint32_t viewStart_ = 0;
  std::uint32_t viewEnd_ = 0;
};

// The text as UTF-16 code units, each big-endian, no byte-order mark; InvalidTextEncoding for
// text that is not UTF-8.
AutoUString<Binary8Bit> UTF8ToBigEndianUTF16Bytes(UText text);
// Big-endian UTF-16 bytes as UTF-8; UnrepresentableBinaryStringU16 for an odd byte count or
// unpaired surrogates.
AutoUString<UTF8> BigEndianUTF16BytesToUTF8(UText bytes);
