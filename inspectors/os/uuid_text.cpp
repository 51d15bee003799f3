#include "inspectors/os/uuid_text.h"

#include <cctype>

bool IsUUIDText(UText text) {
  constexpr std::size_t kLength = 36;
  if (text.Length() != kLength) return false;
  for (std::size_t i = 0; i < kLength; ++i) {
    const char byte = text.begin[i];
    const bool dashPosition = i == 8 || i == 13 || i == 18 || i == 23;
    if (dashPosition ? byte != '-' : CheckedHexDigitValue(byte) < 0) return false;
  }
  return true;
}

void ToLowerInPlace(std::string& text) {
  for (char& byte : text) byte = static_cast<char>(std::tolower(static_cast<unsigned char>(byte)));
}
