// Up to 63 bytes stay inline with the zero byte after them; longer texts get a heap block of
// exactly their length plus one.
#include "text/strings/inline_buffer.h"

#include <cstring>

AutoUString<Binary8Bit> TextToInlineBuffer(UText bytes) {
  const std::uint32_t n = static_cast<std::uint32_t>(bytes.Length());
  AutoUString<Binary8Bit> buffer(n, n + 1 > AutoUString<Binary8Bit>::kInlineUnits ? n + 1 : 0);
  if (n) std::memcpy(buffer.begin(), bytes.begin, n);
  buffer.begin()[n] = '\0';
  return buffer;
}
