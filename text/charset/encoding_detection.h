// Fixed knowledge about encoding names: the names of the natively held Unicode forms, the
// encoding a byte-order mark announces, encoding values built from texts, and the process's
// local encoding value.
#pragma once

#include "platform/text_range.h"
#include "text/strings/text_encodings.h"

namespace EncodingName {
// "UTF-8", "UTF-16BE", "UTF-32BE".
IANANamedTextEncoding UTF8(::UTF8 = {});
IANANamedTextEncoding UTF16(::UTF16 = {});
IANANamedTextEncoding UTF32(::UTF32 = {});
}  // namespace EncodingName

struct ByteOrderSplit {
  IANANamedTextEncoding encoding;
  UText rest;
};

// The encoding a leading byte-order mark announces and the bytes after it; else `fallback`
// and all the bytes. UTF-32LE is tested before UTF-16LE, whose mark begins it.
ByteOrderSplit SplitByteOrderMark(UText bytes, const IANANamedTextEncoding& fallback);

// The encoding value named by a text, exactly as written; ConstDataCapacityExceeded for a
// name over 48 bytes. The relevance type "encoding" creates its values with it.
IANANamedTextEncoding EncodingFromString(UText name);

// A copy of the process-wide local encoding value.
IANANamedTextEncoding LocalEncodingValue();
