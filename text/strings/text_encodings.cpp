// Named encodings: the bounded name store.
#include "text/strings/text_encodings.h"

#include <cstring>

#include "text/strings/const_data_capacity_exceeded.h"
#include "text/strings/encoding_names.h"

// Copies a character set name into a zero-filled array after checking its length, so a NUL follows
// even a 48-byte name; equality is left to CompareTextEncodingNames.
IANANamedTextEncoding::IANANamedTextEncoding(UText name) {
  const std::size_t length = name.Length();
  if (length > kMaxNameLength) throw ConstDataCapacityExceeded();
  if (length) std::memcpy(name_, name.begin, length);
  length_ = static_cast<std::uint32_t>(length);
}

bool operator==(const IANANamedTextEncoding& a, const IANANamedTextEncoding& b) {
  return CompareTextEncodingNames(a, b);
}
