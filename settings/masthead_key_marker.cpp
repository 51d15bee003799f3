#include "settings/masthead_key_marker.h"

#include <cstring>

bool HasMastheadDerivedKeyMarker(UText text) {
  const std::size_t length = kMastheadDerivedKeyMarker.Length();
  return text.Length() >= length && std::memcmp(text.begin, kMastheadDerivedKeyMarker.begin, length) == 0;
}

ReentrantMutex& MastheadDerivedKeysEncryptorMutex() {
  static ReentrantMutex mutex;
  return mutex;
}

namespace {
// Built during static initialisation, before any thread can race on its first use.
[[maybe_unused]] ReentrantMutex& initialised = MastheadDerivedKeysEncryptorMutex();
}  // namespace
