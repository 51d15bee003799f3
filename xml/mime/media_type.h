// The table of media types and subtypes: content-type codes (major type index times 4096
// plus subtype index), the lookups by lower-case name and the written names of the codes.
// The tables are constant; lookups need no lock.
#pragma once

#include <cstdint>

#include "platform/text_range.h"

namespace MediaType {

inline constexpr std::int32_t kTextPlain = 0;
inline constexpr std::int32_t kMultipartMixed = 20480;
inline constexpr std::int32_t kMultipartAlternative = 20481;
inline constexpr std::int32_t kMultipartDigest = 20482;
inline constexpr std::int32_t kMultipartRelated = 20489;
inline constexpr std::int32_t kMultipartSigned = 20491;
inline constexpr std::int32_t kMultipartDirectory = 20493;
inline constexpr std::int32_t kMessageRFC822 = 24576;
inline constexpr std::int32_t kUnknownMajorType = 28672;
inline constexpr std::int32_t kUnknownMajorIndex = 7;

// The major type index of a lower-case name; 7 when unknown.
std::int32_t Find(UText name);
// The code of a lower-case subtype name of a major type; the type's "unknown" subtype when
// the name is not listed, 28672 for a major type index above 6.
std::int32_t FindSubtype(std::int32_t majorType, UText name);
// The name of a major type index 0 to 6; empty otherwise.
UText Name(std::int32_t majorType);
// The written subtype name of a code; empty for an unknown subtype or major type.
UText SubtypeName(std::int32_t code);

}  // namespace MediaType
