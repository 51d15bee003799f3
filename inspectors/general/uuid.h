// The uuid value: a 16-byte universally unique identifier, with the text parser and
// formatter that the relevance type "uuid" and the zone, logical-domain, client and
// operating-system inspectors share. The three numeric fields (time_low, time_mid, time_hi)
// are kept most significant byte first and the eight tail bytes as given, so the bytes in
// order are also the value's order.
#pragma once

#include <array>
#include <cstdint>

#include "platform/text_range.h"
#include "relevance/engine/inspector_defined_error.h"
#include "relevance/types/binary_string.h"
#include "relevance/types/inspector_string.h"

struct uuid {
  std::array<std::uint8_t, 16> bytes{};
};

// A text that is no UUID, or a binary string of another length than 16.
class InvalidUUID : public InspectorDefinedError {
 public:
  UText GetErrorText() const override;
  UText GetMessage() const override { return GetErrorText(); }
};

namespace UUID {

// 32 hexadecimal digits with any run of "-" and " " before each, optionally after the first
// "{" (then with one "}" after it). With `littleEndian` the bytes of the three numeric fields
// are reversed within each field. InvalidUUID when the text does not parse.
uuid Parse(UText text, bool littleEndian);
// Parse with the reported byte order.
uuid FromInspectorString(UText text);
// Exactly 16 bytes, in the order of the text; InvalidUUID otherwise.
uuid FromBinaryString(UText bytes);

// Lower-case digits in the groups 8-4-4-4-12, `separator` between them.
inspector_string Format(const uuid& value, UText separator, bool littleEndian);
// "-" and the reported byte order.
inspector_string ToString(const uuid& value);
// "-", and the reported byte order only when `reportedByteOrder`.
inspector_string ToStringWithByteOrder(const uuid& value, bool reportedByteOrder);
// The 32 digits without separators, big-endian.
inspector_string ToHexadecimal(const uuid& value);
// The 16 bytes that ToHexadecimal denotes.
binary_string ToBinaryString(const uuid& value);

// Negative, zero or positive: the fields as unsigned numbers, then the tail bytes.
int Compare(const uuid& a, const uuid& b);

}  // namespace UUID
