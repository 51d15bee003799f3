// The binary substring (a run of bytes that keeps the whole binary string it was taken from as
// its storage) and the binary position (a byte offset, readable as an integer, with the
// binary string it points into).
#pragma once

#include <cstdint>

#include "relevance/types/binary_string.h"

class binary_substring : public binary_string {
 public:
  binary_substring() = default;
  // `storage` copied, the view [start, end) of it.
  binary_substring(UText storage, std::uint32_t start, std::uint32_t end) : binary_string(storage) {
    SetView(start, end);
  }
  binary_substring(const binary_substring&) = default;
};

struct BinaryPosition {
  std::int64_t position;  // first, so that the value reads as an integer
  binary_string string;
};
