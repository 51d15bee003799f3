// Equality of site file kinds: the kind that matched no extension (NoMatch) equals nothing,
// not even itself, so two unknown files are never taken for the same kind.
#pragma once

#include <cstdint>

#include "platform/files/site_file_kind.h"

namespace SiteFileKinds {
constexpr bool Equals(std::int32_t a, std::int32_t b) {
  return a != SiteFileKind::NoMatch && b != SiteFileKind::NoMatch && a == b;
}
constexpr bool Differs(std::int32_t a, std::int32_t b) { return !Equals(a, b); }
}  // namespace SiteFileKinds
