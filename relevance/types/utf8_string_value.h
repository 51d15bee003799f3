// The value of the relevance type "utf8 string": a pointer to UTF-8 bytes held elsewhere and
// their length.
#pragma once

#include <cstdint>

struct UTF8StringValue {
  const char* bytes = nullptr;
  std::uint32_t length = 0;
};
