// The byte-replacing loop both XML writers escape text and values with, and the entities of
// the characters that markup always reserves.
#pragma once

#include "platform/text_range.h"

namespace XMLEscaping {

// "&", "<" and ">" everywhere, and the double quote inside attribute values.
inline const char* ReservedEntity(unsigned char c, bool attribute) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return attribute ? "&quot;" : nullptr;
    default: return nullptr;
  }
}

// Writes `text` through `write` in runs, replacing each byte for which `replace` answers a
// text (and keeping the bytes for which it answers null).
template <typename Write, typename Replace>
void WriteReplacingBytes(UText text, Write&& write, Replace&& replace) {
  const char* run = text.begin;
  for (const char* p = text.begin; p < text.end; ++p) {
    const char* replacement = replace(static_cast<unsigned char>(*p));
    if (!replacement) continue;
    if (run < p) write(UText(run, p));
    write(UText(replacement));
    run = p + 1;
  }
  if (run < text.end) write(UText(run, text.end));
}

}  // namespace XMLEscaping
